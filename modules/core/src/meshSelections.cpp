#include "ondrel/core/meshSelections.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>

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
// or one adds nothing; sorted without repeats.
template <typename NeighboursOf>
std::vector<size_t> grownSelection(size_t faceCount, const std::vector<size_t>& selection, int rings,
                                   NeighboursOf neighboursOf) {
    std::vector<uint8_t> selected(faceCount, 0);
    std::vector<size_t> frontier;
    for (size_t f : selection) {
        if (!selected[f]) frontier.push_back(f);
        selected[f] = 1;
    }
    std::vector<size_t> next;
    for (int ring = 0; ring < std::max(rings, 1) && !frontier.empty(); ++ring) {
        next.clear();
        for (size_t f : frontier) {
            neighboursOf(f, [&](size_t g) {
                if (!selected[g]) next.push_back(g);
                selected[g] = 1;
            });
        }
        frontier.swap(next);
    }
    std::vector<size_t> result;
    for (size_t f = 0; f < faceCount; ++f) {
        if (selected[f]) result.push_back(f);
    }
    return result;
}

void dilateByNeighbours(const Mesh& mesh, const std::vector<size_t>& faces, int rings,
                        std::vector<size_t>* dilatedFaces, Mesh* subMesh) {
    detail::checkNeighboringFaces(mesh);
    detail::checkIndices(faces, mesh.faces.size(), "selected face index");
    std::vector<size_t> result = grownSelection(mesh.faces.size(), faces, rings, [&](size_t f, auto visit) {
        for (size_t g : mesh.neighboringFaces[f]) visit(g);
    });
    writeSelection(mesh, result, dilatedFaces, subMesh);
}

}  // namespace

void selectConnectedComponents(const Mesh& mesh, const std::vector<size_t>& seedFaces,
                               std::vector<size_t>* selectedFaces, Mesh* subMesh) {
    VORLUNE_CHECK_EQ(mesh.neighboringFaces.size(), mesh.faces.size());
    detail::checkIndices(seedFaces, mesh.faces.size(), "seed face index");

    enum FaceStatus : uint8_t { FACE_UNVISITED = 0, FACE_QUEUED = 1, FACE_DONE = 2 };
    std::vector<uint8_t> faceStatuses(mesh.faces.size(), FACE_UNVISITED);
    std::deque<size_t> queue;
    for (size_t seed : seedFaces) {
        if (faceStatuses[seed] != FACE_UNVISITED) continue;
        faceStatuses[seed] = FACE_QUEUED;
        queue.push_back(seed);
    }
    while (!queue.empty()) {
        const size_t faceIndex = queue.front();
        queue.pop_front();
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
    detail::checkVertex2faces(mesh);
    detail::checkIndices(faces, mesh.faces.size(), "selected face index");
    for (size_t f : faces) detail::checkIndices(mesh.faces[f], mesh.vertices.size(), "vertex index of a selected face");
    std::vector<size_t> result = grownSelection(mesh.faces.size(), faces, 1, [&](size_t f, auto visit) {
        for (size_t v : mesh.faces[f]) {
            for (size_t g : mesh.vertex2faces[v]) visit(g);
        }
    });
    writeSelection(mesh, result, dilatedFaces, subMesh);
}

void findBoundary(const Mesh& mesh, std::vector<size_t>* boundaryFaces, Mesh* subMesh) {
    std::vector<size_t> result;
    if (!mesh.faces.empty()) {
        VORLUNE_CHECK(!mesh.neighboringFaces.empty());
        detail::checkNeighboringFaces(mesh);
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            if (mesh.neighboringFaces[f].size() < mesh.faces[f].size()) result.push_back(f);
        }
    }
    writeSelection(mesh, result, boundaryFaces, subMesh);
}

}  // namespace vorlune
