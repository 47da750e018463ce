#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"

#include <libdeflate.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <variant>

#include "byteCursor.hpp"
#include "fbxBinaryLayout.hpp"
#include "zlibStreamLength.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel::fbx {
namespace {

const char* elementKind(char code) {
    switch (code) {
        case 'f':
            return "floats";
        case 'd':
            return "doubles";
        case 'l':
            return "64-bit integers";
        case 'i':
            return "32-bit integers";
        case 'b':
            return "booleans";
        default:
            return "bytes";
    }
}

bool looksLikeAsciiFbx(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    if (i < size && data[i] == ';') return true;
    static const char kFirstAsciiRecord[] = "FBXHeaderExtension";
    const std::size_t length = sizeof(kFirstAsciiRecord) - 1;
    return size - i >= length && std::memcmp(data + i, kFirstAsciiRecord, length) == 0;
}

// A compressed array whose payload has been checked against its record, waiting to be sized and
// inflated straight into the typed vector of `property`. Records are parsed in place and a
// property list never outgrows its reserved size, so `property` stays valid while the tree grows.
struct PendingInflation {
    const std::uint8_t* payload;
    std::uint32_t storedBytes;
    Property* property;
    std::uint64_t rawBytes;
    std::uint32_t count;
    char code;
    std::string_view recordName;
    std::size_t recordOffset;
    libdeflate_result status = LIBDEFLATE_SUCCESS;
    std::size_t produced = 0;
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Arrays are independent, so they inflate in parallel once the record tree is known. An error is
// reported as the sequential reader would: with the array's record, and only for the first
// failing array in document order; arrays after a failed one are not inflated at all.
class ArrayInflater {
public:
    explicit ArrayInflater(const ReadContext& context) : context_(context) {}

    void add(PendingInflation pending) { pending_.push_back(pending); }
    std::size_t pendingCount() const { return pending_.size(); }
    // The property the last added array is stored in, once it has its place in the tree.
    void placeLast(Property& property) { pending_.back().property = &property; }

    // Inflates every pending array; throws FormatError for the first that fails.
    void inflateAll() {
        // One decompressor per thread that inflates, freed when the batch is done.
        tbb::enumerable_thread_specific<std::unique_ptr<libdeflate_decompressor, FreeDecompressor>> decompressors;
        std::atomic<std::size_t> firstFailure{pending_.size()};
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pending_.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              auto& decompressor = decompressors.local();
                              if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
                              // Like the vectors the arrays inflate into, a failed allocation throws.
                              if (!decompressor) throw std::bad_alloc();
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  // An earlier array already decides the error; this one's bytes
                                  // would only cost memory.
                                  if (i > firstFailure.load(std::memory_order_relaxed)) continue;
                                  if (inflate(pending_[i], decompressor.get())) continue;
                                  std::size_t seen = firstFailure.load(std::memory_order_relaxed);
                                  while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
                                  }
                              }
                          });
        const std::size_t failed = firstFailure.load();
        if (failed != pending_.size()) throwFailure(pending_[failed]);
        pending_.clear();
    }

