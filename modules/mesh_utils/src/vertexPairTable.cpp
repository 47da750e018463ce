#include "vertexPairTable.hpp"

#include <algorithm>


namespace vorlune {
namespace detail {

// A counting sort by the smaller vertex keeps each row's pairs in face order; sorting a row by
// its larger vertex then leaves each pair's faces ascending. Rows are short, so this stays near
// linear and touches memory in order, where one sort of all pairs would not.
VertexPairTable::VertexPairTable(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    std::vector<size_t> pairStart(vertexCount + 1, 0);
    for (const auto& face : faces)
        for (size_t i = 0; i < face.size(); ++i)
            for (size_t j = i + 1; j < face.size(); ++j) ++pairStart[std::min(face[i], face[j]) + 1];
    for (size_t v = 0; v < vertexCount; ++v) pairStart[v + 1] += pairStart[v];

    std::vector<std::pair<size_t, size_t>> row(pairStart[vertexCount]);  // (larger, face)
    {
        std::vector<size_t> next(pairStart.begin(), pairStart.end() - 1);
        for (size_t f = 0; f < faces.size(); ++f) {
            const std::vector<size_t>& face = faces[f];
            for (size_t i = 0; i < face.size(); ++i)
                for (size_t j = i + 1; j < face.size(); ++j)
                    row[next[std::min(face[i], face[j])]++] = {std::max(face[i], face[j]), f};
        }
    }

    rowStart_.assign(vertexCount + 1, 0);
    faces_.resize(row.size());
    // Room for one key per pair: pages never written are never touched.
    smaller_.reserve(row.size());
    larger_.reserve(row.size());
    faceStart_.reserve(row.size() + 1);
    for (size_t a = 0; a < vertexCount; ++a) {
        const auto first = row.begin() + static_cast<std::ptrdiff_t>(pairStart[a]);
        const auto last = row.begin() + static_cast<std::ptrdiff_t>(pairStart[a + 1]);
        std::sort(first, last);
        for (auto entry = first; entry != last; ++entry) {
            if (entry == first || entry->first != (entry - 1)->first) {
                smaller_.push_back(a);
                larger_.push_back(entry->first);
                faceStart_.push_back(static_cast<size_t>(entry - row.begin()));
            }
            faces_[static_cast<size_t>(entry - row.begin())] = entry->second;
        }
        rowStart_[a + 1] = larger_.size();
    }
    faceStart_.push_back(faces_.size());
}

size_t VertexPairTable::find(size_t a, size_t b) const {
    const auto first = larger_.begin() + static_cast<std::ptrdiff_t>(rowStart_[a]);
    const auto last = larger_.begin() + static_cast<std::ptrdiff_t>(rowStart_[a + 1]);
    const auto it = std::lower_bound(first, last, b);
    return it != last && *it == b ? static_cast<size_t>(it - larger_.begin()) : none;
}

}  // namespace detail
}  // namespace vorlune
