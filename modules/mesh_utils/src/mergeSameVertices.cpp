#include <cmath>
#include <cstdint>
#include <limits>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "exactKeyTable.hpp"

namespace pcu {

size_t Hasher::operator()(const cv::Point3i& cell) const {
    // Unsigned arithmetic wraps without undefined behaviour; the result is read back as signed.
    const uint32_t h = static_cast<uint32_t>(cell.x) * 1000000u + static_cast<uint32_t>(cell.y) * 1000u +
                       static_cast<uint32_t>(cell.z);
    return static_cast<size_t>(static_cast<int64_t>(static_cast<int32_t>(h)));
}

bool Comparator::operator()(const cv::Point3i& a, const cv::Point3i& b) const {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace pcu

namespace {

int cellCoordinate(float value, float cellSize) {
    const float q = std::floor(value / cellSize);
    if (!(q >= -2147483648.f && q < 2147483648.f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int>(q);
}

bool samePosition(const cv::Point3f& a, const cv::Point3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

void mergeSameVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces, float cellSize,
                       std::vector<std::vector<cv::Point2d>>* uvMapping, std::vector<size_t>* oldToNewIndices,
                       std::vector<size_t>* newToOldIndices) {
    if (uvMapping) {
        VORLUNE_CHECK_EQ(faces.size(), uvMapping->size());
    }
    vorlune::checkFaceIndices(faces, vertices.size());
    const size_t n = vertices.size();
    VORLUNE_CHECK_LT(n, size_t(1) << 31) << "too many vertices to fuse";
    VORLUNE_CHECK_LT(faces.size(), size_t(1) << 31) << "too many faces to fuse";

    // Vertices are grouped by cell (dense cell ids from one open-addressing table, then one
    // counting pass into a flat cell-major array, ascending index within a cell). Within a cell the
    // pairwise search below runs as it always has: which vertex of a group is kept, and so the
    // output order, depends on its swaps, and callers get exactly the same arrays as before.
    struct CellKey {
        int32_t x, y, z;
        bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    vorlune::detail::ExactKeyTable table(n);
    std::vector<CellKey> cells;
    cells.reserve(n);
    std::vector<uint32_t> cellOf(n);
    for (size_t i = 0; i < n; ++i) {
        const cv::Point3f& p = vertices[i];
        const CellKey key{cellCoordinate(p.x, cellSize), cellCoordinate(p.y, cellSize), cellCoordinate(p.z, cellSize)};
        const uint64_t hash = vorlune::detail::mixKeyWords(static_cast<uint32_t>(key.x),
                                                           static_cast<uint32_t>(key.y), static_cast<uint32_t>(key.z));
        const auto found = table.findOrInsert(hash, static_cast<uint32_t>(cells.size()),
                                              [&](uint32_t cell) { return cells[cell] == key; });
        if (found.second) cells.push_back(key);
        cellOf[i] = found.first;
    }
    std::vector<uint32_t> cellStart(cells.size() + 1, 0);
    for (size_t i = 0; i < n; ++i) ++cellStart[cellOf[i] + 1];
    for (size_t c = 0; c < cells.size(); ++c) cellStart[c + 1] += cellStart[c];
    std::vector<uint32_t> members(n);
    {
        std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
        for (size_t i = 0; i < n; ++i) members[fill[cellOf[i]]++] = static_cast<uint32_t>(i);
    }
    std::vector<uint32_t>().swap(cellOf);

    std::vector<size_t> rep(n);
    for (size_t i = 0; i < n; ++i) rep[i] = i;
    size_t unique = n;
    for (size_t c = 0; c < cells.size(); ++c) {
        uint32_t* list = members.data() + cellStart[c];
        size_t m = cellStart[c + 1] - cellStart[c];
        for (size_t i = 0; i + 1 < m; ++i) {
            const cv::Point3f& head = vertices[list[i]];
            for (size_t k = i + 1; k < m;) {
                if (samePosition(vertices[list[k]], head)) {
                    rep[list[k]] = list[i];
                    --unique;
                    --m;
                    if (k != m) std::swap(list[k], list[m]);
                    else break;
                } else {
                    ++k;
                }
            }
        }
    }

    if (unique == n) {
        for (auto* identity : {oldToNewIndices, newToOldIndices})
            if (identity) {
                identity->resize(n);
                for (size_t i = 0; i < n; ++i) (*identity)[i] = i;
            }
        return;
    }

    std::vector<size_t> newPos(n);
    for (size_t i = 0; i < n; ++i) newPos[i] = i;
    size_t h = 0;
    for (size_t j = unique; j < n; ++j) {
        if (rep[j] != j) continue;
        while (rep[h] == h) ++h;
        std::swap(vertices[j], vertices[h]);
        newPos[j] = h;
        ++h;
    }
    for (size_t i = 0; i < n; ++i) rep[i] = newPos[rep[i]];

    size_t liveFaces = faces.size();
    for (size_t f = 0; f < liveFaces;) {
        for (size_t& index : faces[f]) index = rep[index];
        if (isFaceDegenerated(faces[f])) {
            --liveFaces;
            std::swap(faces[f], faces[liveFaces]);
            if (uvMapping) std::swap((*uvMapping)[f], (*uvMapping)[liveFaces]);
        } else {
            ++f;
        }
    }

    if (newToOldIndices) {
        newToOldIndices->assign(unique, 0);
        for (size_t s = 0; s < n; ++s) (*newToOldIndices)[rep[s]] = s;
    }
    if (oldToNewIndices) *oldToNewIndices = rep;
    vertices.resize(unique);
    faces.resize(liveFaces);
    if (uvMapping) uvMapping->resize(liveFaces);
}
