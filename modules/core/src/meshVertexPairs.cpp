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
    std::vector<size_t> longFace;
    for (size_t f = 0; f < faces.size(); ++f) {
        const std::vector<size_t>& face = faces[f];
        // Triangles and small polygons are sorted on the stack; only long faces use the heap.
        size_t small[8];
        const size_t* sorted = small;
        if (face.size() <= 8) {
            for (size_t k = 0; k < face.size(); ++k) {
                size_t value = face[k], slot = k;
                for (; slot > 0 && small[slot - 1] > value; --slot) small[slot] = small[slot - 1];
                small[slot] = value;
            }
        } else {
            longFace.assign(face.begin(), face.end());
            std::sort(longFace.begin(), longFace.end());
            sorted = longFace.data();
        }
        for (size_t a = 0; a < face.size(); ++a) {
            for (size_t b = a + 1; b < face.size(); ++b) pairs.push_back({sorted[a], sorted[b], f});
        }
    }

    // Pairs are generated in face order, so one stable pass by v0 leaves each v0-bucket in face
    // order; the buckets are small (the vertex's corner pairs) and are finished by insertion on
    // (v1, face). Sparse or huge indices fall back to a comparison sort.
    auto before = [](const VertexPairOfFace& l, const VertexPairOfFace& r) {
        return std::tie(l.v0, l.v1, l.face) < std::tie(r.v0, r.v1, r.face);
    };
    const bool denseIndices = largestIndex < 4 * pairCount + 1024;
    if (denseIndices) {
        countingSortBy(pairs, largestIndex + 1, [](const VertexPairOfFace& p) { return p.v0; });
        size_t begin = 0;
        while (begin < pairs.size()) {
            size_t end = begin + 1;
            while (end < pairs.size() && pairs[end].v0 == pairs[begin].v0) ++end;
            if (end - begin > 32) {
                std::sort(pairs.begin() + begin, pairs.begin() + end, before);
            } else {
                for (size_t i = begin + 1; i < end; ++i) {
                    const VertexPairOfFace value = pairs[i];
                    size_t slot = i;
                    for (; slot > begin && before(value, pairs[slot - 1]); --slot) pairs[slot] = pairs[slot - 1];
                    pairs[slot] = value;
                }
            }
            begin = end;
        }
    } else {
        std::sort(pairs.begin(), pairs.end(), before);
    }
    return pairs;
}

}  // namespace detail
}  // namespace vorlune
