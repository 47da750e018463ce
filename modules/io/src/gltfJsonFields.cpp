/*
 * Typed reads of fields in a parsed glTF document, all going through member, which only looks keys
 * up and returns one shared null for absent ones. Each reader gives its fallback when the field is
 * null or absent and the value when it has the expected kind. Otherwise wrongKind throws
 * GltfReaderError, whose message joins the location, the quoted key and the kind that was
 * expected.
 */
#include "gltfJsonFields.hpp"

#include "ondrel/io/gltfReader.hpp"

namespace vorlune::gltfjson {

namespace {

[[noreturn]] void wrongKind(const std::string& where, const std::string& key, const char* expected) {
    throw GltfReaderError(where + " \"" + key + "\" is not " + expected);
}

}  // namespace

// find takes the key as a character range, so a key holding a NUL byte is matched whole. The
// static null outlives every call, so the returned reference never dangles.
const Json::Value& member(const Json::Value& object, const std::string& key) {
    static const Json::Value kNull;
    const Json::Value* found = object.find(key.data(), key.data() + key.size());
    return found ? *found : kNull;
}

const Json::Value& objectElement(const Json::Value& array, Json::ArrayIndex index, const std::string& where) {
    const Json::Value& element = array[index];
    if (!element.isObject()) throw GltfReaderError(where + " is not an object");
    return element;
}

int readInt(const Json::Value& object, const std::string& key, int fallback, const std::string& where, int minimum) {
    const Json::Value& value = member(object, key);
    if (value.isNull()) return fallback;
    // isInt refuses numbers that are not integral or that lie outside int's range, so a present
    // 3.5 throws here. The message names the kind only for minimum 0; any other minimum gives "an
    // int in range".
    if (!value.isInt() || value.asInt() < minimum)
        wrongKind(where, key, minimum == 0 ? "a non-negative int" : "an int in range");
    return value.asInt();
}

float readFloat(const Json::Value& object, const std::string& key, float fallback, const std::string& where) {
    const Json::Value& value = member(object, key);
    if (value.isNull()) return fallback;
    if (!value.isNumeric()) wrongKind(where, key, "a number");
    return value.asFloat();
}

bool readBool(const Json::Value& object, const std::string& key, bool fallback, const std::string& where) {
    const Json::Value& value = member(object, key);
    if (value.isNull()) return fallback;
    if (!value.isBool()) wrongKind(where, key, "a boolean");
    return value.asBool();
}

std::string readString(const Json::Value& object, const std::string& key, const std::string& fallback,
                       const std::string& where) {
    const Json::Value& value = member(object, key);
    if (value.isNull()) return fallback;
    if (!value.isString()) wrongKind(where, key, "a string");
    return value.asString();
}

std::string_view readStringView(const Json::Value& object, const std::string& key, const std::string& where) {
    const Json::Value& value = member(object, key);
    if (value.isNull()) return {};
    if (!value.isString()) wrongKind(where, key, "a string");
    const char* begin = nullptr;
    const char* end = nullptr;
    // The view points into the JSON value's own text, so it stays valid only while `object` is
    // alive and unchanged.
    if (!value.getString(&begin, &end)) return {};
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

std::vector<int> readIndexArray(const Json::Value& object, const std::string& key, const std::string& where) {
    const Json::Value& value = member(object, key);
    std::vector<int> result;
    if (value.isNull()) return result;
    if (!value.isArray()) wrongKind(where, key, "an array");
    result.reserve(value.size());
    for (const Json::Value& element : value) {
        // A single bad element refuses the whole array, including elements that were already
        // pushed.
        if (!element.isInt() || element.asInt() < 0) wrongKind(where, key, "an array of non-negative ints");
        result.push_back(element.asInt());
    }
    return result;
}

std::vector<float> readFloatArray(const Json::Value& object, const std::string& key, size_t size,
                                  const std::string& where) {
    const Json::Value& value = member(object, key);
    std::vector<float> result;
    if (value.isNull()) return result;
    if (!value.isArray()) wrongKind(where, key, "an array");
    // Missing positions stay 0, and elements past `size` are ignored without being checked. For
    // example, [1, 2] read with size 3 gives {1, 2, 0}.
    result.assign(size, 0.0f);
    for (Json::ArrayIndex i = 0; i < value.size() && i < size; ++i) {
        if (!value[i].isNumeric()) wrongKind(where, key, "an array of numbers");
        result[i] = value[i].asFloat();
    }
    return result;
}

const Json::Value& readObject(const Json::Value& object, const std::string& key, const std::string& where) {
    const Json::Value& value = member(object, key);
    // An absent key returns null rather than throwing, so callers test isNull before reading
    // members.
    if (!value.isNull() && !value.isObject()) wrongKind(where, key, "an object");
    return value;
}

}  // namespace vorlune::gltfjson
