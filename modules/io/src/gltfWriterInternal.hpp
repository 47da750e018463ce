#pragma once

// Internal: what the parts of the glTF writer share.

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

namespace vorlune {
namespace gltf {

// Throws std::invalid_argument with `text`: how every Add refuses its input.
[[noreturn]] void refuse(const std::string& text);

// The document in the JSON library's styled layout: three-space indent, short arrays of plain
// values on one line, a closing line break; numbers with the 17 significant digits that give
// every double back.
std::string documentText(const Json::Value& document);

// Standard Base64 (RFC 4648 section 4) of `size` bytes, padded, without line breaks.
std::string standardBase64(const char* data, size_t size);

// `path` as a URI reference: '/' kept, every byte other than the unreserved ones of RFC 3986
// (letters, digits, '-', '.', '_', '~') written as %XX.
std::string percentEncode(const std::string& path);

// The first primitive of mesh `mesh`, which must exist.
Json::Value& primitiveOf(Json::Value& root, int mesh);

// Morph targets of the first primitive of mesh `mesh` (0 for a missing mesh).
size_t targetCount(const Json::Value& root, int mesh);

// True when `index` names an element of the array `array` of the document.
bool hasElement(const Json::Value& root, const std::string& array, long long index);

// Per-axis bounds of `count` x, y, z triples at `points` (count >= 1), as FindBounds gives them.
void boundsOf(const float* points, size_t count, Json::Value& min, Json::Value& max);

// True when every value is finite.
bool allFinite(const float* values, size_t count);

}  // namespace gltf
}  // namespace vorlune

namespace vorlune {
namespace gltf {

// The first reference of the document that names no entry, or whose counts do not agree (views
// past the buffer of `bufferSize` bytes, accessors past their view, attribute and morph-target
// counts of a primitive, inverse bind matrices per joint, sampler outputs per key and target);
// empty when there is none.
std::string findBrokenReference(const Json::Value& root, size_t bufferSize);

}  // namespace gltf
}  // namespace vorlune
