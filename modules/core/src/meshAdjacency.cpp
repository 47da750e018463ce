#include <algorithm>
#include <array>
#include <iterator>

#include <glog/logging.h>

#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/vertexPairs.hpp"
#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

using detail::VertexPairOfFace;

// Calls visit(first, last) for each run of pairs with the same (v0, v1).
template <typename Visit>
void forEachVertexPair(const std::vector<VertexPairOfFace>& pairs, Visit visit) {
    size_t begin = 0;
    while (begin < pairs.size()) {
        size_t end = begin + 1;
        while (end < pairs.size() && pairs[end].v0 == pairs[begin].v0 && pairs[end].v1 == pairs[begin].v1) ++end;
        visit(begin, end);
        begin = end;
    }
}

// Two faces that share a vertex pair, with the pair.
struct NeighbourPair {
    size_t faceA;
    size_t faceB;
    size_t v0;
    size_t v1;
};

// Per face, its neighbours from the pair list (each pair adds B to A's list and A to B's), with
// every list allocated once at its final size.
std::vector<std::vector<size_t>> neighbourLists(const std::vector<NeighbourPair>& pairs, size_t faceCount) {
    std::vector<size_t> degree(faceCount, 0);
    for (const NeighbourPair& p : pairs) {
        ++degree[p.faceA];
        ++degree[p.faceB];
    }
    std::vector<std::vector<size_t>> lists(faceCount);
    for (size_t f = 0; f < faceCount; ++f) lists[f].reserve(degree[f]);
    for (const NeighbourPair& p : pairs) {
        lists[p.faceA].push_back(p.faceB);
        lists[p.faceB].push_back(p.faceA);
    }
    return lists;
}

// Orders the pairs by (faceA, faceB), keeping the generation order among equal keys, and keeps
// for each face pair the vertex pair generated last.
std::map<std::pair<size_t, size_t>, std::pair<size_t, size_t>> edgeMapOf(std::vector<NeighbourPair>& pairs,
                                                                          size_t faceCount) {
    // One stable pass by faceA, then each (small) bucket by faceB with insertion, stable too.
    detail::countingSortBy(pairs, faceCount, [](const NeighbourPair& p) { return p.faceA; });
    size_t begin = 0;
    while (begin < pairs.size()) {
        size_t end = begin + 1;
        while (end < pairs.size() && pairs[end].faceA == pairs[begin].faceA) ++end;
        if (end - begin > 32) {
            std::stable_sort(pairs.begin() + begin, pairs.begin() + end,
                             [](const NeighbourPair& l, const NeighbourPair& r) { return l.faceB < r.faceB; });
        } else {
            for (size_t i = begin + 1; i < end; ++i) {
                const NeighbourPair value = pairs[i];
                size_t slot = i;
                for (; slot > begin && value.faceB < pairs[slot - 1].faceB; --slot) pairs[slot] = pairs[slot - 1];
                pairs[slot] = value;
            }
        }
        begin = end;
    }
    std::map<std::pair<size_t, size_t>, std::pair<size_t, size_t>> edges;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const bool lastOfItsKey = i + 1 == pairs.size() || pairs[i + 1].faceA != pairs[i].faceA ||
                                  pairs[i + 1].faceB != pairs[i].faceB;
        if (lastOfItsKey) {
            edges.emplace_hint(edges.end(), std::make_pair(pairs[i].faceA, pairs[i].faceB),
                               std::make_pair(pairs[i].v0, pairs[i].v1));
        }
    }
    return edges;
}

// How many pairs of faces share a vertex pair. A face list whose neighbour pairs grow
// quadratically (thousands of faces on one vertex pair) would exhaust memory long before the
// caches were filled; such input is refused instead.
size_t checkedNeighbourPairCount(const std::vector<VertexPairOfFace>& pairs) {
    unsigned __int128 neighbourPairs = 0;
    forEachVertexPair(pairs, [&](size_t begin, size_t end) {
        const unsigned __int128 k = end - begin;
        neighbourPairs += k * (k - 1) / 2;
    });
    const unsigned __int128 bound = static_cast<unsigned __int128>(pairs.size()) * 64 + (1u << 24);
    VORLUNE_CHECK(neighbourPairs <= bound) << "(" << static_cast<double>(neighbourPairs)
                                           << " pairs of faces share one of " << pairs.size()
                                           << " vertex pairs: too many faces on one edge)";
    return static_cast<size_t>(neighbourPairs);
}

// The pairs of faces that share each vertex pair (all pairs of the faces on it, in face order;
// `neighbourPairCount` of them, from checkedNeighbourPairCount) and whether every vertex pair lies
// on two faces or more; with `verbose` logs the vertex pairs of more than two faces.
std::vector<NeighbourPair> neighbourPairsOf(const std::vector<VertexPairOfFace>& pairs, size_t neighbourPairCount,
                                            bool verbose, bool& watertight) {
    watertight = true;
    std::vector<NeighbourPair> neighbours;
    neighbours.reserve(neighbourPairCount);
    forEachVertexPair(pairs, [&](size_t begin, size_t end) {
        const size_t count = end - begin;
        if (count < 2) {
            watertight = false;
            return;
        }
        if (count > 2 && verbose) LOG(INFO) << "WARNING! Edge with " << count << " faces" << std::endl;
        // The faces of one vertex pair are already in increasing order.
        for (size_t p = begin; p < end; ++p) {
            for (size_t q = p + 1; q < end; ++q)
                neighbours.push_back({pairs[p].face, pairs[q].face, pairs[p].v0, pairs[p].v1});
        }
    });
    return neighbours;
}

