#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "ondrel/utils/export.hpp"

// Face selections of a mesh (lists of face indices) grown through its adjacency caches, connected
// components, and the faces and vertices of its open boundary. Two faces are neighbours when they
// share a vertex pair by index (`neighboringFaces`). The optional outputs are a face list and a
// sub-mesh (getMeshSubsetFromFaces: all vertices, the selected faces); either may alias an input,
// since both are written last. Functions that are linear in the mesh anyway check that a cache
// describes the faces exactly and refuse it (const mesh) or rebuild it (mesh by reference). The
// dilations and the boundary walk, whose cost follows what they touch, check only the length of a
// cache and the entries they read: a cache that is in range but stale (faces changed since it was
// built) is trusted and steers their result, so rebuild the caches after changing the faces.
// Face and vertex indices are checked before anything is written.
// Failed checks throw vorlune::CheckFailedException.

namespace vorlune {

class Mesh;

// The faces reachable from the seeds through `neighboringFaces`, in increasing order. Refuses a
// cache that is not one list per face ("mesh.neighboringFaces.size() == mesh.faces.size()") or is
// not what findEdgesFast builds from the faces now (each list in any order), seeds past the faces,
// and a seed given twice ("faceStatuses[faceIndex] == FACE_QUEUED"). O(P log P) for P vertex pairs.
VELMORA_EXPORT void selectConnectedComponents(const Mesh& mesh, const std::vector<size_t>& seedFaces,
                                              std::vector<size_t>* selectedFaces, Mesh* subMesh);

// Per face, the number of its connected piece (faces sharing a vertex pair; one shared vertex
// does not connect), pieces numbered in the order of their lowest face. Needs no cache.
// Refuses a vertex index out of range. O(P log P) for P vertex pairs.
VELMORA_EXPORT void findConnectedComponents(const Mesh& mesh, std::vector<size_t>& components);

// The selection plus every neighbour of its faces, sorted without repeats. Refuses a cache that
// is not one list per face ("mesh.neighboringFaces.size() == mesh.faces.size()"), a selected face
// past the faces and a neighbour entry it reads that names one; entries it does not read are not
// checked. O(k log k) for the k faces of the result plus the entries read, whatever the mesh's size.
VELMORA_EXPORT void dilateSelection(const Mesh& mesh, const std::vector<size_t>& faces,
                                    std::vector<size_t>* dilatedFaces, Mesh* subMesh);
// `ringsCount` rings of neighbours (a count below 2 gives one ring); stops early once a ring adds
// no face. Checks and cost as the one-ring form.
VELMORA_EXPORT void dilateSelection(const Mesh& mesh, const std::vector<size_t>& faces, int ringsCount,
                                    std::vector<size_t>* dilatedFaces, Mesh* subMesh);
// The selection plus every face that `vertex2faces` lists for a vertex of its faces, sorted
// without repeats. Refuses a `vertex2faces` that is not one list per vertex
// ("mesh.vertex2faces.size() == mesh.vertices.size()"), and a selected face, a vertex index of a
// selected face or a listed face that it reads out of range; a list naming a face that lacks the
// vertex is taken as it is. Cost as dilateSelection.
VELMORA_EXPORT void dilateSelectionByVertexNeighbourhood(const Mesh& mesh, const std::vector<size_t>& faces,
                                                         std::vector<size_t>* dilatedFaces, Mesh* subMesh);

// The faces with fewer neighbours than corners (a triangle with an open edge), in increasing
// order; no faces give none. Refuses an empty cache ("!mesh.neighboringFaces.empty()") and one
// that is not what findEdgesFast builds from the faces now. Polygons count their diagonals: a quad
// is always on the boundary. O(P log P) for P vertex pairs.
VELMORA_EXPORT void findBoundary(const Mesh& mesh, std::vector<size_t>* boundaryFaces, Mesh* subMesh);

// The open edges (vertex pairs of one face) of the boundary faces met walking from a boundary
// face of `vertexIndex` along the boundary until the walk closes. Builds `vertex2faces` and the
// edge caches when they are not one list per vertex and per face; of caches of the right length it
// reads only the entries of the faces it meets, rebuilding both when one of those contradicts the
// faces (past the faces, or a face without its vertex). An in-range stale cache is trusted. Cost:
// the faces of the walk and the lists of their vertices, not the mesh. Reports a vertex of no
// face, no starting face or a broken walk by WARNING lines ("getBoundaryWithVertex ...") and keeps
// what it collected. Refuses a vertex index out of range (and, through the rebuild, a face index
// past the vertices). INFO lines name the faces it meets again; they are built only when INFO
// lines are logged (the walk may meet each face of a fan once per face).
VELMORA_EXPORT void getBoundaryWithVertex(Mesh& mesh, size_t vertexIndex,
                                          std::vector<std::pair<size_t, size_t>>& boundaryEdges);

// The pairs (smaller, larger) of consecutive entries of the face's sorted indices, the last
// wrapping to the first: a triangle's three edges.
VELMORA_EXPORT void getFaceEdges(const std::vector<size_t>& face, std::vector<std::pair<size_t, size_t>>& edges);

// Per vertex, the vertices next to it along a face's winding (never a diagonal), in the order
// first met. Rebuilds `vertex2faces` from the faces every time (telling a stale cache apart costs
// as much); refuses a face index past the vertices.
VELMORA_EXPORT void computeVerticesAdjacency(Mesh& mesh, std::vector<std::vector<size_t>>& adjacency);

// Adds both vertices of every vertex pair that only one face holds to `boundaryVertices`, then
// sorts it without repeats (its earlier content included). For polygons the diagonals count, so
// every corner of a quad is listed. O(P log P) for P vertex pairs.
VELMORA_EXPORT void computeBoundaryVertices(const std::vector<std::vector<size_t>>& faces,
                                            std::vector<size_t>& boundaryVertices);

}  // namespace vorlune
