#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// `coordinate(corner)` gives the (u, v) of a corner counted across all faces in order.
// Sorting the corners by (vertex, coordinate) groups equal coordinates in O(C log C); a NaN
// coordinate is a group of its own, as it equals nothing.
template <typename T, typename CoordinateOf>
SeamSplitPlan planSeamSplit(const std::vector<std::vector<size_t>>& faces, size_t vertexCount,
                            CoordinateOf coordinate) {
    struct CornerRecord {
        size_t vertex;
        uint64_t nanRank;  // 0 for a number; corner + 1 for NaN, so NaNs never group
        uint64_t u, v;
        size_t corner;
    };
    std::vector<CornerRecord> records;
    size_t cornerCount = 0;
    for (const auto& face : faces) cornerCount += face.size();
    records.reserve(cornerCount);
    size_t corner = 0;
    for (const auto& face : faces)
        for (size_t vertex : face) {
            const auto uv = coordinate(corner);
            const bool isNan = std::isnan(uv.first) || std::isnan(uv.second);
            records.push_back({vertex, isNan ? corner + 1 : 0, isNan ? 0 : coordinateKey(uv.first),
                               isNan ? 0 : coordinateKey(uv.second), corner});
            ++corner;
        }
    std::sort(records.begin(), records.end(), [](const CornerRecord& a, const CornerRecord& b) {
        if (a.vertex != b.vertex) return a.vertex < b.vertex;
        if (a.nanRank != b.nanRank) return a.nanRank < b.nanRank;
        if (a.u != b.u) return a.u < b.u;
        if (a.v != b.v) return a.v < b.v;
        return a.corner < b.corner;
    });

    SeamSplitPlan plan;
    plan.extraCopies.assign(vertexCount, 0);
    plan.cornerTargets.assign(cornerCount, 0);
    std::vector<size_t> ordinalOfCorner(cornerCount, 0);
    struct Group {
        size_t firstCorner, begin, end;
    };
    std::vector<Group> groups;
    for (size_t begin = 0; begin < records.size();) {
        const size_t vertex = records[begin].vertex;
        groups.clear();
        size_t i = begin;
        while (i < records.size() && records[i].vertex == vertex) {
            size_t j = i + 1;
            while (j < records.size() && records[j].vertex == vertex && records[j].nanRank == records[i].nanRank &&
                   records[j].u == records[i].u && records[j].v == records[i].v)
                ++j;
            groups.push_back({records[i].corner, i, j});
            i = j;
        }
        // Distinct coordinates are numbered in order of first appearance.
        std::sort(groups.begin(), groups.end(),
                  [](const Group& a, const Group& b) { return a.firstCorner < b.firstCorner; });
        for (size_t ordinal = 0; ordinal < groups.size(); ++ordinal)
            for (size_t k = groups[ordinal].begin; k < groups[ordinal].end; ++k)
                ordinalOfCorner[records[k].corner] = records[k].nanRank ? 0 : ordinal;  // NaN corners stay
        plan.extraCopies[vertex] = groups.size() - 1;
        begin = i;
    }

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