std::vector<std::vector<size_t>> sortedNeighbourLists(const std::vector<NeighbourPair>& neighbours, size_t faceCount) {
    std::vector<std::vector<size_t>> lists = neighbourLists(neighbours, faceCount);
    for (std::vector<size_t>& list : lists) std::sort(list.begin(), list.end());
    return lists;
}

}  // namespace

std::vector<std::vector<size_t>> detail::neighbourListsOf(const std::vector<std::vector<size_t>>& faces) {
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    bool watertight = true;
    return sortedNeighbourLists(neighbourPairsOf(pairs, checkedNeighbourPairCount(pairs), false, watertight),
                                faces.size());
}

void Mesh::fillVertex2faces() {
    detail::checkFaceIndices(faces, vertices.size());
    std::vector<size_t> uses(vertices.size(), 0);
    for (const std::vector<size_t>& face : faces) {
        for (size_t index : face) ++uses[index];
    }
    std::vector<std::vector<size_t>> lists(vertices.size());
    for (size_t v = 0; v < lists.size(); ++v) lists[v].reserve(uses[v]);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (size_t index : faces[f]) lists[index].push_back(f);
    }
    vertex2faces.swap(lists);
}

void computeEdgeToFacesMap(const std::vector<std::vector<size_t>>& faces, EdgeToFacesMap& edges) {
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    // Keys arrive in map order, so each insertion is hinted at the position after the last one.
    auto hint = edges.begin();
    forEachVertexPair(pairs, [&](size_t begin, size_t end) {
        auto it = edges.try_emplace(hint, std::make_pair(pairs[begin].v0, pairs[begin].v1));
        std::vector<size_t>& list = it->second;
        list.reserve(list.size() + (end - begin));
        for (size_t i = begin; i < end; ++i) list.push_back(pairs[i].face);
        hint = std::next(it);
    });
}

bool isMeshWatertight(const std::vector<std::vector<size_t>>& faces) {
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    bool watertight = true;
    forEachVertexPair(pairs, [&](size_t begin, size_t end) {
        if (end - begin < 2) watertight = false;
    });
    return watertight;
}

void Mesh::findEdgesFast(bool verbose) {
    detail::checkFaceIndices(faces, vertices.size());
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);

    const size_t neighbourPairCount = checkedNeighbourPairCount(pairs);

    // Every refusal has happened: the old caches go now, so their memory serves the new ones
    // instead of both being held at once.
    std::vector<std::vector<size_t>>().swap(neighboringFaces);
    edges.clear();

    if (verbose) LOG(INFO) << "Checking mesh watertightness...";
    bool watertight = true;
    std::vector<NeighbourPair> neighbours = neighbourPairsOf(pairs, neighbourPairCount, verbose, watertight);
    if (verbose) {
        if (watertight)
            LOG(INFO) << "Mesh is watertight!";
        else
            LOG(WARNING) << "WARNING!!! This mesh is not watertight!";
    }

    std::vector<std::vector<size_t>> lists = sortedNeighbourLists(neighbours, faces.size());
    auto faceEdges = edgeMapOf(neighbours, faces.size());

    neighboringFaces.swap(lists);
    edges.swap(faceEdges);
    isWatertight = watertight;
}

void Mesh::findEdges() {
    const size_t triangleVerticesCount = 3;
    for (size_t f = 0; f < faces.size(); ++f)
        VORLUNE_CHECK_EQ(faces[f].size(), triangleVerticesCount) << "(face " << f << ")";
    detail::checkFaceIndices(faces, vertices.size());

    // Faces that share two vertices share a vertex pair, so the sorted pairs name every candidate;
    // each candidate then gets the exact test of the quadratic pairwise comparison.
    std::vector<std::array<size_t, 3>> sortedFaces(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) sortedFaces[f] = detail::sortedTriangle(faces[f]);
    const std::vector<VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    std::vector<NeighbourPair> candidates;
    candidates.reserve(checkedNeighbourPairCount(pairs));
    forEachVertexPair(pairs, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            for (size_t q = p + 1; q < end; ++q) {
                if (pairs[p].face != pairs[q].face) candidates.push_back({pairs[p].face, pairs[q].face, 0, 0});
            }
        }
    });
    detail::countingSortBy(candidates, faces.size(), [](const NeighbourPair& p) { return p.faceB; });
    detail::countingSortBy(candidates, faces.size(), [](const NeighbourPair& p) { return p.faceA; });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const NeighbourPair& l, const NeighbourPair& r) {
                                     return l.faceA == r.faceA && l.faceB == r.faceB;
                                 }),
                     candidates.end());

    std::vector<NeighbourPair> accepted;
    std::array<size_t, 3> common;
    for (const NeighbourPair& c : candidates) {
        if (detail::trianglesShareAnEdge(sortedFaces[c.faceA], sortedFaces[c.faceB], common))
            accepted.push_back({c.faceA, c.faceB, common[0], common[1]});
    }

    // Pairs in (A, B) order fill every list in increasing order.
    std::vector<std::vector<size_t>> lists = neighbourLists(accepted, faces.size());
    std::map<std::pair<size_t, size_t>, std::pair<size_t, size_t>> faceEdges;
    for (const NeighbourPair& p : accepted)
        faceEdges.emplace_hint(faceEdges.end(), std::make_pair(p.faceA, p.faceB), std::make_pair(p.v0, p.v1));

    neighboringFaces.swap(lists);
    edges.swap(faceEdges);
}

}  // namespace vorlune
