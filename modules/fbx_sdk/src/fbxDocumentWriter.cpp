/*
 * Turns a Document into binary FBX 7400 or 7500 bytes and, optionally, writes them to a file. The
 * encoder first has ArrayCompressor gather every large typed array in document order and deflate
 * them all in parallel, because each record's end offset depends on the compressed sizes. It then
 * writes the header and walks the records recursively. Each record's offset fields are written as
 * zeros and patched once their values are known. Then it writes the footer. The encoder's walk
 * must meet large arrays in exactly the order collect() recorded them, since next() hands out
 * streams by position alone.
 */
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "fbxBinaryLayout.hpp"
#include "ondrel/fbx_sdk/fbxArrayStream.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel::fbx {
namespace {

// One array to compress: read straight from the document's values, deflated into its own buffer
// before the records are laid out, because every offset after it depends on its compressed size.
struct CompressedArray {
    // Points into the document's own vector, so the document must stay unchanged and alive until
    // encoding ends.
    const std::uint8_t* source = nullptr;
    std::size_t sourceBytes = 0;
    // Filled by compressAll(); encodeArray reads a size of 0 as a failed compression.
    ArrayDeflaters::Stream stream;
};

// Arrays are compressed independently and in parallel; each is still one zlib stream made by one
// libdeflate call, so the bytes are those of a sequential writer whatever the thread count.
class ArrayCompressor {
public:
    // Gathers the compressed arrays of `records` in the order the encoder meets them. Records
    // nested deeper than the encoder accepts are left out: the encoder refuses them anyway.
    void collect(const std::vector<Record>& records, int depth) {
        // encodeRecord throws at this depth, so no array below it would ever be taken with next().
        if (depth >= layout::kMaxDepth) return;
        for (const Record& record : records) {
            for (const Property& property : record.properties)
                std::visit(
                    [&](const auto& value) {
                        using T = std::decay_t<decltype(value)>;
                        // Only the typed vectors reach this branch; scalars, strings and
                        // pre-encoded arrays are written as they stand.
                        if constexpr (!std::is_arithmetic_v<T> && !std::is_same_v<T, std::string> &&
                                      !std::is_same_v<T, SharedEncodedArray>) {
                            const std::size_t rawBytes = value.size() * sizeof(typename T::value_type);
                            // This is the same size test encodeArray applies, so both agree on
                            // which arrays are compressed; a float array of 1000 elements (4000
                            // bytes) is compressed only if 4000 exceeds the threshold. Counts
                            // beyond 32 bits are skipped because appendLength throws before next()
                            // would be called.
                            if (rawBytes > kCompressArraysAboveBytes &&
                                value.size() <= std::numeric_limits<std::uint32_t>::max()) {
                                arrays_.emplace_back();
                                arrays_.back().source = reinterpret_cast<const std::uint8_t*>(value.data());
                                arrays_.back().sourceBytes = rawBytes;
                            }
                        }
                    },
                    property.value());
            collect(record.children, depth + 1);
        }
    }

    // Largest arrays start first so that one big array does not finish alone at the end.
    void compressAll() {
        // Only this index list is sorted; arrays_ keeps document order for next().
        std::vector<std::size_t> order(arrays_.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        // stable_sort keeps arrays of equal size in document order.
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return arrays_[a].sourceBytes > arrays_[b].sourceBytes;
        });
        // A grain of 1 with simple_partitioner makes each array its own task, so the largest ones
        // are not batched together on one thread.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) compress(arrays_[order[i]]);
                          },
                          tbb::simple_partitioner());
    }

    // This total is used only to size the output buffer's reservation.
    std::size_t compressedBytes() const {
        std::size_t total = 0;
        for (const CompressedArray& array : arrays_) total += array.stream.size;
        return total;
    }

    // The next array in document order; the encoder takes them in the order collect() found them.
    CompressedArray& next() { return arrays_[taken_++]; }

private:
    // Each call writes only the stream of its own array, so the parallel tasks touch disjoint
    // entries.
    void compress(CompressedArray& array) const { array.stream = deflaters_.compress(array.source, array.sourceBytes); }

    ArrayDeflaters deflaters_;
    std::vector<CompressedArray> arrays_;
    // This is the position of the next array to hand out; it only advances.
    std::size_t taken_ = 0;
};

