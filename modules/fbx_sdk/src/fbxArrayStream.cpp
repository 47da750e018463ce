#include "ondrel/fbx_sdk/fbxArrayStream.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fbxBinaryLayout.hpp"

namespace ondrel::fbx {

// Values are held back until they pass the plain-array limit, then deflated as they come. The
// output grows by realloc, which moves large blocks by remapping pages rather than copying them.
struct ArrayStream::State {
    PropertyType type;
    std::size_t elementSize;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> head;
    bool deflating = false;
    bool broken = false;
    z_stream zlib{};
    Bytef* output = nullptr;
    std::size_t capacity = 0;

    ~State() {
        if (deflating) deflateEnd(&zlib);
        std::free(output);
    }

    [[noreturn]] void fail(const std::string& message) {
        broken = true;
        throw FormatError(message);
    }

    void grow() {
        const std::size_t larger = capacity == 0 ? std::size_t(64) << 10 : 2 * capacity;
        auto* moved = static_cast<Bytef*>(std::realloc(output, larger));
        if (moved == nullptr) fail("out of memory compressing an array of " + std::to_string(count) + " elements");
        output = moved;
        capacity = larger;
    }

    // Feeds `size` bytes to deflate; with Z_FINISH, until the stream is complete.
    void deflateBytes(const std::uint8_t* bytes, std::size_t size, int flush) {
        while (true) {
            const uInt piece = uInt(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
            zlib.next_in = const_cast<Bytef*>(bytes);
            zlib.avail_in = piece;
            const int pieceFlush = piece == size ? flush : Z_NO_FLUSH;
            int status = Z_OK;
            do {
                if (zlib.total_out == capacity) grow();
                zlib.next_out = output + zlib.total_out;
                zlib.avail_out = uInt(std::min<std::size_t>(capacity - zlib.total_out, std::numeric_limits<uInt>::max()));
                status = deflate(&zlib, pieceFlush);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    fail("zlib failed to compress an array of " + std::to_string(count) + " elements");
            } while (pieceFlush == Z_FINISH ? status != Z_STREAM_END : zlib.avail_in != 0);
            bytes += piece;
            size -= piece;
            if (size == 0) return;
        }
    }
};

ArrayStream::ArrayStream(PropertyType type) : state_(std::make_unique<State>()) {
    state_->type = type;
    state_->elementSize = layout::elementSize(char(type));
    if (state_->elementSize == 0) throw std::invalid_argument(std::string("'") + char(type) + "' is not an array type");
}

ArrayStream::~ArrayStream() = default;

void ArrayStream::append(const void* elements, std::size_t count) {
    State& s = *state_;
    if (s.broken) throw FormatError("an array stream that failed cannot take more elements");
    if (count > std::numeric_limits<std::uint32_t>::max() - s.count)
        s.fail("an array of more than " + std::to_string(std::numeric_limits<std::uint32_t>::max()) +
               " elements exceeds the format's 32-bit count");
    s.count += count;
    const auto* bytes = static_cast<const std::uint8_t*>(elements);
    const std::size_t size = count * s.elementSize;
    if (!s.deflating) {
        if (s.head.size() + size <= kCompressArraysAboveBytes) {
            s.head.insert(s.head.end(), bytes, bytes + size);
            return;
        }
        if (deflateInit(&s.zlib, layout::kArrayCompressionLevel) != Z_OK)
            s.fail("zlib failed to start compressing an array");
        s.deflating = true;
        s.deflateBytes(s.head.data(), s.head.size(), Z_NO_FLUSH);
        s.head.clear();
    }
    s.deflateBytes(bytes, size, Z_NO_FLUSH);
}

std::shared_ptr<const EncodedArray> ArrayStream::finish() {
    State& s = *state_;
    if (s.broken) throw FormatError("an array stream that failed cannot be finished");
    auto encoded = std::make_shared<EncodedArray>();
    encoded->type = s.type;
    encoded->count = std::uint32_t(s.count);
    if (!s.deflating) {
        encoded->bytes = std::move(s.head);
        return encoded;
    }
    s.deflateBytes(nullptr, 0, Z_FINISH);
    if (s.zlib.total_out > std::numeric_limits<std::uint32_t>::max())
        s.fail("a compressed array exceeds the format's 32-bit length");
    encoded->encoding = 1;
    encoded->bytes.assign(s.output, s.output + s.zlib.total_out);
    return encoded;
}

std::shared_ptr<const EncodedArray> encodeArray(PropertyType type, const void* elements, std::size_t count) {
    ArrayStream stream(type);
    stream.append(elements, count);
    return stream.finish();
}

}  // namespace ondrel::fbx
