#pragma once

#include <cstddef>
#include <string>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbx {

// Arrays whose raw payload is larger than this many bytes are written zlib-compressed.
inline constexpr std::size_t kCompressArraysAboveBytes = 128;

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
