#include "ondrel/utils/jsonValue.hpp"

namespace vorlune {

Json::Value makeJsonArray(const std::vector<std::string>& strings) {
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < strings.size(); ++i) array[static_cast<Json::ArrayIndex>(i)] = Json::Value(strings[i]);
    return array;
}

void addJsonMembers(Json::Value& receiver, const Json::Value& source) {
    // Listing first keeps jsoncpp's refusal of a non-object source, also when it is the receiver.
    const Json::Value::Members names = source.getMemberNames();
    if (&receiver == &source) return;
    // jsoncpp words this refusal differently for std::string keys; keep the plain-key wording and
    // keep embedded NUL bytes in keys working.
    if (!names.empty() && !receiver.isNull() && !receiver.isObject())
        Json::throwLogicError("in Json::Value::resolveReference(): requires objectValue");
    for (const std::string& name : names) receiver[name] = source[name];
}

}  // namespace vorlune