private:
    // The declared size is only an upper bound the stream may not meet, so nothing of it is taken
    // before the bytes show they produce it. A large array's stream is first inflated into a small
    // probe, so bytes that are no zlib data fail at the cost of the probe. A declared size the
    // stored bytes plausibly hold then gets the property's vector, sized and inflated into in
    // place: a copy of every big array made decoding half again as slow and doubled each array's
    // peak. Beyond that ratio the stream's codes are walked without output, at the cost of its
    // stored bytes, and the vector is sized only when they produce exactly the declared size. A
    // stream the walk cannot vouch for (damaged, short, long, or of a form it leaves to the
    // inflater) is inflated on trial, and only when that succeeds is the vector sized and inflated
    // into. Bytes after the end of the stream are ignored. False when the stream fails.
    static bool inflate(PendingInflation& pending, libdeflate_decompressor* decompressor) {
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (!(std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                std::is_same_v<T, SharedEncodedArray>)) {
                    bool ready = probe(pending, decompressor);
                    if (ready && !plausible(pending)) {
                        std::uint64_t reached = 0;
                        if (zlibStreamLength(pending.payload, pending.storedBytes, pending.rawBytes, &reached) !=
                            std::int64_t(pending.rawBytes))
                            ready = inflatesOnTrial(pending, decompressor, reached);
                    }
                    if (ready) {
                        value.resize(pending.count);
                        decompress(pending, decompressor, value.data());
                    }
                    // The whole batch is refused now; the zero-filled size need not wait for it.
                    if (!succeeded(pending)) T().swap(value);
                }
            },
            pending.property->value());
        return succeeded(pending);
    }

    // The coordinates, normals, texture coordinates and index lists of real meshes deflate to no
    // less than about a tenth of their size; 64 leaves room for more regular ones (flat grids,
    // sequential indexes), while a stream that fails after its probe has zero-filled at most 64
    // times its stored bytes, freed as soon as it fails. Constant runs (a material index for every
    // polygon, the normals of a flat mesh, the zero normals of shapes) go beyond it.
    static bool plausible(const PendingInflation& pending) {
        constexpr std::uint64_t kPlausibleRatio = 64;
        return pending.rawBytes <= kProbeBytes ||
               pending.rawBytes <= std::uint64_t(pending.storedBytes) * kPlausibleRatio;
    }

    // Inflates aside into storage sized to what the walk saw the stream produce (`reached`) and
    // one symbol more, which takes the inflater as far as the fault the walk stopped at. A stream
    // that goes on (a form the walk leaves to the inflater) gets twice the storage each time, up
    // to the declared size: the storage stays within about twice what the stream has shown it
    // produces, and the trials cost at most about twice one inflation of it.
    static bool inflatesOnTrial(PendingInflation& pending, libdeflate_decompressor* decompressor,
                                std::uint64_t reached) {
        constexpr std::uint64_t kLongestSymbol = 0xFFFF;  // a stored block
        std::uint64_t window = std::max<std::uint64_t>(reached, kProbeBytes) + kLongestSymbol;
        for (;;) {
            window = std::min(window, pending.rawBytes);
            inflateAside(pending, decompressor, window);
            if (pending.status != LIBDEFLATE_INSUFFICIENT_SPACE || window == pending.rawBytes)
                return succeeded(pending);
            window *= 2;
        }
    }

    static void decompress(PendingInflation& pending, libdeflate_decompressor* decompressor, void* destination) {
        std::uint8_t spare = 0;  // a valid pointer even for an empty array
        pending.status = libdeflate_zlib_decompress(decompressor, pending.payload, pending.storedBytes,
                                                    pending.count != 0 ? destination : &spare,
                                                    std::size_t(pending.rawBytes), &pending.produced);
    }

    static bool succeeded(const PendingInflation& pending) {
        return pending.status == LIBDEFLATE_SUCCESS && pending.produced == pending.rawBytes;
    }

    static constexpr std::size_t kProbeBytes = std::size_t(64) << 10;

    // Whether the stream gets past its first kProbeBytes of output (or all of a smaller array);
    // otherwise its failure is recorded as the whole inflation would have found it, since
    // inflating is the same up to where the probe stops.
    static bool probe(PendingInflation& pending, libdeflate_decompressor* decompressor) {
        if (pending.rawBytes <= kProbeBytes) return true;
        inflateAside(pending, decompressor, kProbeBytes);
        return pending.status == LIBDEFLATE_INSUFFICIENT_SPACE;
    }

    // Inflates the stream's first `window` bytes into storage allocated without filling it, so
    // that a stream that fails touches only what it produced.
    static void inflateAside(PendingInflation& pending, libdeflate_decompressor* decompressor, std::uint64_t window) {
        const std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[window]);
        pending.status = libdeflate_zlib_decompress(decompressor, pending.payload, pending.storedBytes, storage.get(),
                                                    std::size_t(window), &pending.produced);
    }

    [[noreturn]] void throwFailure(const PendingInflation& pending) const {
        ReadContext where = context_;
        where.recordName = pending.recordName;
        where.recordOffset = pending.recordOffset;
        const std::string described =
            "compressed array of " + std::to_string(pending.count) + " " + elementKind(pending.code);
        std::string message;
        if (pending.status == LIBDEFLATE_INSUFFICIENT_SPACE)
            message = described + " inflates to more than the declared " + std::to_string(pending.rawBytes) + " bytes";
        else if (pending.status != LIBDEFLATE_SUCCESS)
            message = described + " holds damaged or truncated zlib data";
        else
            message = described + " inflates to " + std::to_string(pending.produced) + " bytes instead of " +
                      std::to_string(pending.rawBytes);
        throw FormatError(where.describe() + ": " + message);
    }

    const ReadContext& context_;
    std::vector<PendingInflation> pending_;
};

class DocumentParser {
public:
    DocumentParser(const std::uint8_t* data, std::size_t size, const std::string& sourceName) : data_(data), size_(size) {
        context_.source = sourceName;
    }

