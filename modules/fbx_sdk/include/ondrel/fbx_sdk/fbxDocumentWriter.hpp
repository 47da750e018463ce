#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbx {

// Arrays whose raw payload is larger than this many bytes are written zlib-compressed.
inline constexpr std::size_t kCompressArraysAboveBytes = 128;

// The stored form of `count` elements of the array type `type` at `elements`, byte for byte what
// the writer makes of the same array in a document: plain up to kCompressArraysAboveBytes, above
// that one zlib stream. Throws std::invalid_argument for a type that is not an array type,
// FormatError for more elements than the format counts or when zlib fails. Cost: one deflate.
std::shared_ptr<const EncodedArray> encodeArray(PropertyType type, const void* elements, std::size_t count);

// Encodes `document` as a binary FBX file of its version (7400: 32-bit offsets, 7500: 64-bit):
// header, records with their null records, top-level null record, footer. Arrays above
// kCompressArraysAboveBytes are zlib-compressed. The output depends only on the document, so a
// file read and written again is byte-identical. Throws FormatError for another version, a name
// longer than 255 bytes, or a size the format cannot hold.
std::string serializeFbxDocument(const Document& document);

// Writes serializeFbxDocument(document) to `path` through the library's atomic file replacement:
// encoding finishes first, a failure leaves the old file as it was, a link's target is replaced.
// Throws FormatError as above, std::runtime_error naming the path when the file cannot be written
// or the path names something other than a regular file.
void writeFbxDocument(const Document& document, const std::string& path);

}  // namespace ondrel::fbx
