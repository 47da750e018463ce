#include "ondrel/utils/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include <glog/logging.h>

namespace vorlune {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip framing.
constexpr int kMemoryLevel = 8;
// zlib counts in 32-bit uInt; larger strings are fed and drained in slices of this size.
constexpr size_t kSlice = std::numeric_limits<uInt>::max();

// Feeds `input` to a zlib stream and drains it into `output`, at most one slice each way per
// step, counting what zlib took and gave.
struct SlicedStream {
    z_stream& stream;
    const std::string& input;
    std::string& output;
    size_t consumed = 0;
    size_t produced = 0;

    // Points the stream at the next slices and runs `step(lastInput)` (deflate or inflate with
    // its flush mode); returns zlib's code.
    template <class Step>
    int run(Step step) {
        const size_t inputSlice = std::min(input.size() - consumed, kSlice);
        const size_t outputSlice = std::min(output.size() - produced, kSlice);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        stream.avail_in = static_cast<uInt>(inputSlice);
        stream.next_out = reinterpret_cast<Bytef*>(&output[produced]);
        stream.avail_out = static_cast<uInt>(outputSlice);
        const int code = step(consumed + inputSlice == input.size());
        consumed += inputSlice - stream.avail_in;
        produced += outputSlice - stream.avail_out;
        return code;
    }
};

}  // namespace

bool gzipDeflate(const std::string& input, std::string& output) {
    z_stream stream{};
    int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                            Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        LOG(ERROR) << "ZLIB deflateInit error: " << code;
        return false;
    }
    std::string buffer;
    try {
        // deflateBound covers incompressible data too, so the stream normally ends in one pass.
        buffer.resize(std::max<size_t>(128, deflateBound(&stream, static_cast<uLong>(input.size()))));
    } catch (...) {
        deflateEnd(&stream);
        throw;
    }

    SlicedStream slices{stream, input, buffer};
    do {
        if (slices.produced == buffer.size()) buffer.resize(buffer.size() + buffer.size() / 2 + 64);
        code = slices.run([&](bool last) { return deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH); });
    } while (code == Z_OK);
    deflateEnd(&stream);
    if (code != Z_STREAM_END) {
        LOG(ERROR) << "ZLIB deflate error: " << code;
        return false;
    }
    buffer.resize(slices.produced);
    output.swap(buffer);
    return true;
}

bool gzipInflate(const std::string& compressed, std::string& output) {
    return gzipInflate(compressed, output, std::numeric_limits<size_t>::max());
}

bool gzipInflate(const std::string& compressed, std::string& output, size_t maxOutputBytes) {
    // `output` is only touched at the end, so it may be the same string as `compressed`.
    if (compressed.empty()) {
        output.clear();
        return true;
    }
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
        output.clear();
        return false;
    }

    std::string buffer;
    SlicedStream slices{stream, compressed, buffer};
    int code = Z_OK;
    try {
        // One byte of room past the bound tells a stream that ends exactly at it from a longer one,
        // which is refused as soon as it fills that room, before more of it is held.
        const size_t room = maxOutputBytes == std::numeric_limits<size_t>::max() ? maxOutputBytes : maxOutputBytes + 1;
        buffer.resize(std::min(compressed.size(), room));
        while (true) {
            if (slices.produced == buffer.size()) {
                if (buffer.size() == room) {
                    code = Z_MEM_ERROR;
                    break;
                }
                // Grow geometrically: highly compressible input must not cost quadratic copying.
                buffer.resize(std::min(buffer.size() + std::max<size_t>(buffer.size() / 2, 64), room));
            }
            code = slices.run([&](bool) { return inflate(&stream, Z_SYNC_FLUSH); });
            // Z_OK means progress; anything else ends the loop: Z_STREAM_END is the only success,
            // Z_BUF_ERROR here means the input ran out before the trailer.
            if (code != Z_OK) break;
        }
    } catch (...) {
        inflateEnd(&stream);
        output.clear();
        throw;
    }
    const int endCode = inflateEnd(&stream);
    if (code != Z_STREAM_END || endCode != Z_OK || slices.produced > maxOutputBytes) {
        output.clear();
        return false;
    }
    buffer.resize(slices.produced);
    output.swap(buffer);
    return true;
}

}  // namespace vorlune