class DocumentEncoder {
public:
    explicit DocumentEncoder(const Document& document) : document_(document) {
        // The wide layout, with 8-byte offset fields, is chosen by comparing the version with the
        // first wide version.
        if (document.version != 7400 && document.version != 7500)
            throw FormatError("cannot write FBX version " + std::to_string(document.version) +
                              "; the writer produces 7400 or 7500");
        wide_ = document.version >= layout::kFirstWideVersion;
    }

    std::string encode() {
        // Compression must finish before any record is laid out, since end offsets count
        // compressed bytes.
        compressor_.collect(document_.records, 0);
        compressor_.compressAll();
        // The 256 spare bytes leave room for the header, the closing null record and the footer.
        out_.reserve(compressor_.compressedBytes() + uncompressedBytes(document_.records, 0) + 256);
        out_.append(layout::kMagic, sizeof(layout::kMagic));
        out_.append(reinterpret_cast<const char*>(layout::kMagicTail), sizeof(layout::kMagicTail));
        append<std::uint32_t>(document_.version);
        for (const Record& record : document_.records) encodeRecord(record, 0, false);
        // The top-level list is closed by a null record, which is a record header of all zeros.
        out_.append(layout::recordHeaderSize(wide_), '\0');

        out_.append(reinterpret_cast<const char*>(document_.footerId.data()), document_.footerId.size());
        // This pads the output to a multiple of 16; at size 1000, 1000 % 16 = 8 gives 8 zeros, and
        // at 1008, (16 - 0) % 16 gives none.
        out_.append((16 - out_.size() % 16) % 16, '\0');
        out_.append(4, '\0');
        append<std::uint32_t>(document_.version);
        out_.append(layout::kFooterZerosAfterVersion, '\0');
        out_.append(reinterpret_cast<const char*>(layout::kFooterMagic), sizeof(layout::kFooterMagic));
        // out_ is moved away and taken_ has advanced, so an encoder serves a single call.
        return std::move(out_);
    }

private:
    // At least the bytes everything but the compressed arrays takes, so the output grows once.
    std::size_t uncompressedBytes(const std::vector<Record>& records, int depth) const {
        // This matches the depth cut in collect() and encodeRecord.
        if (depth >= layout::kMaxDepth) return 0;
        std::size_t total = 0;
        for (const Record& record : records) {
            // Two headers are counted per record, its own and a possible closing null record,
            // which keeps the estimate an upper bound.
            total += 2 * layout::recordHeaderSize(wide_) + record.name.size();
            for (const Property& property : record.properties) {
                // 13 bytes covers the type code plus the 12-byte array header of count, encoding
                // and length, more than any scalar needs.
                total += 13;
                if (const auto* text = std::get_if<std::string>(&property.value())) total += text->size();
                if (const auto* encoded = std::get_if<SharedEncodedArray>(&property.value())) {
                    total += encoded->array->bytes.size();
                    continue;
                }
                const std::size_t rawBytes = property.arraySize() * layout::elementSize(char(property.type()));
                // Arrays above the threshold are counted through compressedBytes() instead.
                if (rawBytes <= kCompressArraysAboveBytes) total += rawBytes;
            }
            total += uncompressedBytes(record.children, depth + 1);
        }
        return total;
    }

    template <typename T>
    void append(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }

    template <typename T>
    void patch(std::size_t at, T value) {
        // This overwrites bytes already appended, so `at + sizeof(T)` must lie within out_.
        std::memcpy(&out_[at], &value, sizeof(T));
    }

