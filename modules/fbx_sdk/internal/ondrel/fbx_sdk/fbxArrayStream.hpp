#pragma once

// Arrays encoded into their stored form ahead of the document that will hold them.

#include <cstddef>
#include <memory>

#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbx {

// Builds the stored form of an array whose values arrive in pieces, byte for byte what the writer
// makes of the whole array in a document (plain up to kCompressArraysAboveBytes, above that one
// zlib stream, which does not depend on how the values were split), so a caller never holds the
// raw array. Holds one deflate state (about 270 KB) and the output so far.
class VELMORA_HIDDEN ArrayStream {
public:
    // Throws std::invalid_argument for a type that is not an array type.
    explicit ArrayStream(PropertyType type);
    ~ArrayStream();
    ArrayStream(const ArrayStream&) = delete;
    ArrayStream& operator=(const ArrayStream&) = delete;

    // Appends `count` elements of the stream's type. Throws FormatError past the format's 32-bit
    // element count or when zlib fails; the stream is then unusable.
    void append(const void* elements, std::size_t count);
    // The stored form of everything appended; the stream must not be used afterwards. Throws
    // FormatError when zlib fails or the compressed bytes exceed the format's 32-bit length.
    std::shared_ptr<const EncodedArray> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The stored form of `count` elements of the array type `type` at `elements`, as ArrayStream
// makes it; throws as ArrayStream does. Cost: one deflate of the payload.
VELMORA_HIDDEN std::shared_ptr<const EncodedArray> encodeArray(PropertyType type, const void* elements,
                                                               std::size_t count);

}  // namespace ondrel::fbx
