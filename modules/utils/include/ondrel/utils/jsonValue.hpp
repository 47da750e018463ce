#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "ondrel/utils/export.hpp"

namespace vorlune {

// A JSON array holding the strings in order; an empty list gives an empty array (not null).
VELMORA_EXPORT Json::Value makeJsonArray(const std::vector<std::string>& strings);

// Copies every member of the object `source` into `receiver`, replacing members of the same name
// as a whole (no deep merge) and keeping the others; a null receiver becomes an object, a null
// source changes nothing, adding a value to itself changes nothing. Throws std::runtime_error
// ("in Json::Value::getMemberNames(), value must be objectValue") for a source
// that is neither null nor an object, and ("in Json::Value::resolveReference(): requires
// objectValue") for a receiver that is neither when there is a member to copy; members copied
// before that stay copied.
VELMORA_EXPORT void addJsonMembers(Json::Value& receiver, const Json::Value& source);

}  // namespace vorlune