    void patchOffsetField(std::size_t at, std::uint64_t value, const Record& record, const char* what) {
        if (wide_) {
            patch<std::uint64_t>(at, value);
            return;
        }
        // In the 32-bit layout, an oversized value throws rather than being truncated into a wrong
        // offset.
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
        // A childless "Model" under Objects still gets a null record; a "Version" leaf holding one
        // integer gets none.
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
        // End offset, property count and property length start as zeros, patched once the
        // properties and children are written.
        out_.append(3 * fieldSize, '\0');
        append<std::uint8_t>(std::uint8_t(record.name.size()));
        out_.append(record.name);

        const std::size_t propertiesStart = out_.size();
        for (const Property& property : record.properties) encodeProperty(property, record);
        patchOffsetField(start + fieldSize, record.properties.size(), record, "property count");
        // The property length is only known after the properties are written.
        patchOffsetField(start + 2 * fieldSize, out_.size() - propertiesStart, record, "property length");

        if (endsWithNullRecord(record, isObject)) {
            // Only direct children of the top-level "Objects" are objects; their own children pass
            // false.
            const bool childrenAreObjects = depth == 0 && record.name == "Objects";
            for (const Record& child : record.children) encodeRecord(child, depth + 1, childrenAreObjects);
            out_.append(layout::recordHeaderSize(wide_), '\0');
        }
        // out_ starts at the file's first byte, so this size is the absolute end offset; it is
        // patched last because it covers the children and the null record.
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
                } else if constexpr (std::is_same_v<T, SharedEncodedArray>) {
                    const EncodedArray& array = *value.array;
                    // A plain array's length follows from its count; anything else would be a
                    // file whose readers disagree on where the next property starts.
                    const bool plainFits =
                        array.bytes.size() == std::size_t(array.count) * layout::elementSize(code);
                    // Bytes of encoding 1 are written unchecked; a plain array must match its
                    // count, so 10 doubles need exactly 80 bytes.
                    if (array.encoding > 1 || (array.encoding == 0 && !plainFits))
                        throw FormatError("record '" + record.name + "': encoded array of " +
                                          std::to_string(array.count) + " elements has encoding " +
                                          std::to_string(array.encoding) + " and " +
                                          std::to_string(array.bytes.size()) + " bytes");
                    append<std::uint32_t>(array.count);
                    append<std::uint32_t>(array.encoding);
                    appendLength(array.bytes.size(), record, "encoded array");
                    out_.append(reinterpret_cast<const char*>(array.bytes.data()), array.bytes.size());
                } else {
                    encodeArray(value.data(), value.size(), sizeof(typename T::value_type), record);
                }
            },
            property.value());
    }

    // Small arrays are copied plain; larger ones take their turn of the precompressed arrays.
    void encodeArray(const void* elements, std::size_t count, std::size_t elementSize, const Record& record) {
        // The element count is written for plain and compressed arrays alike.
        appendLength(count, record, "array element count");
        const std::size_t rawBytes = count * elementSize;
        if (rawBytes <= kCompressArraysAboveBytes) {
            append<std::uint32_t>(0);
            // This cast holds because rawBytes is at most the threshold here.
            append<std::uint32_t>(std::uint32_t(rawBytes));
            out_.append(static_cast<const char*>(elements), rawBytes);
            return;
        }
        // This relies on the encoder meeting arrays in collect()'s order; a different order would
        // pair an array with another's stream.
        ArrayDeflaters::Stream& array = compressor_.next().stream;
        if (array.size == 0)
            throw FormatError("record '" + record.name + "': out of memory compressing an array of " +
                              std::to_string(count) + " elements");
        if (array.size > std::numeric_limits<std::uint32_t>::max())
            throw FormatError("record '" + record.name + "': compressed array exceeds the format's 32-bit length");
        append<std::uint32_t>(1);
        append<std::uint32_t>(std::uint32_t(array.size));
        out_.append(reinterpret_cast<const char*>(array.bytes.get()), array.size);
        // Each compressed buffer is freed once copied, so memory held by the streams falls as the
        // output grows.
        array.bytes.reset();
    }

    const Document& document_;
    bool wide_ = false;
    ArrayCompressor compressor_;
    std::string out_;
};

}  // namespace

// A fresh encoder is made per call because encode() consumes its state.
std::string serializeFbxDocument(const Document& document) { return DocumentEncoder(document).encode(); }

void writeFbxDocument(const Document& document, const std::string& path) {
    // The whole file is built in memory first, so a FormatError leaves any existing file at `path`
    // untouched.
    const std::string bytes = serializeFbxDocument(document);
    vorlune::replaceWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace ondrel::fbx
