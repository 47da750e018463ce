#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Face normals, vertex normals and the vertex-pair adjacency of plain vertex and face arrays.
// An "edge" is any pair of distinct corners of a face: a triangle has three, a quad six (its
// diagonals included). Vertex pairs are written with the smaller index first.

namespace vorlune {

// Vertex pair (smaller index first) -> faces that contain it, in increasing face order.
using EdgeToFacesMap = std::map<std::pair<size_t, size_t>, std::vector<size_t>>;

// Cross product (P1 - P0) x (P2 - P0) of the face's corners, not normalised: it points to the
// side from which the winding is counter-clockwise and its length is twice the area.
// Throws vorlune::CheckFailedException unless the face has exactly 3 indices
// ("face.size() == triangleVerticesCount") and each index is below vertices.size().
VELMORA_EXPORT cv::Point3f computeFaceNormal(const std::vector<cv::Point3f>& vertices,
                                             const std::vector<size_t>& face);

// Area-weighted unit normal per vertex: each triangle's unnormalised normal is summed into its
// corners, a face of k > 3 corners counting as its fan of triangles (c0, ci, ci+1); faces of fewer
// than three corners and normals with a NaN component are skipped; then each sum is normalised. A
// vertex of no usable triangle gets (NaN, NaN, NaN). `normals` is replaced.
// Throws vorlune::CheckFailedException for a face index >= vertices.size().
VELMORA_EXPORT void computeVerticesNormals(const std::vector<cv::Point3f>& vertices,
                                           const std::vector<std::vector<size_t>>& faces,
                                           std::vector<cv::Point3f>& normals);

// Adds, for every face i in increasing order and every pair of its sorted indices, i to the list
// of that pair. The map is not emptied first. O(P log P) for P pairs.
VELMORA_EXPORT void computeEdgeToFacesMap(const std::vector<std::vector<size_t>>& faces,
                                          EdgeToFacesMap& edges);

// True when every vertex pair of the faces lies on at least two faces (true for no faces).
// Diagonals count: a closed quad mesh is watertight only if its diagonals are shared.
VELMORA_EXPORT bool isMeshWatertight(const std::vector<std::vector<size_t>>& faces);

}  // namespace vorlune
