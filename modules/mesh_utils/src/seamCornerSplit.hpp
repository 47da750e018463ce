#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exactKeyTable.hpp"

namespace vorlune::detail {

// Where every corner goes when vertices are split along texture seams.
struct SeamSplitPlan {
    std::vector<size_t> extraCopies;    // per input vertex: distinct coordinates beyond the first
    std::vector<size_t> cornerTargets;  // per corner, faces and corners in order: the new index
};

template <typename T>
uint64_t coordinateKey(T value) {
    const double folded = value == T(0) ? 0.0 : static_cast<double>(value);
    uint64_t bits;
    std::memcpy(&bits, &folded, sizeof bits);
    return bits;
}

// `coordinate(corner)` gives the (u, v) of a corner counted across all faces in order. Corners
// are visited in order and each distinct (vertex, u, v) gets the next ordinal of its vertex, so
// distinct coordinates are numbered in order of first appearance. A NaN coordinate equals nothing:
// it takes an ordinal of its own but its corner stays on the original vertex.
template <typename T, typename CoordinateOf>
SeamSplitPlan planSeamSplit(const std::vector<std::vector<size_t>>& faces, size_t vertexCount,
                            CoordinateOf coordinate) {
    struct CornerKey {
        uint64_t vertex, u, v;
        bool operator==(const CornerKey& o) const { return vertex == o.vertex && u == o.u && v == o.v; }
    };
    size_t cornerCount = 0;
    for (const auto& face : faces) cornerCount += face.size();

    SeamSplitPlan plan;
    plan.extraCopies.assign(vertexCount, 0);
    plan.cornerTargets.assign(cornerCount, 0);
    std::vector<uint32_t> ordinalOfCorner(cornerCount, 0);
    std::vector<uint32_t> ordinalsUsed(vertexCount, 0);
    ExactKeyTable table(cornerCount);
    std::vector<CornerKey> groups;
    std::vector<uint32_t> ordinalOfGroup;
    size_t corner = 0;
    for (const auto& face : faces)
        for (size_t vertex : face) {
            const auto uv = coordinate(corner);
            if (std::isnan(uv.first) || std::isnan(uv.second)) {
                ++ordinalsUsed[vertex];
                ordinalOfCorner[corner++] = 0;
                continue;
            }
            const CornerKey key{vertex, coordinateKey(uv.first), coordinateKey(uv.second)};
            const auto found = table.findOrInsert(mixKeyWords(key.vertex, key.u, key.v),
                                                  static_cast<uint32_t>(groups.size()),
                                                  [&](uint32_t group) { return groups[group] == key; });
            if (found.second) {
                groups.push_back(key);
                ordinalOfGroup.push_back(ordinalsUsed[vertex]++);
            }
            ordinalOfCorner[corner++] = ordinalOfGroup[found.first];
        }
    for (size_t e = 0; e < vertexCount; ++e) plan.extraCopies[e] = ordinalsUsed[e] ? ordinalsUsed[e] - 1 : 0;

    std::vector<size_t> firstCopy(vertexCount);
    size_t next = vertexCount;
    for (size_t e = 0; e < vertexCount; ++e) {
        firstCopy[e] = next;
        next += plan.extraCopies[e];
    }
    corner = 0;
    for (const auto& face : faces)
        for (size_t vertex : face) {
            const size_t ordinal = ordinalOfCorner[corner];
            plan.cornerTargets[corner++] = ordinal == 0 ? vertex : firstCopy[vertex] + ordinal - 1;
        }
    return plan;
}

}  // namespace vorlune::detail
