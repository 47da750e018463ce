#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "exactKeyTable.hpp"

namespace vorlune::detail {

template <typename T>
uint64_t coordinateKey(T value) {
    const double folded = value == T(0) ? 0.0 : static_cast<double>(value);
    uint64_t bits;
    std::memcpy(&bits, &folded, sizeof bits);
    return bits;
}

// Re-points the corners of `faces` for a split of vertices along texture seams and returns, per
// input vertex, how many copies it needs (its distinct coordinates beyond the first). Copy k of
// vertex e gets the index vertexCount + (copies of the vertices before e) + k - 1.
//
// `coordinate(face, corner)` gives the (u, v) of a corner. Each vertex numbers its distinct
// coordinates in order of first appearance, faces and corners walked in order; ordinal 0 stays on
// the vertex, ordinal k > 0 goes to its k-th copy. A NaN coordinate equals nothing: it takes an
// ordinal of its own but its corner stays on the original vertex.
//
// Nearly every vertex has one or two coordinates, so the first two are kept beside the vertex and
// settle a corner with a compare; only a corner with a third or later coordinate goes through a
// table (sized for those corners alone). A second walk over the corners, once the copy indices are
// known, re-points the corners of split vertices: no per-corner array is built.
template <typename T, typename CoordinateOf>
std::vector<uint32_t> splitSeamCorners(std::vector<std::vector<size_t>>& faces, size_t vertexCount,
                                       CoordinateOf coordinate) {
    struct Coordinate {
        T u, v;
        bool operator==(const Coordinate& o) const { return u == o.u && v == o.v; }
    };
    struct Pending {
        size_t face, corner;
    };
    auto at = [&](size_t face, size_t corner) {
        const std::pair<T, T> uv = coordinate(face, corner);
        return Coordinate{uv.first, uv.second};
    };
    // Written before read: ordinalsUsed[e] >= 1 guards first[e], >= 2 guards second[e].
    std::vector<uint32_t> ordinalsUsed(vertexCount, 0);
    std::unique_ptr<Coordinate[]> first(new Coordinate[vertexCount]);
    std::unique_ptr<Coordinate[]> second(new Coordinate[vertexCount]);
    std::vector<Pending> later;  // corners needing ordinal 2 or more (or NaN once two are used)
    for (size_t f = 0; f < faces.size(); ++f) {
        const std::vector<size_t>& face = faces[f];
        for (size_t k = 0; k < face.size(); ++k) {
            const size_t vertex = face[k];
            const Coordinate uv = at(f, k);
            uint32_t& used = ordinalsUsed[vertex];
            if (used == 0) {
                first[vertex] = uv;
                used = 1;
            } else if (uv == first[vertex]) {
            } else if (used == 1) {
                second[vertex] = uv;
                used = 2;
            } else if (!(uv == second[vertex])) {
                later.push_back({f, k});
            }
        }
    }

    struct CornerKey {
        uint64_t vertex, u, v;
        bool operator==(const CornerKey& o) const { return vertex == o.vertex && u == o.u && v == o.v; }
    };
    ExactKeyTable table(later.size());
    std::vector<CornerKey> groups;
    std::vector<uint32_t> ordinalOfGroup;
    std::vector<uint32_t> ordinalOfLater;  // for the corners of `later` that are numbers, in order
    for (const Pending& p : later) {
        const size_t vertex = faces[p.face][p.corner];
        const Coordinate uv = at(p.face, p.corner);
        if (std::isnan(uv.u) || std::isnan(uv.v)) {
            ++ordinalsUsed[vertex];
            continue;
        }
        const CornerKey key{vertex, coordinateKey(uv.u), coordinateKey(uv.v)};
        const auto found = table.findOrInsert(mixKeyWords(key.vertex, key.u, key.v),
                                              static_cast<uint32_t>(groups.size()),
                                              [&](uint32_t group) { return groups[group] == key; });
        if (found.second) {
            groups.push_back(key);
            ordinalOfGroup.push_back(ordinalsUsed[vertex]++);
        }
        ordinalOfLater.push_back(ordinalOfGroup[found.first]);
    }

    std::vector<uint32_t> extraCopies(vertexCount);
    std::vector<size_t> firstCopy(vertexCount);
    size_t next = vertexCount;
    for (size_t e = 0; e < vertexCount; ++e) {
        extraCopies[e] = ordinalsUsed[e] ? ordinalsUsed[e] - 1 : 0;
        firstCopy[e] = next;
        next += extraCopies[e];
    }

    // The same classification as the first walk: NaN stays, the first coordinate stays, the
    // second goes to copy 1, anything else is the next numbered corner of `later`.
    size_t laterNumber = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        std::vector<size_t>& face = faces[f];
        for (size_t k = 0; k < face.size(); ++k) {
            const size_t vertex = face[k];
            if (extraCopies[vertex] == 0) continue;
            const Coordinate uv = at(f, k);
            if (std::isnan(uv.u) || std::isnan(uv.v) || uv == first[vertex]) continue;
            const uint32_t ordinal = uv == second[vertex] ? 1 : ordinalOfLater[laterNumber++];
            face[k] = firstCopy[vertex] + ordinal - 1;
        }
    }
    return extraCopies;
}

}  // namespace vorlune::detail
