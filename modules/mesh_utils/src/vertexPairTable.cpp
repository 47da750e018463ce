#include "vertexPairTable.hpp"

#include <algorithm>

#include "../../core/src/meshVertexPairs.hpp"

namespace vorlune {
namespace detail {

VertexPairTable::VertexPairTable(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    const std::vector<VertexPairOfFace> pairs = sortedVertexPairs(faces);
    rowStart_.assign(vertexCount + 1, 0);
    faces_.reserve(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k == 0 || pairs[k].v0 != pairs[k - 1].v0 || pairs[k].v1 != pairs[k - 1].v1) {
            smaller_.push_back(pairs[k].v0);
            larger_.push_back(pairs[k].v1);
            faceStart_.push_back(k);
            ++rowStart_[pairs[k].v0 + 1];
        }
        faces_.push_back(pairs[k].face);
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
