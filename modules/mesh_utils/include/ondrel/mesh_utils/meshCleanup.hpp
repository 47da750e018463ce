#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Clean-up of a mesh given as a vertex array and a face array (polygons of any size). All functions
// work in place and keep no state. Face indices are checked against the vertex count first: an index
// out of range throws vorlune::CheckFailedException and leaves every array unchanged.

namespace pcu {

// Hash of an integer grid cell: x·1000000 + y·1000 + z in wrapping 32-bit arithmetic, sign-extended.
struct VELMORA_EXPORT Hasher {
    size_t operator()(const cv::Point3i& cell) const;
};

struct VELMORA_EXPORT Comparator {
    bool operator()(const cv::Point3i& a, const cv::Point3i& b) const;
};

}  // namespace pcu

// True when two cyclically consecutive indices are equal (the last compared with the first).
// An empty face is not degenerate; a face of one index is.
VELMORA_EXPORT bool isFaceDegenerated(const std::vector<size_t>& face);

// Drops the vertices no face uses, keeping the order of the rest, and renumbers the faces.
// `verticesWeights` (one per vertex, else CheckFailedException) is compacted alongside;
// `newToOldIndices` receives the old index of every kept vertex. Linear.
VELMORA_EXPORT void removeUnreferencedVertices(std::vector<cv::Point3f>& vertices,
                                               std::vector<std::vector<size_t>>& faces,
                                               std::vector<float>* verticesWeights = nullptr,
                                               std::vector<size_t>* newToOldIndices = nullptr);

// Collapses every non-degenerate face none of whose edges is longer than `edgeThreshold` into one
// new vertex at its centroid, drops every small or degenerate face, then the unused vertices.
// Collapses cascade in face order. Linear in vertices plus corners.
VELMORA_EXPORT void removeSmallFaces(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                     float edgeThreshold);

// Redirects every face index of a vertex to the earliest vertex with exactly the same coordinates
// (0 and -0 match, NaN never does). The vertex array is not changed. Expected linear time.
VELMORA_EXPORT void mergeCloseVertices(const std::vector<cv::Point3f>& vertices,
                                       std::vector<std::vector<size_t>>& faces);

// Fuses vertices with exactly equal coordinates (compared within grid cells of `cellSize`), moves
// the kept vertices into the freed slots below the new count, and removes faces that became
// degenerate (swapping them out, so face order is not kept). `uvMapping` (one entry per face, else
// CheckFailedException) follows its faces. Identity index maps when nothing is fused.
// Vertex and face counts must stay below 2^31. Expected linear time for a `cellSize` that puts few
// distinct points in a cell; quadratic in a cell's vertex count where it holds several.
VELMORA_EXPORT void mergeSameVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                      float cellSize,
                                      std::vector<std::vector<cv::Point2d>>* uvMapping = nullptr,
                                      std::vector<size_t>* oldToNewIndices = nullptr,
                                      std::vector<size_t>* newToOldIndices = nullptr);

// Removes every face whose sorted corner list equals another face's (both, or all, of them go);
// empty faces are never removed. `uvMapping` (at least one entry per face, else
// CheckFailedException) follows. O(F log F) in the corner count.
VELMORA_EXPORT void removeDublicatedFaces(std::vector<std::vector<size_t>>& faces,
                                          std::vector<std::vector<cv::Point2d>>* uvMapping = nullptr);

namespace vorlune {

// Throws vorlune::CheckFailedException naming the face when any index is >= vertexCount.
VELMORA_EXPORT void checkFaceIndices(const std::vector<std::vector<size_t>>& faces, size_t vertexCount);

}  // namespace vorlune