    Document parse() {
        Document document;
        document.version = parseHeader();
        wide_ = document.version >= layout::kFirstWideVersion;
        headerSize_ = layout::recordHeaderSize(wide_);

        // A structural fault found after a damaged array yields to that array's error. Records are
        // parsed in place in the tree, so every pending array's vector is still alive here.
        try {
            parseRecords(document);
        } catch (const FormatError&) {
            inflater_.inflateAll();
            throw;
        }
        inflater_.inflateAll();
        return document;
    }

private:
    void parseRecords(Document& document) {
        ByteCursor file(data_, layout::kHeaderSize, size_, context_);
        for (;;) {
            if (file.remaining() < headerSize_)
                file.fail("the top-level record list is not closed by a null record (file ends at byte " +
                          std::to_string(size_) + ")");
            if (!parseRecord(file, 0, document.records.emplace_back())) {
                document.records.pop_back();
                break;
            }
        }
        // Importers stop at the top-level null record; a missing or short footer is no fault.
        if (file.remaining() >= document.footerId.size())
            std::memcpy(document.footerId.data(), file.take(document.footerId.size(), "footer id"),
                        document.footerId.size());
    }

    std::uint32_t parseHeader() {
        const bool binary = size_ >= 18 && std::memcmp(data_, layout::kMagic, 18) == 0;
        if (!binary) {
            if (looksLikeAsciiFbx(data_, size_))
                throw FormatError(context_.source +
                                  ": ASCII FBX is not supported; only binary FBX 7100 to 7700 can be read");
            throw FormatError(context_.source + ": not a binary FBX file (no \"Kaydara FBX Binary\" header)");
        }
        ByteCursor header(data_, 0, size_, context_);
        header.require(layout::kHeaderSize, "binary FBX header");
        if (std::memcmp(data_, layout::kMagic, sizeof(layout::kMagic)) != 0)
            throw FormatError(context_.source + ": damaged binary FBX header");
        header.take(23, "binary FBX header");
        const auto version = header.read<std::uint32_t>("version");
        if (version < layout::kOldestReadable)
            throw FormatError(context_.source + ": FBX version " + std::to_string(version) +
                              " is older than 7100 and not supported");
        if (version > layout::kNewestReadable)
            throw FormatError(context_.source + ": FBX version " + std::to_string(version) +
                              " is newer than 7700 and not supported");
        return version;
    }

    // Restores the enclosing record's context when a child is done.
    struct ContextScope {
        ReadContext& context;
        std::string_view savedName;
        std::size_t savedOffset;
        ContextScope(ReadContext& c, std::string_view name, std::size_t offset)
            : context(c), savedName(c.recordName), savedOffset(c.recordOffset) {
            context.recordName = name;
            context.recordOffset = offset;
        }
        ~ContextScope() {
            context.recordName = savedName;
            context.recordOffset = savedOffset;
        }
    };

    std::uint64_t readOffsetField(ByteCursor& cursor, const char* what) {
        return wide_ ? cursor.read<std::uint64_t>(what) : cursor.read<std::uint32_t>(what);
    }

    // Reads one record of `list` into `record`, a new entry of the tree; false when it is the null
    // record ending the list.
    bool parseRecord(ByteCursor& list, int depth, Record& record) {
        const std::size_t start = list.offset();
        const std::uint64_t endOffset = readOffsetField(list, "record end offset");
        const std::uint64_t propertyCount = readOffsetField(list, "record property count");
        const std::uint64_t propertyBytes = readOffsetField(list, "record property length");
        const auto nameLength = list.read<std::uint8_t>("record name length");
        if (endOffset == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0) return false;

        const std::uint8_t* nameBytes = list.take(nameLength, "record name");
        record.name.assign(reinterpret_cast<const char*>(nameBytes), nameLength);
        ContextScope scope(context_, std::string_view(reinterpret_cast<const char*>(nameBytes), nameLength), start);
        if (depth >= layout::kMaxDepth)
            list.fail("records nest deeper than " + std::to_string(layout::kMaxDepth) + " levels");

        if (endOffset < list.offset() || endOffset > list.end())
            list.fail("end offset " + std::to_string(endOffset) + " lies outside the enclosing range [" +
                      std::to_string(list.offset()) + ", " + std::to_string(list.end()) + "]");
        ByteCursor body = list.split(endOffset - list.offset(), "record body");
        if (propertyBytes > body.remaining())
            body.fail("property list of " + std::to_string(propertyBytes) + " bytes runs past the record end (" +
                      std::to_string(body.remaining()) + " bytes left)");
        if (propertyCount > propertyBytes)
            body.fail(std::to_string(propertyCount) + " properties cannot fit in " + std::to_string(propertyBytes) +
                      " bytes");

        ByteCursor properties = body.split(propertyBytes, "property list");
        record.properties.reserve(std::size_t(propertyCount));
        for (std::uint64_t index = 0; index < propertyCount; ++index) {
            const std::size_t pending = inflater_.pendingCount();
            record.properties.push_back(parseProperty(properties, index));
            if (inflater_.pendingCount() != pending) inflater_.placeLast(record.properties.back());
        }
        if (!properties.atEnd())
            properties.fail("property list declares " + std::to_string(propertyBytes) + " bytes but its " +
                            std::to_string(propertyCount) + " properties leave " +
                            std::to_string(properties.remaining()) + " unused");

        if (!body.atEnd()) {
            for (;;) {
                if (body.remaining() < headerSize_) body.fail("child list is not closed by a null record");
                if (!parseRecord(body, depth + 1, record.children.emplace_back())) {
                    record.children.pop_back();
                    break;
                }
            }
            if (!body.atEnd())
                body.fail(std::to_string(body.remaining()) + " bytes follow the null record that ends the children");
        }
        return true;
    }

