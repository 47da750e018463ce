#include "ondrel/core/vertexPairs.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace vorlune {
namespace detail {

namespace {

// A face's indices in increasing order: triangles and small polygons on the stack, long faces in
// `longFace`.
class SortedFace {
public:
    const size_t* sort(const std::vector<size_t>& face) {
        if (face.size() > 8) {
            longFace_.assign(face.begin(), face.end());
            std::sort(longFace_.begin(), longFace_.end());
            return longFace_.data();
        }
        for (size_t k = 0; k < face.size(); ++k) {
            size_t value = face[k], slot = k;
            for (; slot > 0 && small_[slot - 1] > value; --slot) small_[slot] = small_[slot - 1];
            small_[slot] = value;
        }
        return small_;
    }

private:
    size_t small_[8];
    std::vector<size_t> longFace_;
};

bool pairBefore(const VertexPairOfFace& l, const VertexPairOfFace& r) {
    return std::tie(l.v0, l.v1, l.face) < std::tie(r.v0, r.v1, r.face);
}

// Orders one run of equal v0, already in face order, by (v1, face): runs are the corner pairs of
// one vertex, so mostly short.
void sortRun(VertexPairOfFace* begin, VertexPairOfFace* end) {
    if (end - begin < 2) return;  // also an empty run of an empty array, whose pointers are null
    if (end - begin > 32) {
        std::sort(begin, end, pairBefore);
        return;
    }
    for (VertexPairOfFace* i = begin + 1; i < end; ++i) {
        const VertexPairOfFace value = *i;
        VertexPairOfFace* slot = i;
        for (; slot > begin && pairBefore(value, slot[-1]); --slot) *slot = slot[-1];
        *slot = value;
    }
}

}  // namespace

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
    SortedFace sorted;

    // Sparse or huge indices: a comparison sort of the pairs as generated.
    if (largestIndex >= 4 * pairCount + 1024) {
        std::vector<VertexPairOfFace> pairs;
        pairs.reserve(pairCount);
        for (size_t f = 0; f < faces.size(); ++f) {
            const size_t* s = sorted.sort(faces[f]);
            for (size_t a = 0; a < faces[f].size(); ++a)
                for (size_t b = a + 1; b < faces[f].size(); ++b) pairs.push_back({s[a], s[b], f});
        }
        std::sort(pairs.begin(), pairs.end(), pairBefore);
        return pairs;
    }

    // Dense indices: each pair is written once, straight into its v0 run (a counting sort
    // without a second copy of the array). Pairs come in face order, so each run starts in face
    // order and is finished on (v1, face).
    std::vector<size_t> runEnds(largestIndex + 2, 0);
    for (const std::vector<size_t>& face : faces) {
        const size_t* s = sorted.sort(face);
        for (size_t a = 0; a + 1 < face.size(); ++a) runEnds[s[a] + 1] += face.size() - 1 - a;
    }
    for (size_t v = 0; v <= largestIndex; ++v) runEnds[v + 1] += runEnds[v];
    // runEnds[v] starts as the start of v's run and is its write cursor, so it ends as the end.
    std::vector<VertexPairOfFace> pairs(pairCount);
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t* s = sorted.sort(faces[f]);
        for (size_t a = 0; a < faces[f].size(); ++a)
            for (size_t b = a + 1; b < faces[f].size(); ++b) pairs[runEnds[s[a]]++] = {s[a], s[b], f};
    }
    for (size_t v = 0, start = 0; v <= largestIndex; start = runEnds[v++])
        sortRun(pairs.data() + start, pairs.data() + runEnds[v]);
    return pairs;
}

}  // namespace detail
}  // namespace vorlune
