#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Binary STL files: a triangle soup with one normal per facet, little-endian.

namespace ondrel {

// Writes the triangles of `faces` over `vertices` as binary STL (80-byte header with the label
// "Created by Vorlune", facet count, 50 bytes per facet), plain and all or nothing. Without
// `normals` each facet gets the unit normal of its corners' winding, (0, 0, 0) for a zero-area face.
// Refuses before writing: no vertices ("saveVertices") or faces ("saveFaces") (cv::Exception); a
// face that is not a triangle ("face.size() == triangleVerticesCount"), an index >= the vertex
// count, normals not one per face, more than 2^32 - 1 faces (vorlune::CheckFailedException).
// Raises std::runtime_error naming the path when the file cannot be written.
VELMORA_EXPORT void saveModelToBinSTL(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                      const std::vector<cv::Point3f>* normals,
                                      const std::vector<std::vector<size_t>>* faces);

// Reads a binary STL file: replaces `vertices` (three per facet, shared corners not merged),
// `normals` (one per facet) and `faces` ((3i, 3i + 1, 3i + 2)); null outputs are dropped. A file
// that cannot be opened logs INFO "Error: can't load mesh from <path>"; one shorter than 84 + 50
// bytes per declared facet (an ASCII STL file, a truncated one) logs an ERROR naming both sizes.
// Either way nothing is changed. Bytes past the last facet are ignored with a WARNING.
VELMORA_EXPORT void loadModelFromBinSTL(const std::string& path, std::vector<cv::Point3f>* vertices,
                                        std::vector<cv::Point3f>* normals, std::vector<std::vector<size_t>>* faces);

}  // namespace ondrel
