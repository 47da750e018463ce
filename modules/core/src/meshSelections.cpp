#include "ondrel/core/meshSelections.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "faceMembership.hpp"
#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/faceComponentLabels.hpp"
#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

// Writes the result to the outputs that are wanted. The sub-mesh goes first: it is the one that
// can still throw, and the face list may be an input that it reads.
void writeSelection(const Mesh& mesh, std::vector<size_t>& selection, std::vector<size_t>* selectedFaces,
                    Mesh* subMesh) {
    if (subMesh != nullptr) mesh.getMeshSubsetFromFaces(selection, *subMesh);
    if (selectedFaces != nullptr) selectedFaces->swap(selection);
}

// The selection grown ring by ring through neighboursOf(face, visit) until `rings` rings are added
// or one adds nothing; sorted without repeats. O(k log k) for the k faces of the result, plus the
// neighbour entries read; neighboursOf checks what it reads.
template <typename NeighboursOf>
std::vector<size_t> grownSelection(size_t faceCount, const std::vector<size_t>& selection, int rings,
                                   NeighboursOf neighboursOf) {
    detail::FaceMembership selected(faceCount);
    std::vector<size_t> result, frontier, next;
    for (size_t f : selection) {
        VORLUNE_CHECK_LT(f, faceCount) << "(selected face index)";
        if (selected.insert(f)) frontier.push_back(f);
    }
    result = frontier;
    for (int ring = 0; ring < std::max(rings, 1) && !frontier.empty(); ++ring) {
        next.clear();
        for (size_t f : frontier) {
            neighboursOf(f, [&](size_t g) {
                if (selected.insert(g)) next.push_back(g);
            });
        }
        result.insert(result.end(), next.begin(), next.end());
        frontier.swap(next);
    }
    std::sort(result.begin(), result.end());
    return result;
}

void dilateByNeighbours(const Mesh& mesh, const std::vector<size_t>& faces, int rings,
                        std::vector<size_t>* dilatedFaces, Mesh* subMesh) {
    const size_t faceCount = mesh.faces.size();
    VORLUNE_CHECK_EQ(mesh.neighboringFaces.size(), faceCount);
    std::vector<size_t> result = grownSelection(faceCount, faces, rings, [&](size_t f, auto visit) {
        for (size_t g : mesh.neighboringFaces[f]) {
            VORLUNE_CHECK_LT(g, faceCount) << "(a neighbour index past the faces: the cache is stale)";
            visit(g);
        }
    });
    writeSelection(mesh, result, dilatedFaces, subMesh);
}

}  // namespace

void selectConnectedComponents(const Mesh& mesh, const std::vector<size_t>& seedFaces,
                               std::vector<size_t>* selectedFaces, Mesh* subMesh) {
    // The search is linear in the mesh already, so a stale cache is told apart from a fresh one
    // instead of steering the search.
    detail::checkNeighboringFacesDescribeFaces(mesh);
    detail::checkIndices(seedFaces, mesh.faces.size(), "seed face index");

    enum FaceStatus : uint8_t { FACE_UNVISITED = 0, FACE_QUEUED = 1, FACE_DONE = 2 };
    std::vector<uint8_t> faceStatuses(mesh.faces.size(), FACE_UNVISITED);
    std::deque<size_t> queue;
    // A seed given twice is queued twice and fails the status check when it comes up again.
    for (size_t seed : seedFaces) {
        faceStatuses[seed] = FACE_QUEUED;
        queue.push_back(seed);
    }
    while (!queue.empty()) {
        const size_t faceIndex = queue.front();
        queue.pop_front();
        VORLUNE_CHECK(faceStatuses[faceIndex] == FACE_QUEUED);
        for (size_t neighborFaceIndex : mesh.neighboringFaces[faceIndex]) {
            VORLUNE_CHECK_LT(neighborFaceIndex, faceStatuses.size());
            if (faceStatuses[neighborFaceIndex] != FACE_UNVISITED) continue;
            faceStatuses[neighborFaceIndex] = FACE_QUEUED;
            queue.push_back(neighborFaceIndex);
        }
        faceStatuses[faceIndex] = FACE_DONE;
    }
    std::vector<size_t> result;
    for (size_t f = 0; f < faceStatuses.size(); ++f) {
        if (faceStatuses[f] == FACE_DONE) result.push_back(f);
    }
    writeSelection(mesh, result, selectedFaces, subMesh);
}

void findConnectedComponents(const Mesh& mesh, std::vector<size_t>& components) {
    detail::checkFaceIndices(mesh.faces, mesh.vertices.size());
    labelFacesBySharedVertexPairs(mesh.faces, components);
}

void dilateSelection(const Mesh& mesh, const std::vector<size_t>& faces, std::vector<size_t>* dilatedFaces,
                     Mesh* subMesh) {
    dilateByNeighbours(mesh, faces, 1, dilatedFaces, subMesh);
}

void dilateSelection(const Mesh& mesh, const std::vector<size_t>& faces, int ringsCount,
                     std::vector<size_t>* dilatedFaces, Mesh* subMesh) {
    dilateByNeighbours(mesh, faces, ringsCount, dilatedFaces, subMesh);
}

void dilateSelectionByVertexNeighbourhood(const Mesh& mesh, const std::vector<size_t>& faces,
                                          std::vector<size_t>* dilatedFaces, Mesh* subMesh) {
    const size_t faceCount = mesh.faces.size();
    VORLUNE_CHECK_EQ(mesh.vertex2faces.size(), mesh.vertices.size());
    std::vector<size_t> result = grownSelection(faceCount, faces, 1, [&](size_t f, auto visit) {
        for (size_t v : mesh.faces[f]) {
            VORLUNE_CHECK_LT(v, mesh.vertex2faces.size()) << "(vertex index of selected face " << f << ")";
            for (size_t g : mesh.vertex2faces[v]) {
                VORLUNE_CHECK_LT(g, faceCount) << "(a face of vertex " << v << " past the faces: the cache is stale)";
                visit(g);
            }
        }
    });
    writeSelection(mesh, result, dilatedFaces, subMesh);
}

void findBoundary(const Mesh& mesh, std::vector<size_t>* boundaryFaces, Mesh* subMesh) {
    std::vector<size_t> result;
    if (!mesh.faces.empty()) {
        VORLUNE_CHECK(!mesh.neighboringFaces.empty());
        detail::checkNeighboringFacesDescribeFaces(mesh);
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            if (mesh.neighboringFaces[f].size() < mesh.faces[f].size()) result.push_back(f);
        }
    }
    writeSelection(mesh, result, boundaryFaces, subMesh);
}

}  // namespace vorlune
