#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/check.hpp"

// A cache that contradicts the faces is stale. Operations that may build caches rebuild a stale
// one; operations on a const mesh refuse it, so a stale cache never steers an array access.

namespace vorlune {
namespace detail {

// One list per vertex, each listing only faces that exist and hold that vertex.
inline bool vertex2facesFits(const Mesh& mesh) {
    if (mesh.vertex2faces.size() != mesh.vertices.size()) return false;
    for (size_t v = 0; v < mesh.vertex2faces.size(); ++v) {
        for (size_t f : mesh.vertex2faces[v]) {
            if (f >= mesh.faces.size()) return false;
            const std::vector<size_t>& face = mesh.faces[f];
            if (std::find(face.begin(), face.end(), v) == face.end()) return false;
        }
    }
    return true;
}

// One list per face, each naming only faces that exist.
inline bool neighboringFacesFit(const Mesh& mesh) {
    if (mesh.neighboringFaces.size() != mesh.faces.size()) return false;
    for (const std::vector<size_t>& list : mesh.neighboringFaces) {
        for (size_t f : list) {
            if (f >= mesh.faces.size()) return false;
        }
    }
    return true;
}

// Per face, the faces sharing a vertex pair with it, once per shared pair, in increasing order:
// the `neighboringFaces` that findEdgesFast builds. O(P log P) for P vertex pairs; refuses what
// findEdgesFast refuses for the pair count.
std::vector<std::vector<size_t>> neighbourListsOf(const std::vector<std::vector<size_t>>& faces);

// A triangle's corners in increasing order.
inline std::array<size_t, 3> sortedTriangle(const std::vector<size_t>& face) {
    std::array<size_t, 3> corners{face[0], face[1], face[2]};
    std::sort(corners.begin(), corners.end());
    return corners;
}

// findEdges' test for two different triangles, corners sorted: neighbours when they have exactly
// two corners in common, counted with repetition (so {0, 0, 1} and {0, 0, 2} share the pair {0, 0},
// and a triangle repeated whole is no neighbour). The shared corners go to `common`.
inline bool trianglesShareAnEdge(const std::array<size_t, 3>& s, const std::array<size_t, 3>& t,
                                 std::array<size_t, 3>& common) {
    // Two common corners of sorted triples always include one of these matches: a cheap rejection
    // of most candidates before the intersection.
    if (!(s[0] == t[0] || s[0] == t[1] || t[1] == s[2] || s[2] == t[2])) return false;
    return std::set_intersection(s.begin(), s.end(), t.begin(), t.end(), common.begin()) - common.begin() == 2;
}

// The list findEdges builds for triangle `f` of an all-triangle mesh, from findEdgesFast's list
// for it (every face sharing a vertex pair, the face itself when it repeats a pair): each neighbour
// that passes trianglesShareAnEdge, once, in increasing order.
inline std::vector<size_t> triangleNeighbourListOf(const std::vector<std::vector<size_t>>& faces, size_t f,
                                                   const std::vector<size_t>& pairNeighbours) {
    const std::array<size_t, 3> corners = sortedTriangle(faces[f]);
    std::array<size_t, 3> common;
    std::vector<size_t> list;
    for (size_t i = 0; i < pairNeighbours.size(); ++i) {
        const size_t g = pairNeighbours[i];
        if (g == f || (i > 0 && pairNeighbours[i - 1] == g) || faces[g].size() != 3) continue;
        if (trianglesShareAnEdge(corners, sortedTriangle(faces[g]), common)) list.push_back(g);
    }
    return list;
}

// True when `neighboringFaces` is what findEdgesFast, or for triangles findEdges, would build from
// the faces now (each list taken in any order). Costs as much as that build: for operations that
// are linear in the mesh.
inline bool neighboringFacesDescribeFaces(const Mesh& mesh) {
    if (!neighboringFacesFit(mesh)) return false;
    const std::vector<std::vector<size_t>> fresh = neighbourListsOf(mesh.faces);
    for (size_t f = 0; f < fresh.size(); ++f) {
        const std::vector<size_t>& cached = mesh.neighboringFaces[f];
        if (cached == fresh[f]) continue;
        std::vector<size_t> sorted(cached);
        std::sort(sorted.begin(), sorted.end());
        if (sorted == fresh[f]) continue;
        if (mesh.faces[f].size() != 3 || sorted != triangleNeighbourListOf(mesh.faces, f, fresh[f])) return false;
    }
    return true;
}

// Refuses a `neighboringFaces` that does not describe the faces (neighboringFacesDescribeFaces),
// with the size check's own text first.
inline void checkNeighboringFacesDescribeFaces(const Mesh& mesh) {
    VORLUNE_CHECK_EQ(mesh.neighboringFaces.size(), mesh.faces.size());
    VORLUNE_CHECK(neighboringFacesDescribeFaces(mesh))
        << "(neighboringFaces does not describe the faces: rebuild it with findEdgesFast)";
}

// Throws, with the size check's own text first, unless vertex2facesFits.
inline void checkVertex2faces(const Mesh& mesh) {
    VORLUNE_CHECK_EQ(mesh.vertex2faces.size(), mesh.vertices.size());
    VORLUNE_CHECK(vertex2facesFits(mesh)) << "(a listed face past the faces or without its vertex: the cache is stale)";
}

// Rebuilds the caches that do not fit the faces (vertex indices are checked by the rebuild).
inline void refreshVertex2faces(Mesh& mesh) {
    if (!vertex2facesFits(mesh)) mesh.fillVertex2faces();
}
inline void refreshNeighboringFaces(Mesh& mesh, bool verbose) {
    if (!neighboringFacesFit(mesh)) mesh.findEdgesFast(verbose);
}

// Throws unless every index is below `count`.
inline void checkIndices(const std::vector<size_t>& indices, size_t count, const char* what) {
    for (size_t index : indices) VORLUNE_CHECK_LT(index, count) << "(" << what << ")";
}

}  // namespace detail
}  // namespace vorlune
