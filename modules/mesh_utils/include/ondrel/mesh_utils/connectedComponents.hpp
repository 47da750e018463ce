#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/cancellation.hpp"
#include "ondrel/utils/export.hpp"

// Connected pieces of a face array. Components are numbered in the order of their lowest face;
// inside a component faces keep increasing face order. Every function checks the face indices
// first and throws vorlune::CheckFailedException, changing nothing, for an index past the vertices.
// Cost O(P log P) for P corner pairs.

// Faces sharing a vertex are joined. `components` receives a copy of every face in its component;
// `faceComponentIndices`, when given, the component of every face. A face without indices is a
// component of its own. Logs INFO "Found <n> connected components in mesh.".
VELMORA_EXPORT void findMeshConnectedComponents(size_t verticesCount, const std::vector<std::vector<size_t>>& faces,
                                                std::vector<std::vector<std::vector<size_t>>>& components,
                                                std::vector<size_t>* faceComponentIndices = nullptr);

// Faces sharing a pair of vertices (any two corners, diagonals of polygons included) are joined;
// `components` receives face indices. No log line.
VELMORA_EXPORT void findMeshConnectedByFaceComponents(const std::vector<std::vector<size_t>>& faces,
                                                      std::vector<std::vector<size_t>>& components,
                                                      std::vector<int>* faceComponentIndices = nullptr);

// Keeps the vertex-connected pieces with at least `minFacesCount` faces whose corners reach
// `minRadius` from their centroid, or with `keepOnlyBest` the largest, the widest and (with
// weights, one per vertex, else CheckFailedException) the best-weighted and heaviest pieces; then
// drops unused vertices. An empty result logs ERROR and changes nothing. Polls the cancellation
// flag on entry, after the search, after the scan (arrays unchanged when it throws
// CancelException there) and after the compaction (arrays already updated).
VELMORA_EXPORT void RemoveIsolatedPieces(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                         size_t minFacesCount, float minRadius, bool keepOnlyBest,
                                         const std::vector<float>* verticesWeightsPtr = nullptr);

// Keeps the mesh's largest vertex-connected piece, or its largest watertight piece when
// `preferWatertight` and that piece's face count times `watertightFactor` exceeds the largest
// one's. Texture coordinates (when one list per face), patch indices (when one per face, else
// emptied), normals (when one per vertex) and blendshapes follow; the caches are cleared.
// `restMesh` (not the mesh itself) receives the other faces with their coordinates (and no patch
// of its own), the mesh's vertices, normals and blendshapes, compacted. Throws
// vorlune::CheckFailedException, changing nothing, for a mesh without faces, a bad index or a
// blendshape without one position per vertex.
VELMORA_EXPORT void selectMaxConnectedComponent(vorlune::Mesh& mesh, vorlune::Mesh* restMesh = nullptr,
                                                bool preferWatertight = false, size_t watertightFactor = 1);
