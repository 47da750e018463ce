#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "earliestEqualVertices.hpp"
#include "exactKeyTable.hpp"
#include "faceBlocks.hpp"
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

// Dense ids of the grid cells met, from one open-addressing table sized once.
class CellIds {
public:
    CellIds(size_t capacity, float cellSize) : table_(capacity), cellSize_(cellSize) { cells_.reserve(capacity); }

    // The cells of `vertices[ids[k]]` for every k. The table outgrows the caches on large meshes:
    // a batch of keys is made and its slots prefetched before the batch is probed.
    std::vector<uint32_t> of(const std::vector<cv::Point3f>& vertices, const std::vector<uint32_t>& ids) {
        std::vector<uint32_t> result(ids.size());
        constexpr size_t kBatch = 16;
        Cell keys[kBatch];
        uint64_t hashes[kBatch];
        for (size_t start = 0; start < ids.size(); start += kBatch) {
            const size_t end = std::min(ids.size(), start + kBatch);
            for (size_t k = start; k < end; ++k) {
                const cv::Point3f& p = vertices[ids[k]];
                Cell& key = keys[k - start];
                key = Cell{cellCoordinate(p.x, cellSize_), cellCoordinate(p.y, cellSize_), cellCoordinate(p.z, cellSize_)};
                hashes[k - start] = vorlune::detail::mixKeyWords(static_cast<uint32_t>(key.x),
                                                                 static_cast<uint32_t>(key.y),
                                                                 static_cast<uint32_t>(key.z));
                table_.prefetch(hashes[k - start]);
            }
            for (size_t k = start; k < end; ++k) {
                const Cell& key = keys[k - start];
                const auto found = table_.findOrInsert(hashes[k - start], static_cast<uint32_t>(cells_.size()),
                                                       [&](uint32_t cell) { return cells_[cell] == key; });
                if (found.second) cells_.push_back(key);
                result[k] = found.first;
            }
        }
        return result;
    }
    size_t count() const { return cells_.size(); }

private:
    struct Cell {
        int32_t x, y, z;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    vorlune::detail::ExactKeyTable table_;
    std::vector<Cell> cells_;
    float cellSize_;
};

// The pairwise search within one cell's list (ascending vertex indices): every later vertex equal
// to the head is fused into it and swapped out of the active range, so which vertex of a group
// survives depends on these swaps.
void searchCell(const std::vector<cv::Point3f>& vertices, uint32_t* list, size_t m, std::vector<uint32_t>& rep) {
    for (size_t i = 0; i + 1 < m; ++i) {
        const cv::Point3f& head = vertices[list[i]];
        for (size_t k = i + 1; k < m;) {
            if (samePosition(vertices[list[k]], head)) {
                rep[list[k]] = list[i];
                --m;
                if (k != m) std::swap(list[k], list[m]);
                else break;
            } else {
                ++k;
            }
        }
    }
}

// rep[i]: the vertex that i fuses into (itself when it survives), as the pairwise search within
// every grid cell decides. Until the first swap the search only ever fuses a group into its
// earliest vertex, and swaps come from fusing: in a cell holding at most one group of two or more
// equal vertices the survivor is that group's earliest vertex. Only cells holding two or more such
// groups run the search itself, over all their vertices.
std::vector<uint32_t> survivingVertices(const std::vector<cv::Point3f>& vertices, float cellSize) {
    const size_t n = vertices.size();
    std::vector<uint32_t> rep = vorlune::detail::earliestEqualVertices(vertices);

    // Groups by their earliest vertex: those that later equal vertices fuse into, and the others.
    std::vector<uint8_t> repeated(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (rep[i] != i) repeated[rep[i]] = 1;
    std::vector<uint32_t> repeatedGroups, singleGroups;
    for (size_t i = 0; i < n; ++i)
        if (repeated[i]) repeatedGroups.push_back(static_cast<uint32_t>(i));
        else if (rep[i] == i) singleGroups.push_back(static_cast<uint32_t>(i));
    std::vector<uint8_t>().swap(repeated);

    CellIds cells(repeatedGroups.size() + singleGroups.size(), cellSize);
    const std::vector<uint32_t> cellOfRepeated = cells.of(vertices, repeatedGroups);
    std::vector<uint32_t> repeatedGroupsInCell(cells.count(), 0);
    bool anyCellShared = false;
    for (uint32_t cell : cellOfRepeated) anyCellShared |= ++repeatedGroupsInCell[cell] == 2;
    if (!anyCellShared) return rep;

    constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> cellOfGroup(n, kNoCell);  // indexed by the group's earliest vertex
    for (size_t g = 0; g < repeatedGroups.size(); ++g) cellOfGroup[repeatedGroups[g]] = cellOfRepeated[g];
    const std::vector<uint32_t> cellOfSingle = cells.of(vertices, singleGroups);
    for (size_t g = 0; g < singleGroups.size(); ++g) cellOfGroup[singleGroups[g]] = cellOfSingle[g];
    repeatedGroupsInCell.resize(cells.count(), 0);

    // The vertices of the shared cells, cell after cell, ascending within a cell.
    auto sharedCellOf = [&](size_t i) {
        const uint32_t cell = cellOfGroup[rep[i]];
        return repeatedGroupsInCell[cell] >= 2 ? cell : kNoCell;
    };
    std::vector<uint32_t> cellStart(cells.count() + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cell = sharedCellOf(i);
        if (cell != kNoCell) ++cellStart[cell + 1];
    }
    for (size_t c = 0; c < cells.count(); ++c) cellStart[c + 1] += cellStart[c];
    std::vector<uint32_t> members(cellStart.back());
    std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cell = sharedCellOf(i);
        if (cell != kNoCell) members[fill[cell]++] = static_cast<uint32_t>(i);
    }
    for (uint32_t i : members) rep[i] = i;
    for (size_t c = 0; c < cells.count(); ++c)
        if (cellStart[c + 1] - cellStart[c] >= 2)
            searchCell(vertices, members.data() + cellStart[c], cellStart[c + 1] - cellStart[c], rep);
    return rep;
}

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

