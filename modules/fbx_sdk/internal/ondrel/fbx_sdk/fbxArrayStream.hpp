#pragma once

// Arrays encoded into their stored form ahead of the document that will hold them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbx {

// The libdeflate compressors that arrays are deflated with: one per thread that uses the set,
// made on its first use (a few hundred KB) and freed with the set, so a batch of arrays compressed in
// parallel allocates a compressor per thread rather than per array. Safe to use from several
// threads at once.
class VELMORA_HIDDEN ArrayDeflaters {
public:
    ArrayDeflaters();
    ~ArrayDeflaters();
    ArrayDeflaters(const ArrayDeflaters&) = delete;
    ArrayDeflaters& operator=(const ArrayDeflaters&) = delete;

    // A zlib stream in a buffer sized for the worst case (pages past `size` are never touched).
    struct Stream {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;  // 0 when out of memory: a zlib stream is never empty
    };
    // The zlib stream (RFC 1950) of the `size` bytes at `data`, deflated at the format's level in
    // one call; its bytes depend only on the input.
    Stream compress(const void* data, std::size_t size) const;

private:
    struct PerThread;
    std::unique_ptr<PerThread> perThread_;
};

// Builds the stored form of an array whose values arrive in pieces, byte for byte what the writer
// makes of the whole array in a document (plain up to kCompressArraysAboveBytes, above that one
// zlib stream, which does not depend on how the values were split). The values are held raw until
// finish() deflates them in one call, so the stream holds the whole raw array at its end.
class VELMORA_HIDDEN ArrayStream {
public:
    // Deflates through `deflaters`, which must outlive the stream. Throws std::invalid_argument
    // for a type that is not an array type.
    ArrayStream(PropertyType type, const ArrayDeflaters& deflaters);
    ~ArrayStream();
    ArrayStream(const ArrayStream&) = delete;
    ArrayStream& operator=(const ArrayStream&) = delete;

    // Appends `count` elements of the stream's type. Throws FormatError past the format's 32-bit
    // element count or when out of memory; the stream is then unusable.
    void append(const void* elements, std::size_t count);
    // The stored form of everything appended; the stream must not be used afterwards. Throws
    // FormatError when out of memory or when the compressed bytes exceed the format's 32-bit
    // length. Cost: one deflate of the payload.
    std::shared_ptr<const EncodedArray> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The stored form of `count` elements of the array type `type` at `elements`, as ArrayStream
// makes it; throws as ArrayStream does. Cost: one deflate of the payload and the allocation of a
// compressor of its own.
VELMORA_HIDDEN std::shared_ptr<const EncodedArray> encodeArray(PropertyType type, const void* elements,
                                                               std::size_t count);

}  // namespace ondrel::fbx
