/*
 * Builds the encoded form of a numeric array property. ArrayStream collects raw elements in a
 * growing buffer; finish() returns them as they are when they take at most
 * kCompressArraysAboveBytes bytes, and zlib-compressed by libdeflate at
 * layout::kArrayCompressionLevel otherwise. ArrayDeflaters holds one compressor per thread through
 * TBB, so streams on several threads can share it and each use their own compressor. Any failure
 * marks a stream broken, after which append and finish both throw; encodeArray is the one-shot
 * form.
 */
#include "ondrel/fbx_sdk/fbxArrayStream.hpp"

#include <libdeflate.h>
#include <tbb/enumerable_thread_specific.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "fbxBinaryLayout.hpp"

namespace ondrel::fbx {

// Compressors are made on first use by each thread and freed with libdeflate_free_compressor when
// the ArrayDeflaters is destroyed.
struct ArrayDeflaters::PerThread {
    struct Free {
        void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    };
    tbb::enumerable_thread_specific<std::unique_ptr<libdeflate_compressor, Free>> compressors;
};

ArrayDeflaters::ArrayDeflaters() : perThread_(std::make_unique<PerThread>()) {}

ArrayDeflaters::~ArrayDeflaters() = default;

// A result of size 0 means failure: the compressor or the output buffer could not be allocated, or
// libdeflate returned 0. A compressor that failed to allocate is tried again on the next call.
ArrayDeflaters::Stream ArrayDeflaters::compress(const void* data, std::size_t size) const {
    auto& compressor = perThread_->compressors.local();
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(layout::kArrayCompressionLevel));
    Stream stream;
    // The bound is libdeflate's worst-case output size, so the output buffer is large enough for
    // any input.
    const std::size_t bound = libdeflate_zlib_compress_bound(nullptr, size);
    if (compressor) stream.bytes.reset(new (std::nothrow) std::uint8_t[bound]);
    if (stream.bytes) stream.size = libdeflate_zlib_compress(compressor.get(), data, size, stream.bytes.get(), bound);
    return stream;
}

// Values are held raw until finish(). The buffer grows by realloc, which moves large blocks by
// remapping pages rather than copying them.
struct ArrayStream::State {
    PropertyType type;
    std::size_t elementSize;
    const ArrayDeflaters& deflaters;
    std::uint64_t count = 0;
    bool broken = false;
    std::uint8_t* raw = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    State(PropertyType t, const ArrayDeflaters& d) : type(t), elementSize(layout::elementSize(char(t))), deflaters(d) {}
    ~State() { std::free(raw); }

    // The stream is marked broken before throwing, so a caller that catches the error cannot keep
    // using it.
    [[noreturn]] void fail(const std::string& message) {
        broken = true;
        throw FormatError(message);
    }

    // The first block is 64 KiB, after that the capacity doubles, or grows to exactly `needed`
    // when doubling falls short. Example: capacity 64 KiB and 200 KiB needed gives 200 KiB, not
    // 128.
    void reserve(std::size_t needed) {
        if (needed <= capacity) return;
        std::size_t larger = capacity == 0 ? std::size_t(64) << 10 : 2 * capacity;
        if (larger < needed) larger = needed;
        auto* moved = static_cast<std::uint8_t*>(std::realloc(raw, larger));
        if (moved == nullptr) fail("out of memory holding an array of " + std::to_string(count) + " elements");
        raw = moved;
        capacity = larger;
    }
};

ArrayStream::ArrayStream(PropertyType type, const ArrayDeflaters& deflaters)
    : state_(std::make_unique<State>(type, deflaters)) {
    // elementSize is 0 for any type without an array element size, which is refused at
    // construction.
    if (state_->elementSize == 0) throw std::invalid_argument(std::string("'") + char(type) + "' is not an array type");
}

ArrayStream::~ArrayStream() = default;

void ArrayStream::append(const void* elements, std::size_t count) {
    State& s = *state_;
    if (s.broken) throw FormatError("an array stream that failed cannot take more elements");
    // The limit is written as a subtraction so that it cannot overflow; s.count never exceeds the
    // 32-bit maximum. Example: with s.count at max - 10, appending 11 elements fails.
    if (count > std::numeric_limits<std::uint32_t>::max() - s.count)
        s.fail("an array of more than " + std::to_string(std::numeric_limits<std::uint32_t>::max()) +
               " elements exceeds the format's 32-bit count");
    s.count += count;
    const std::size_t bytes = count * s.elementSize;
    // Returns before reserve and memcpy, so an empty append never touches the buffer, even while
    // it is still null.
    if (bytes == 0) return;
    s.reserve(s.size + bytes);
    std::memcpy(s.raw + s.size, elements, bytes);
    s.size += bytes;
}

std::shared_ptr<const EncodedArray> ArrayStream::finish() {
    State& s = *state_;
    if (s.broken) throw FormatError("an array stream that failed cannot be finished");
    auto encoded = std::make_shared<EncodedArray>();
    encoded->type = s.type;
    encoded->count = std::uint32_t(s.count);
    // Example: 32 floats, 128 bytes, are stored raw; 33 floats are compressed.
    if (s.size <= kCompressArraysAboveBytes) {
        encoded->bytes.assign(s.raw, s.raw + s.size);
        return encoded;
    }
    const ArrayDeflaters::Stream packed = s.deflaters.compress(s.raw, s.size);
    // Freed before the copy below: shapes are encoded on every thread at once, and the raw values
    // are the largest of the three buffers.
    std::free(s.raw);
    s.raw = nullptr;
    s.size = s.capacity = 0;
    // Size 0 is how compress reports failure.
    if (packed.size == 0) s.fail("out of memory compressing an array of " + std::to_string(s.count) + " elements");
    if (packed.size > std::numeric_limits<std::uint32_t>::max())
        s.fail("a compressed array exceeds the format's 32-bit length");
    // Encoding 1 marks the bytes as zlib-compressed.
    encoded->encoding = 1;
    encoded->bytes.assign(packed.bytes.get(), packed.bytes.get() + packed.size);
    return encoded;
}

std::shared_ptr<const EncodedArray> encodeArray(PropertyType type, const void* elements, std::size_t count) {
    // A temporary ArrayDeflaters means a compressor is allocated and freed on each call.
    const ArrayDeflaters deflaters;
    ArrayStream stream(type, deflaters);
    stream.append(elements, count);
    return stream.finish();
}

}  // namespace ondrel::fbx
