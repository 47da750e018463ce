#include "ondrel/utils/jsonValue.hpp"

#include <stdexcept>

namespace vorlune {

Json::Value makeJsonArray(const std::vector<std::string>& strings) {
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < strings.size(); ++i) array[static_cast<Json::ArrayIndex>(i)] = Json::Value(strings[i]);
    return array;
}

void addJsonMembers(Json::Value& receiver, const Json::Value& source) {
    // jsoncpp raises Json::LogicError, which callers and the C guard would not take for the
    // runtime error it reports: its text goes on as a std::runtime_error.
    try {
        // Listing first keeps jsoncpp's refusal of a non-object source, also when it is the receiver.
        const Json::Value::Members names = source.getMemberNames();
        if (&receiver == &source) return;
        // jsoncpp words this refusal differently for std::string keys; keep the plain-key wording and
        // keep embedded NUL bytes in keys working.
        if (!names.empty() && !receiver.isNull() && !receiver.isObject())
            throw std::runtime_error("in Json::Value::resolveReference(): requires objectValue");
        for (const std::string& name : names) receiver[name] = source[name];
    } catch (const Json::LogicError& e) {
        throw std::runtime_error(e.what());
    }
}

}  // namespace vorlune
