/*
 * Holds FBX record values as a type tag plus a variant, where each factory pairs one PropertyType
 * with the C++ value it stores, so the accessors can switch on type_ and take the matching
 * alternative. Integer and float accessors widen to int64 or double, toText returns the stored
 * string, and arraySize reports element counts without decoding encoded arrays. Record and
 * Document look up and append children by name through one shared linear search.
 */
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace ondrel::fbx {

Property Property::int16(std::int16_t value) { return {PropertyType::Int16, value}; }
// boolean always stores 1 or 0, while booleanByte keeps the given byte as it is, so a 'T' byte
// stays 'T' and toInteger later returns 84 for it.
Property Property::boolean(bool value) { return {PropertyType::Bool, std::uint8_t(value ? 1 : 0)}; }
Property Property::booleanByte(std::uint8_t byte) { return {PropertyType::Bool, byte}; }
Property Property::int32(std::int32_t value) { return {PropertyType::Int32, value}; }
Property Property::float32(float value) { return {PropertyType::Float, value}; }
Property Property::float64(double value) { return {PropertyType::Double, value}; }
Property Property::int64(std::int64_t value) { return {PropertyType::Int64, value}; }
Property Property::string(std::string value) { return {PropertyType::String, std::move(value)}; }
// Raw holds its bytes in a std::string just as String does, so toText returns raw bytes too.
Property Property::raw(std::string bytes) { return {PropertyType::Raw, std::move(bytes)}; }
Property Property::floatArray(std::vector<float> values) { return {PropertyType::FloatArray, std::move(values)}; }
Property Property::doubleArray(std::vector<double> values) { return {PropertyType::DoubleArray, std::move(values)}; }
Property Property::int64Array(std::vector<std::int64_t> values) {
    return {PropertyType::Int64Array, std::move(values)};
}
Property Property::int32Array(std::vector<std::int32_t> values) {
    return {PropertyType::Int32Array, std::move(values)};
}
Property Property::boolArray(std::vector<std::uint8_t> values) { return {PropertyType::BoolArray, std::move(values)}; }
Property Property::byteArray(std::vector<std::uint8_t> values) { return {PropertyType::ByteArray, std::move(values)}; }
// A null array is refused before it is dereferenced; the tag comes from the array itself, and
// isArray then refuses any scalar or string tag.
Property Property::encodedArray(std::shared_ptr<const EncodedArray> array) {
    if (array == nullptr) throw std::invalid_argument("an encoded array property needs an array");
    const PropertyType type = array->type;
    Property property(type, SharedEncodedArray{std::move(array)});
    if (!property.isArray())
        throw std::invalid_argument(std::string("encoded array of the non-array type '") + char(type) + "'");
    return property;
}

// BoolArray and ByteArray both hold std::vector<std::uint8_t>; only the tag tells them apart.
bool Property::isArray() const {
    switch (type_) {
        case PropertyType::FloatArray:
        case PropertyType::DoubleArray:
        case PropertyType::Int64Array:
        case PropertyType::Int32Array:
        case PropertyType::BoolArray:
        case PropertyType::ByteArray:
            return true;
        default:
            return false;
    }
}

void Property::throwTypeMismatch() const {
    throw FormatError(std::string("property of type '") + char(type_) + "' does not hold the requested value type");
}

// Bool gives back its stored byte unchanged, so only arrays made by boolean() give 0 or 1 here;
// floats, strings and arrays throw.
std::int64_t Property::toInteger() const {
    switch (type_) {
        case PropertyType::Int16:
            return std::get<std::int16_t>(value_);
        case PropertyType::Bool:
            return std::get<std::uint8_t>(value_);
        case PropertyType::Int32:
            return std::get<std::int32_t>(value_);
        case PropertyType::Int64:
            return std::get<std::int64_t>(value_);
        default:
            throw FormatError(std::string("property of type '") + char(type_) + "' is not an integer");
    }
}

// Integers pass through toInteger before conversion, so an Int64 above 2^53 loses precision as a
// double.
double Property::toNumber() const {
    switch (type_) {
        case PropertyType::Float:
            return std::get<float>(value_);
        case PropertyType::Double:
            return std::get<double>(value_);
        case PropertyType::Int16:
        case PropertyType::Bool:
        case PropertyType::Int32:
        case PropertyType::Int64:
            return double(toInteger());
        default:
            throw FormatError(std::string("property of type '") + char(type_) + "' is not a number");
    }
}

// The check is on the variant alternative, not on type_, so both String and Raw properties pass.
const std::string& Property::toText() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    throw FormatError(std::string("property of type '") + char(type_) + "' is not a string");
}

// Scalars and strings give 0, so a result of 0 does not tell an empty array from a non-array; an
// encoded array reports its declared count.
std::size_t Property::arraySize() const {
    return std::visit(
        [](const auto& held) -> std::size_t {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>> ||
                          std::is_same_v<T, std::vector<std::int64_t>> ||
                          std::is_same_v<T, std::vector<std::int32_t>> ||
                          std::is_same_v<T, std::vector<std::uint8_t>>)
                return held.size();
            else if constexpr (std::is_same_v<T, SharedEncodedArray>)
                return held.array->count;
            else
                return 0;
        },
        value_);
}

namespace {

// The return type follows the container's constness, so one template serves the const and
// non-const find; the first child with the name wins and nullptr means none.
template <typename Records>
auto findIn(Records& records, std::string_view name) -> decltype(&records.front()) {
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.name == name; });
    return it == records.end() ? nullptr : &*it;
}

}  // namespace

const Record* Record::find(std::string_view childName) const { return findIn(children, childName); }
Record* Record::find(std::string_view childName) { return findIn(children, childName); }
// emplace_back can reallocate children, which invalidates any Record reference or pointer taken
// earlier from find or add on the same record.
Record& Record::add(std::string childName, std::vector<Property> props) {
    return children.emplace_back(std::move(childName), std::move(props));
}

const Record* Document::find(std::string_view recordName) const { return findIn(records, recordName); }
Record* Document::find(std::string_view recordName) { return findIn(records, recordName); }
Record& Document::add(std::string recordName, std::vector<Property> props) {
    return records.emplace_back(std::move(recordName), std::move(props));
}

}  // namespace ondrel::fbx
