#include <algorithm>
#include <cstdint>
#include <tuple>

#include <glog/logging.h>

#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/vertexPairs.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshSelections.hpp"

namespace vorlune {

namespace {

using detail::VertexPairOfFace;

const size_t noFace = SIZE_MAX;

// The vertex pairs that exactly one face holds, in increasing order.
std::vector<std::pair<size_t, size_t>> openVertexPairs(const std::vector<std::vector<size_t>>& faces) {
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    std::vector<std::pair<size_t, size_t>> open;
    size_t begin = 0;
    while (begin < pairs.size()) {
        size_t end = begin + 1;
        while (end < pairs.size() && pairs[end].v0 == pairs[begin].v0 && pairs[end].v1 == pairs[begin].v1) ++end;
        if (end - begin == 1) open.emplace_back(pairs[begin].v0, pairs[begin].v1);
        begin = end;
    }
    return open;
}

bool isBoundaryFace(const Mesh& mesh, size_t face) {
    return mesh.neighboringFaces[face].size() < mesh.faces[face].size();
}

bool touchesAny(const std::vector<size_t>& face, const std::vector<std::pair<size_t, size_t>>& edges) {
    for (size_t v : face) {
        for (const auto& edge : edges) {
            if (v == edge.first || v == edge.second) return true;
        }
    }
    return false;
}

}  // namespace

void getFaceEdges(const std::vector<size_t>& face, std::vector<std::pair<size_t, size_t>>& edges) {
    std::vector<size_t> sorted(face);
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    edges.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = sorted[i], b = sorted[(i + 1) % n];
        edges[i] = std::make_pair(std::min(a, b), std::max(a, b));
    }
}

void getBoundaryWithVertex(Mesh& mesh, size_t vertexIndex, std::vector<std::pair<size_t, size_t>>& boundaryEdges) {
    boundaryEdges.clear();
    VORLUNE_CHECK_LT(vertexIndex, mesh.vertices.size()) << "(vertex index)";
    detail::checkFaceIndices(mesh.faces, mesh.vertices.size());
    detail::refreshVertex2faces(mesh);
    detail::refreshNeighboringFaces(mesh, false);
    const std::vector<std::pair<size_t, size_t>> open = openVertexPairs(mesh.faces);
    auto isOpen = [&](const std::pair<size_t, size_t>& edge) { return std::binary_search(open.begin(), open.end(), edge); };

    const std::vector<size_t>& facesOfVertex = mesh.vertex2faces[vertexIndex];
    if (facesOfVertex.empty()) {
        LOG(WARNING) << "getBoundaryWithVertex" << " vertex does not belong to any faces!";
        return;
    }
    size_t startFace = noFace;
    for (size_t f : facesOfVertex) {
        if (isBoundaryFace(mesh, f)) {
            startFace = f;
            break;
        }
        LOG(WARNING) << "getBoundaryWithVertex" << " face has too many neighbors, this vertex can't lie on boundary!";
    }
    if (startFace == noFace) {
        LOG(WARNING) << "getBoundaryWithVertex" << " could not find starting face!";
        return;
    }

    // A fan of N faces meets each face once per face: N^2 lines, built only when INFO is logged.
    const bool infoLogged = FLAGS_minloglevel <= google::GLOG_INFO;
    std::vector<uint8_t> visited(mesh.faces.size(), 0);
    size_t current = startFace, previous = noFace;
    std::vector<std::pair<size_t, size_t>> edges, currentOpenEdges;
    std::vector<size_t> candidates;
    while (true) {
        visited[current] = 1;
        getFaceEdges(mesh.faces[current], edges);
        currentOpenEdges.clear();
        for (const auto& edge : edges) {
            if (!isOpen(edge)) continue;
            boundaryEdges.push_back(edge);
            currentOpenEdges.push_back(edge);
        }
        candidates.clear();
        for (size_t v : mesh.faces[current]) {
            candidates.insert(candidates.end(), mesh.vertex2faces[v].begin(), mesh.vertex2faces[v].end());
        }
        size_t next = noFace;
        for (size_t candidate : candidates) {
            if (candidate == current || candidate == previous) continue;
            if (candidate != startFace && visited[candidate]) {
                LOG_IF(INFO, infoLogged) << "getBoundaryWithVertex" << " face " << candidate
                                         << " was visited before";
                continue;
            }
            if (touchesAny(mesh.faces[candidate], currentOpenEdges) && isBoundaryFace(mesh, candidate)) {
                next = candidate;
                break;
            }
        }
        if (next == noFace) {
            LOG(WARNING) << "getBoundaryWithVertex" << " could not find next face";
            return;
        }
        if (next == startFace) return;
        previous = current;
        current = next;
    }
}

void computeVerticesAdjacency(Mesh& mesh, std::vector<std::vector<size_t>>& adjacency) {
    detail::refreshVertex2faces(mesh);
    std::vector<std::vector<size_t>> result(mesh.vertices.size());
    auto addOnce = [](std::vector<size_t>& list, size_t v) {
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        for (size_t f : mesh.vertex2faces[i]) {
            const std::vector<size_t>& face = mesh.faces[f];
            const size_t n = face.size();
            const size_t k = static_cast<size_t>(std::find(face.begin(), face.end(), i) - face.begin());
            addOnce(result[i], face[(k + 1) % n]);
            addOnce(result[i], face[(k + n - 1) % n]);
        }
    }
    adjacency.swap(result);
}

void computeBoundaryVertices(const std::vector<std::vector<size_t>>& faces, std::vector<size_t>& boundaryVertices) {
    const std::vector<std::pair<size_t, size_t>> open = openVertexPairs(faces);
    std::vector<size_t> result(boundaryVertices);
    result.reserve(result.size() + 2 * open.size());
    for (const auto& edge : open) {
        result.push_back(edge.first);
        result.push_back(edge.second);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    boundaryVertices.swap(result);
}

}  // namespace vorlune