    std::vector<uint32_t> rep = survivingVertices(vertices, cellSize);
    size_t unique = 0;
    for (size_t i = 0; i < n; ++i) unique += rep[i] == i;

    if (unique == n) {
        for (auto* identity : {oldToNewIndices, newToOldIndices})
            if (identity) {
                identity->resize(n);
                for (size_t i = 0; i < n; ++i) (*identity)[i] = i;
            }
        return;
    }

    // Kept vertices beyond the new count move, in order, into the slots of fused ones below it. A
    // moved vertex records its new slot in its own entry (the only entries at or past the new count
    // that name themselves), and the vertices fused into it then follow it there.
    {
        size_t h = 0;
        for (size_t j = unique; j < n; ++j) {
            if (rep[j] != j) continue;
            while (rep[h] == h) ++h;
            std::swap(vertices[j], vertices[h]);
            rep[j] = static_cast<uint32_t>(h);
            ++h;
        }
        for (size_t i = 0; i < n; ++i)
            if (rep[i] >= unique) rep[i] = rep[rep[i]];
    }

    // Rewriting the faces does not depend on order; only swapping the degenerate ones out does, and
    // that walk sees the same faces in the same order as when it rewrote them on the way.
    std::vector<uint8_t> degenerate(faces.size());
    vorlune::detail::forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f) {
            for (size_t& index : faces[f]) index = rep[index];
            degenerate[f] = isFaceDegenerated(faces[f]);
        }
    });
    size_t liveFaces = faces.size();
    for (size_t f = 0; f < liveFaces;) {
        if (degenerate[f]) {
            --liveFaces;
            std::swap(faces[f], faces[liveFaces]);
            degenerate[f] = degenerate[liveFaces];
            if (uvMapping) std::swap((*uvMapping)[f], (*uvMapping)[liveFaces]);
        } else {
            ++f;
        }
    }

    if (newToOldIndices) {
        newToOldIndices->assign(unique, 0);
        for (size_t s = 0; s < n; ++s) (*newToOldIndices)[rep[s]] = s;
    }
    if (oldToNewIndices) oldToNewIndices->assign(rep.begin(), rep.end());
    vertices.resize(unique);
    faces.resize(liveFaces);
    if (uvMapping) uvMapping->resize(liveFaces);
}
