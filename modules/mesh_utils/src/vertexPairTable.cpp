#include "vertexPairTable.hpp"

#include <algorithm>

#include "ondrel/core/vertexPairs.hpp"

namespace vorlune {
namespace detail {

// The core's sorted pair array already has the table's order; the table only indexes it by
// smaller vertex and by distinct pair.
VertexPairTable::VertexPairTable(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    const std::vector<VertexPairOfFace> pairs = sortedVertexPairs(faces);
    rowStart_.assign(vertexCount + 1, 0);
    faces_.resize(pairs.size());
    // Room for one key per pair: pages never written are never touched.
    smaller_.reserve(pairs.size());
    larger_.reserve(pairs.size());
    faceStart_.reserve(pairs.size() + 1);
    for (size_t p = 0; p < pairs.size(); ++p) {
        const VertexPairOfFace& pair = pairs[p];
        if (p == 0 || pair.v0 != pairs[p - 1].v0 || pair.v1 != pairs[p - 1].v1) {
            smaller_.push_back(pair.v0);
            larger_.push_back(pair.v1);
            faceStart_.push_back(p);
            ++rowStart_[pair.v0 + 1];
        }
        faces_[p] = pair.face;
    }
    faceStart_.push_back(faces_.size());
    for (size_t v = 0; v < vertexCount; ++v) rowStart_[v + 1] += rowStart_[v];
}

size_t VertexPairTable::find(size_t a, size_t b) const {
    const auto first = larger_.begin() + static_cast<std::ptrdiff_t>(rowStart_[a]);
    const auto last = larger_.begin() + static_cast<std::ptrdiff_t>(rowStart_[a + 1]);
    const auto it = std::lower_bound(first, last, b);
    return it != last && *it == b ? static_cast<size_t>(it - larger_.begin()) : none;
}

}  // namespace detail
}  // namespace vorlune
