#pragma once

#include <cstddef>
#include <vector>

// The vertex pairs of a face list as one flat array sorted by (v0, v1, face): the shared back end
// of the edge map, the watertightness test and the neighbourhood caches. Building it costs
// O(P) with a counting sort when the vertex indices are dense, O(P log P) otherwise, for P pairs,
// and never allocates per pair.

namespace vorlune {
namespace detail {

struct VertexPairOfFace {
    size_t v0;  // smaller vertex index
    size_t v1;  // larger (or equal) vertex index
    size_t face;
};

// Every pair of positions a < b of each face's sorted indices, ordered by (v0, v1, face).
// Throws std::length_error when the pair count does not fit in memory's address range.
std::vector<VertexPairOfFace> sortedVertexPairs(const std::vector<std::vector<size_t>>& faces);

// Stable counting sort of `items` by key(item) in [0, keyCount).
template <typename T, typename KeyOf>
void countingSortBy(std::vector<T>& items, size_t keyCount, KeyOf keyOf) {
    std::vector<size_t> starts(keyCount + 1, 0);
    for (const T& item : items) ++starts[keyOf(item) + 1];
    for (size_t k = 0; k < keyCount; ++k) starts[k + 1] += starts[k];
    std::vector<T> sorted(items.size());
    for (const T& item : items) sorted[starts[keyOf(item)]++] = item;
    items.swap(sorted);
}

}  // namespace detail
}  // namespace vorlune
