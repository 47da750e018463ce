#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "fbxBinaryLayout.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel::fbx {
namespace {

class DocumentEncoder {
public:
    explicit DocumentEncoder(const Document& document) : document_(document) {
        if (document.version != 7400 && document.version != 7500)
            throw FormatError("cannot write FBX version " + std::to_string(document.version) +
                              "; the writer produces 7400 or 7500");
        wide_ = document.version >= layout::kFirstWideVersion;
    }

    std::string encode() {
        out_.append(layout::kMagic, sizeof(layout::kMagic));
        out_.append(reinterpret_cast<const char*>(layout::kMagicTail), sizeof(layout::kMagicTail));
        append<std::uint32_t>(document_.version);
        for (const Record& record : document_.records) encodeRecord(record, 0, false);
        out_.append(layout::recordHeaderSize(wide_), '\0');

        out_.append(reinterpret_cast<const char*>(document_.footerId.data()), document_.footerId.size());
        out_.append((16 - out_.size() % 16) % 16, '\0');
        out_.append(4, '\0');
        append<std::uint32_t>(document_.version);
        out_.append(layout::kFooterZerosAfterVersion, '\0');
        out_.append(reinterpret_cast<const char*>(layout::kFooterMagic), sizeof(layout::kFooterMagic));
        return std::move(out_);
    }

private:
    template <typename T>
    void append(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }

    template <typename T>
    void patch(std::size_t at, T value) {
        std::memcpy(&out_[at], &value, sizeof(T));
    }

    void patchOffsetField(std::size_t at, std::uint64_t value, const Record& record, const char* what) {
        if (wide_) {
            patch<std::uint64_t>(at, value);
            return;
        }
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw FormatError("record '" + record.name + "': " + what + " " + std::to_string(value) +
                              " does not fit the 32-bit fields of FBX " + std::to_string(document_.version) +
                              "; write 7500 instead");
        patch<std::uint32_t>(at, std::uint32_t(value));
    }

    // The null-record rule importers agree on: after any child list, after a record without
    // properties, and after every object under the top-level "Objects" (childless ones included);
    // never after a leaf that has properties.
    static bool endsWithNullRecord(const Record& record, bool isObject) {
        return !record.children.empty() || record.properties.empty() || isObject;
    }

    void encodeRecord(const Record& record, int depth, bool isObject) {
        if (depth >= layout::kMaxDepth)
            throw FormatError("record '" + record.name + "': records nest deeper than " +
                              std::to_string(layout::kMaxDepth) + " levels");
        if (record.name.size() > 255)
            throw FormatError("record name of " + std::to_string(record.name.size()) +
                              " bytes is longer than 255: " + record.name.substr(0, 64) + "...");
        const std::size_t fieldSize = wide_ ? 8 : 4;
        const std::size_t start = out_.size();
        out_.append(3 * fieldSize, '\0');
        append<std::uint8_t>(std::uint8_t(record.name.size()));
        out_.append(record.name);

        const std::size_t propertiesStart = out_.size();
        for (const Property& property : record.properties) encodeProperty(property, record);
        patchOffsetField(start + fieldSize, record.properties.size(), record, "property count");
        patchOffsetField(start + 2 * fieldSize, out_.size() - propertiesStart, record, "property length");

        if (endsWithNullRecord(record, isObject)) {
            const bool childrenAreObjects = depth == 0 && record.name == "Objects";
            for (const Record& child : record.children) encodeRecord(child, depth + 1, childrenAreObjects);
            out_.append(layout::recordHeaderSize(wide_), '\0');
        }
        patchOffsetField(start, out_.size(), record, "end offset");
    }

    void appendLength(std::size_t length, const Record& record, const char* what) {
        if (length > std::numeric_limits<std::uint32_t>::max())
            throw FormatError("record '" + record.name + "': " + what + " of " + std::to_string(length) +
                              " exceeds the format's 32-bit length");
        append<std::uint32_t>(std::uint32_t(length));
    }

    void encodeProperty(const Property& property, const Record& record) {
        const char code = char(property.type());
        out_.push_back(code);
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    appendLength(value.size(), record, "string");
                    out_.append(value);
                } else if constexpr (std::is_arithmetic_v<T>) {
                    append<T>(value);
                } else {
                    encodeArray(value.data(), value.size(), sizeof(typename T::value_type), record);
                }
            },
            property.value());
    }

    // One zlib call per array, straight into the output buffer.
    void encodeArray(const void* elements, std::size_t count, std::size_t elementSize, const Record& record) {
        appendLength(count, record, "array element count");
        const std::size_t rawBytes = count * elementSize;
        if (rawBytes <= kCompressArraysAboveBytes) {
            append<std::uint32_t>(0);
            append<std::uint32_t>(std::uint32_t(rawBytes));
            out_.append(static_cast<const char*>(elements), rawBytes);
            return;
        }
        append<std::uint32_t>(1);
        const std::size_t lengthAt = out_.size();
        append<std::uint32_t>(0);
        const std::size_t payloadAt = out_.size();
        uLongf compressedBytes = compressBound(uLong(rawBytes));
        out_.resize(payloadAt + compressedBytes);
        const int status = compress2(reinterpret_cast<Bytef*>(&out_[payloadAt]), &compressedBytes,
                                     static_cast<const Bytef*>(elements), uLong(rawBytes), kCompressionLevel);
        if (status != Z_OK)
            throw FormatError("record '" + record.name + "': zlib failed to compress an array of " +
                              std::to_string(count) + " elements");
        out_.resize(payloadAt + compressedBytes);
        if (compressedBytes > std::numeric_limits<std::uint32_t>::max())
            throw FormatError("record '" + record.name + "': compressed array exceeds the format's 32-bit length");
        patch<std::uint32_t>(lengthAt, std::uint32_t(compressedBytes));
    }

    static constexpr int kCompressionLevel = 1;

    const Document& document_;
    bool wide_ = false;
    std::string out_;
};

}  // namespace

std::string serializeFbxDocument(const Document& document) { return DocumentEncoder(document).encode(); }

void writeFbxDocument(const Document& document, const std::string& path) {
    const std::string bytes = serializeFbxDocument(document);
    vorlune::replaceWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace ondrel::fbx
