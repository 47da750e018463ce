#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// Kind-checked reads of glTF document fields. Only const access is used (jsoncpp's non-const
// indexing grows arrays and adds members). A present field of the wrong kind or out of range
// throws vorlune::GltfReaderError naming `where` (such as "accessors[2]") and the key; an absent or
// null field gives the fallback.

namespace vorlune::gltfjson {

// The member `key` of `object`, or null when absent; `object` must be an object.
const Json::Value& member(const Json::Value& object, const std::string& key);

// Element `index` of `array`, which must be an object; `where` names it.
const Json::Value& objectElement(const Json::Value& array, Json::ArrayIndex index, const std::string& where);

// An integer that fits int; `minimum` 0 for counts, offsets and indices.
int readInt(const Json::Value& object, const std::string& key, int fallback, const std::string& where,
            int minimum = 0);
float readFloat(const Json::Value& object, const std::string& key, float fallback, const std::string& where);
bool readBool(const Json::Value& object, const std::string& key, bool fallback, const std::string& where);
std::string readString(const Json::Value& object, const std::string& key, const std::string& fallback,
                       const std::string& where);
// The same without a copy (a data uri can be most of the document): a view of the text inside
// `object`, empty when absent.
std::string_view readStringView(const Json::Value& object, const std::string& key, const std::string& where);

// Non-negative integers of an array (empty when absent).
std::vector<int> readIndexArray(const Json::Value& object, const std::string& key, const std::string& where);

// The first `size` numbers of an array, missing positions 0; empty when absent.
std::vector<float> readFloatArray(const Json::Value& object, const std::string& key, size_t size,
                                  const std::string& where);

// The member `key`, which must be an object when present (null when absent).
const Json::Value& readObject(const Json::Value& object, const std::string& key, const std::string& where);

}  // namespace vorlune::gltfjson
