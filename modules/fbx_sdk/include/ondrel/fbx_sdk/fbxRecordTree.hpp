#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ondrel/utils/export.hpp"

// The record tree of a binary FBX 7.x file: what the codec reads and writes, before any meaning
// (objects, connections, scenes) is given to it.

namespace ondrel::fbx {

// A file that is not a readable binary FBX document, or a document the writer cannot encode.
// The message names the source, the record and the byte offset where that is known.
class VELMORA_EXPORT FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// The type codes of the binary format. `ByteArray` ('c') is not written by the common exporters
// but occurs in older files; it is read and written back like `BoolArray`.
enum class PropertyType : char {
    Int16 = 'Y',
    Bool = 'C',
    Int32 = 'I',
    Float = 'F',
    Double = 'D',
    Int64 = 'L',
    String = 'S',
    Raw = 'R',
    FloatArray = 'f',
    DoubleArray = 'd',
    Int64Array = 'l',
    Int32Array = 'i',
    BoolArray = 'b',
    ByteArray = 'c',
};

// An array already in its stored form: element type, element count, encoding (0 plain, 1 zlib) and
// the bytes as they stand in the file. The writer emits it unchanged, so an exporter can compress
// a large array as soon as it is computed instead of holding it until the whole document exists.
// The reader never produces one.
struct EncodedArray {
    PropertyType type = PropertyType::DoubleArray;
    std::uint32_t count = 0;
    std::uint32_t encoding = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const EncodedArray& other) const {
        return type == other.type && count == other.count && encoding == other.encoding && bytes == other.bytes;
    }
};

// Shares one encoded array between properties (identical arrays of many objects are stored
// once); compares by content.
struct SharedEncodedArray {
    std::shared_ptr<const EncodedArray> array;

    bool operator==(const SharedEncodedArray& other) const { return *array == *other.array; }
};

// One typed value of a record. A boolean keeps its stored byte (files hold 0/1 or 'T'/'Y'), so a
// value read is written back unchanged. Strings ('S') and raw blobs ('R') are byte strings and
// may contain NUL (object names use "Name\0\1Class").
class VELMORA_EXPORT Property {
public:
    using Value = std::variant<std::int16_t, std::uint8_t, std::int32_t, float, double, std::int64_t, std::string,
                               std::vector<float>, std::vector<double>, std::vector<std::int64_t>,
                               std::vector<std::int32_t>, std::vector<std::uint8_t>, SharedEncodedArray>;

    static Property int16(std::int16_t value);
    static Property boolean(bool value);            // stored as the byte 1 or 0
    static Property booleanByte(std::uint8_t byte);  // any stored byte, e.g. 'T'
    static Property int32(std::int32_t value);
    static Property float32(float value);
    static Property float64(double value);
    static Property int64(std::int64_t value);
    static Property string(std::string value);
    static Property raw(std::string bytes);
    static Property floatArray(std::vector<float> values);
    static Property doubleArray(std::vector<double> values);
    static Property int64Array(std::vector<std::int64_t> values);
    static Property int32Array(std::vector<std::int32_t> values);
    static Property boolArray(std::vector<std::uint8_t> values);
    static Property byteArray(std::vector<std::uint8_t> values);
    // An array property of the encoded array's type whose values stay encoded: arraySize() gives
    // its count, get<std::vector<T>>() throws. Throws std::invalid_argument for a null array or one
    // whose type is not an array type.
    static Property encodedArray(std::shared_ptr<const EncodedArray> array);

    PropertyType type() const { return type_; }
    bool isArray() const;
    const Value& value() const { return value_; }
    Value& value() { return value_; }

    // The held alternative; throws FormatError naming the stored type when it holds another one.
    template <typename T>
    const T& get() const {
        if (const T* held = std::get_if<T>(&value_)) return *held;
        throwTypeMismatch();
    }
    template <typename T>
    T& get() {
        if (T* held = std::get_if<T>(&value_)) return *held;
        throwTypeMismatch();
    }

    // Y, C, I and L as a 64-bit integer; throws FormatError for any other type.
    std::int64_t toInteger() const;
    // Any scalar number (Y C I F D L) as a double; throws FormatError for strings and arrays.
    double toNumber() const;
    // The bytes of an 'S' or 'R' property; throws FormatError for any other type.
    const std::string& toText() const;
    // Number of elements of an array property (0 for scalars).
    std::size_t arraySize() const;

    bool operator==(const Property& other) const { return type_ == other.type_ && value_ == other.value_; }
    bool operator!=(const Property& other) const { return !(*this == other); }

private:
    Property(PropertyType type, Value value) : type_(type), value_(std::move(value)) {}
    [[noreturn]] void throwTypeMismatch() const;

    PropertyType type_;
    Value value_;
};

// A named record with its properties and child records.
struct VELMORA_EXPORT Record {
    std::string name;
    std::vector<Property> properties;
    std::vector<Record> children;

    Record() = default;
    explicit Record(std::string recordName, std::vector<Property> props = {})
        : name(std::move(recordName)), properties(std::move(props)) {}

    // The first child named `childName`, or null.
    const Record* find(std::string_view childName) const;
    Record* find(std::string_view childName);
    // Appends a child and returns it (the reference is invalidated by the next append).
    Record& add(std::string childName, std::vector<Property> props = {});
    // Appends a child holding the one property `property`, moved in: a braced single property
    // lands here, so an array is never copied out of an initializer list.
    Record& add(std::string childName, Property property) {
        Record& child = children.emplace_back(std::move(childName));
        child.properties.push_back(std::move(property));
        return child;
    }

    bool operator==(const Record& other) const {
        return name == other.name && properties == other.properties && children == other.children;
    }
    bool operator!=(const Record& other) const { return !(*this == other); }
};

// The 16 bytes that open the footer of files written by the reference exporter; the writer uses
// them unless the document carries the id of the file it was read from.
inline constexpr std::array<std::uint8_t, 16> kDefaultFooterId = {0xFA, 0xBC, 0xAF, 0x0F, 0xD2, 0xC0, 0xD8, 0x63,
                                                                  0xB2, 0x78, 0xF4, 0x89, 0x14, 0xF3, 0x26, 0x75};

// A whole file: its format version (7100 to 7700 when read; 7400 or 7500 to be written), the
// top-level records and the footer id.
struct VELMORA_EXPORT Document {
    std::uint32_t version = 7400;
    std::vector<Record> records;
    std::array<std::uint8_t, 16> footerId = kDefaultFooterId;

    const Record* find(std::string_view recordName) const;
    Record* find(std::string_view recordName);
    Record& add(std::string recordName, std::vector<Property> props = {});

    // Version, records and footer id all equal.
    bool operator==(const Document& other) const {
        return version == other.version && records == other.records && footerId == other.footerId;
    }
    bool operator!=(const Document& other) const { return !(*this == other); }
};

}  // namespace ondrel::fbx
