#include <algorithm>
#include <cstdint>
#include <tuple>

#include <glog/logging.h>

#include "faceMembership.hpp"
#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/vertexPairs.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshSelections.hpp"

namespace vorlune {

namespace {

using detail::VertexPairOfFace;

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

namespace {

using Edge = std::pair<size_t, size_t>;

const size_t noFace = SIZE_MAX;

// Raised inside the walk when a cache entry it reads contradicts the faces.
struct StaleCache {};

// The walk reads only the faces it meets and the lists of their vertices, checking each entry as
// it reads it, so that a call costs its border and not the mesh.
class BoundaryWalk {
public:
    explicit BoundaryWalk(const Mesh& mesh) : mesh_(mesh), faceCount_(mesh.faces.size()) {}

    const std::vector<size_t>& face(size_t f) const {
        if (f >= faceCount_) throw StaleCache{};
        return mesh_.faces[f];
    }

    // A vertex index past the vertices is a fault of the faces, which the rebuild reports.
    const std::vector<size_t>& facesOf(size_t v) const {
        if (v >= mesh_.vertex2faces.size()) throw StaleCache{};
        return mesh_.vertex2faces[v];
    }

    // `neighboringFaces` has one list per face (the caller saw to it); f is checked by face(f) first.
    bool isBoundaryFace(size_t f) const {
        const size_t corners = face(f).size();
        return mesh_.neighboringFaces[f].size() < corners;
    }

    // True when exactly one face holds the vertex pair, counting every pair of a face's indices as
    // computeEdgeToFacesMap does (a face listing a vertex twice holds its pairs twice).
    bool isOpen(const Edge& edge) const {
        // The faces of either end hold every face of the pair: the shorter list is read (the hub of
        // a fan lists every face of the fan).
        const bool fromFirst = facesOf(edge.first).size() <= facesOf(edge.second).size();
        const size_t end = fromFirst ? edge.first : edge.second, other = fromFirst ? edge.second : edge.first;
        size_t holders = 0, previous = noFace;
        for (size_t f : facesOf(end)) {
            if (f == previous) continue;  // a face listing the vertex twice is listed twice
            previous = f;
            size_t ofEnd = 0, ofOther = 0;
            for (size_t v : face(f)) {
                ofEnd += v == end;
                ofOther += v == other;
            }
            if (ofEnd == 0) throw StaleCache{};
            holders += end == other ? ofEnd * (ofEnd - 1) / 2 : ofEnd * ofOther;
            if (holders > 1) return false;
        }
        return holders == 1;
    }

    // Appends the open edges of the walk from a boundary face of `vertexIndex`; see the header.
    void run(size_t vertexIndex, std::vector<Edge>& boundaryEdges) const {
        const std::vector<size_t>& facesOfVertex = facesOf(vertexIndex);
        if (facesOfVertex.empty()) {
            LOG(WARNING) << "getBoundaryWithVertex" << " vertex does not belong to any faces!";
            return;
        }
        size_t startFace = noFace;
        for (size_t f : facesOfVertex) {
            if (isBoundaryFace(f)) {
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
        detail::FaceMembership visited(faceCount_);
        size_t current = startFace, previous = noFace;
        std::vector<Edge> edges, currentOpenEdges;
        std::vector<size_t> candidates;
        while (true) {
            visited.insert(current);
            getFaceEdges(face(current), edges);
            currentOpenEdges.clear();
            for (const Edge& edge : edges) {
                if (!isOpen(edge)) continue;
                boundaryEdges.push_back(edge);
                currentOpenEdges.push_back(edge);
            }
            candidates.clear();
            for (size_t v : face(current)) {
                const std::vector<size_t>& around = facesOf(v);
                candidates.insert(candidates.end(), around.begin(), around.end());
            }
            size_t next = noFace;
            for (size_t candidate : candidates) {
                if (candidate >= faceCount_) throw StaleCache{};
                if (candidate == current || candidate == previous) continue;
                if (candidate != startFace && visited.contains(candidate)) {
                    LOG_IF(INFO, infoLogged) << "getBoundaryWithVertex" << " face " << candidate
                                             << " was visited before";
                    continue;
                }
                if (touchesAny(face(candidate), currentOpenEdges) && isBoundaryFace(candidate)) {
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

private:
    const Mesh& mesh_;
    const size_t faceCount_;
};

}  // namespace

void getBoundaryWithVertex(Mesh& mesh, size_t vertexIndex, std::vector<std::pair<size_t, size_t>>& boundaryEdges) {
    boundaryEdges.clear();
    VORLUNE_CHECK_LT(vertexIndex, mesh.vertices.size()) << "(vertex index)";
    // Checking the caches whole would cost the mesh on every call: a cache of the right length is
    // trusted, and only an entry the walk reads that contradicts the faces has both rebuilt.
    if (mesh.vertex2faces.size() != mesh.vertices.size()) mesh.fillVertex2faces();
    if (mesh.neighboringFaces.size() != mesh.faces.size()) mesh.findEdgesFast(false);
    try {
        BoundaryWalk(mesh).run(vertexIndex, boundaryEdges);
        return;
    } catch (const StaleCache&) {
        boundaryEdges.clear();
    }
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    try {
        BoundaryWalk(mesh).run(vertexIndex, boundaryEdges);
    } catch (const StaleCache&) {
        VORLUNE_CHECK(false) << "(the rebuilt caches contradict the faces)";
    }
}

void computeVerticesAdjacency(Mesh& mesh, std::vector<std::vector<size_t>>& adjacency) {
    // Telling a stale cache from a fresh one costs as much as building it, and this is linear in
    // the mesh anyway: it is rebuilt, so the adjacency always describes the faces.
    mesh.fillVertex2faces();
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
