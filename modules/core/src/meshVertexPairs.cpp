#include "meshVertexPairs.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace vorlune {
namespace detail {

std::vector<VertexPairOfFace> sortedVertexPairs(const std::vector<std::vector<size_t>>& faces) {
    // Count first so the array is allocated once (and a face list whose pair count cannot exist
    // fails here, before any work).
    unsigned __int128 pairTotal = 0;
    size_t largestIndex = 0;
    const size_t limit = std::numeric_limits<size_t>::max() / sizeof(VertexPairOfFace);
    for (const std::vector<size_t>& face : faces) {
        const unsigned __int128 n = face.size();
        if (n > 1) pairTotal += n * (n - 1) / 2;
        if (pairTotal > limit) throw std::length_error("vertex pairs of the faces exceed the addressable size");
        for (size_t index : face) largestIndex = std::max(largestIndex, index);
    }
    const size_t pairCount = static_cast<size_t>(pairTotal);

    std::vector<VertexPairOfFace> pairs;
    pairs.reserve(pairCount);
    std::vector<size_t> sortedFace;
    for (size_t f = 0; f < faces.size(); ++f) {
        sortedFace.assign(faces[f].begin(), faces[f].end());
        std::sort(sortedFace.begin(), sortedFace.end());
        for (size_t a = 0; a < sortedFace.size(); ++a) {
            for (size_t b = a + 1; b < sortedFace.size(); ++b) pairs.push_back({sortedFace[a], sortedFace[b], f});
        }
    }

    // Pairs are generated in face order, so two stable passes (by v1, then by v0) leave them in
    // (v0, v1, face) order. Sparse or huge indices fall back to a comparison sort.
    const bool denseIndices = largestIndex < 4 * pairCount + 1024;
    if (denseIndices) {
        const size_t keyCount = largestIndex + 1;
        countingSortBy(pairs, keyCount, [](const VertexPairOfFace& p) { return p.v1; });
        countingSortBy(pairs, keyCount, [](const VertexPairOfFace& p) { return p.v0; });
    } else {
        std::sort(pairs.begin(), pairs.end(), [](const VertexPairOfFace& l, const VertexPairOfFace& r) {
            return std::tie(l.v0, l.v1, l.face) < std::tie(r.v0, r.v1, r.face);
        });
    }
    return pairs;
}

}  // namespace detail
}  // namespace vorlune
