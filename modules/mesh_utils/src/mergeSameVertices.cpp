#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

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

    std::unordered_map<cv::Point3i, std::vector<size_t>, pcu::Hasher, pcu::Comparator> grid;
    grid.max_load_factor(1.0f);
    for (size_t i = 0; i < n; ++i) {
        const cv::Point3f& p = vertices[i];
        grid[cv::Point3i(cellCoordinate(p.x, cellSize), cellCoordinate(p.y, cellSize), cellCoordinate(p.z, cellSize))]
            .push_back(i);
    }

    std::vector<size_t> rep(n);
    for (size_t i = 0; i < n; ++i) rep[i] = i;
    size_t unique = n;
    for (auto& cell : grid) {
        std::vector<size_t>& list = cell.second;
        size_t m = list.size();
        for (size_t i = 0; i + 1 < m; ++i) {
            for (size_t k = i + 1; k < m;) {
                if (samePosition(vertices[list[k]], vertices[list[i]])) {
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