    Property parseProperty(ByteCursor& cursor, std::uint64_t index) {
        const char code = cursor.read<char>("property type");
        switch (code) {
            case 'Y':
                return Property::int16(cursor.read<std::int16_t>("int16 property"));
            case 'C':
                return Property::booleanByte(cursor.read<std::uint8_t>("boolean property"));
            case 'I':
                return Property::int32(cursor.read<std::int32_t>("int32 property"));
            case 'F':
                return Property::float32(cursor.read<float>("float property"));
            case 'D':
                return Property::float64(cursor.read<double>("double property"));
            case 'L':
                return Property::int64(cursor.read<std::int64_t>("int64 property"));
            case 'S':
            case 'R': {
                const auto length = cursor.read<std::uint32_t>("string length");
                const std::uint8_t* bytes = cursor.take(length, code == 'S' ? "string property" : "raw property");
                std::string text(reinterpret_cast<const char*>(bytes), length);
                return code == 'S' ? Property::string(std::move(text)) : Property::raw(std::move(text));
            }
            case 'f':
                return Property::floatArray(parseArray<float>(cursor, code));
            case 'd':
                return Property::doubleArray(parseArray<double>(cursor, code));
            case 'l':
                return Property::int64Array(parseArray<std::int64_t>(cursor, code));
            case 'i':
                return Property::int32Array(parseArray<std::int32_t>(cursor, code));
            case 'b':
                return Property::boolArray(parseArray<std::uint8_t>(cursor, code));
            case 'c':
                return Property::byteArray(parseArray<std::uint8_t>(cursor, code));
            default: {
                static const char hex[] = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned char>(code);
                cursor.fail("property " + std::to_string(index) + " has the unknown type code 0x" + hex[byte >> 4] +
                            hex[byte & 15]);
            }
        }
    }

    template <typename T>
    std::vector<T> parseArray(ByteCursor& cursor, char code) {
        const auto count = cursor.read<std::uint32_t>("array element count");
        const auto encoding = cursor.read<std::uint32_t>("array encoding");
        const auto storedBytes = cursor.read<std::uint32_t>("array byte length");
        const std::uint64_t rawBytes = std::uint64_t(count) * sizeof(T);
        const std::string described = "array of " + std::to_string(count) + " " + elementKind(code);

        if (encoding == 0) {
            if (storedBytes != rawBytes)
                cursor.fail("plain " + described + " must hold " + std::to_string(rawBytes) + " bytes, declares " +
                            std::to_string(storedBytes));
            const std::uint8_t* payload = cursor.take(storedBytes, "array payload");
            std::vector<T> values(count);
            if (count != 0) std::memcpy(values.data(), payload, std::size_t(rawBytes));
            return values;
        }
        if (encoding != 1)
            cursor.fail(described + " has the encoding " + std::to_string(encoding) +
                        ", neither 0 (plain) nor 1 (zlib)");

        const std::uint8_t* payload = cursor.take(storedBytes, "compressed array payload");
        if (rawBytes > std::uint64_t(storedBytes) * layout::kMaxInflateRatio)
            cursor.fail("compressed " + described + " (" + std::to_string(rawBytes) + " bytes) cannot come from " +
                        std::to_string(storedBytes) + " bytes of zlib data");
        inflater_.add({payload, storedBytes, nullptr, rawBytes, count, code, context_.recordName, context_.recordOffset});
        return {};
    }

    const std::uint8_t* data_;
    std::size_t size_;
    ReadContext context_;
    ArrayInflater inflater_{context_};
    bool wide_ = false;
    std::size_t headerSize_ = 13;
};

}  // namespace

Document parseFbxDocument(const void* data, std::size_t size, const std::string& sourceName) {
    if (data == nullptr && size != 0) throw FormatError(sourceName + ": no data");
    static const std::uint8_t kEmpty = 0;
    const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &kEmpty;
    return DocumentParser(bytes, size, sourceName).parse();
}

Document readFbxDocument(const std::string& path) {
    std::vector<unsigned char> bytes;
    vorlune::readWholeFile(path, bytes, layout::kMaxFileBytes);
    return parseFbxDocument(bytes.data(), bytes.size(), path);
}

}  // namespace ondrel::fbx
