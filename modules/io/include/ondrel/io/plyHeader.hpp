#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// The header every PLY file of the library carries, and the parser of PLY headers.

// Returns the header text, "end_header" line included, for a file holding the parts whose flags
// are set. `textureNames` entries are cut to their last path component; empty components produce
// no line. An element's line ("element vertex N", "element face N") is written when its count is
// not 0 or any of its properties is, so also with N = 0. `binary` picks "binary_little_endian" over
// "ascii". Never fails.
VELMORA_EXPORT std::string dumpPlyHeader(const std::vector<std::string>& textureNames, bool vertices, bool normals,
                                         bool faces, bool uvMapping, bool facesFlags, bool facesTextureIndices,
                                         bool binary, std::size_t verticesCount, std::size_t facesCount,
                                         const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                         bool colors, bool weights);

// Reads header lines from `stream` up to and including "end_header" and reports which parts the
// file declares, its element counts, texture names and units ("unknown" without a units comment;
// the first units comment wins). The flags are only ever set, never cleared. A header that is not
// PLY, is big-endian or declares counts that are not non-negative numbers logs one ERROR line and
// reports nothing.
VELMORA_EXPORT void parsePlyHeader(std::istream& stream, std::vector<std::string>& textureNames, bool& existVertices,
                                   bool& existVerticesNormals, bool& existVerticesValue, bool& existVerticesColors,
                                   bool& existVerticesWeights, bool& existFaces, bool& existUvMapping,
                                   bool& existFacesTextureIndices, std::size_t& verticesCount,
                                   std::size_t& facesCount, PhysicalUnits* physicalUnits);
