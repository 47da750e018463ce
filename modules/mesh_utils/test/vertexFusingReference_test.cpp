// The fusing and seam-splitting code runs on hash tables; these tests hold it to the plain
// pairwise and sorting forms it replaced, on random meshes dense in coincident points, so any
// change of which vertex survives, of the output order or of copy numbering shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

#include "ondrel/mesh_utils/equalVertexFusing.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;

struct CellHash {
    size_t operator()(const cv::Point3i& c) const {
        return std::hash<int>()(c.x) * 31 * 31 + std::hash<int>()(c.y) * 31 + std::hash<int>()(c.z);
    }
};

int cellOf(float value, float cellSize) {
    const float q = std::floor(value / cellSize);
    return q >= -2147483648.f && q < 2147483648.f ? int(q) : std::numeric_limits<int>::min();
}

// The pairwise search within grid cells and the swapping out of degenerate faces, as literally as
// they can be written.
void referenceMergeSameVertices(std::vector<cv::Point3f>& vertices, Faces& faces, float cellSize,
                                std::vector<size_t>& oldToNew, std::vector<std::vector<cv::Point2d>>& uv) {
    const size_t n = vertices.size();
    std::unordered_map<cv::Point3i, std::vector<size_t>, CellHash> grid;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point3f& p = vertices[i];
        grid[cv::Point3i(cellOf(p.x, cellSize), cellOf(p.y, cellSize), cellOf(p.z, cellSize))].push_back(i);
    }
    std::vector<size_t> rep(n);
    for (size_t i = 0; i < n; ++i) rep[i] = i;
    size_t unique = n;
    for (auto& cell : grid) {
        std::vector<size_t>& list = cell.second;
        size_t m = list.size();
        for (size_t i = 0; i + 1 < m; ++i)
            for (size_t k = i + 1; k < m;) {
                const cv::Point3f &a = vertices[list[k]], &b = vertices[list[i]];
                if (a.x == b.x && a.y == b.y && a.z == b.z) {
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
    size_t live = faces.size();
    for (size_t f = 0; f < live;) {
        for (size_t& index : faces[f]) index = rep[index];
        if (isFaceDegenerated(faces[f])) {
            --live;
            std::swap(faces[f], faces[live]);
            std::swap(uv[f], uv[live]);
        } else {
            ++f;
        }
    }
    faces.resize(live);
    uv.resize(live);
    vertices.resize(unique);
    oldToNew = rep;
}

struct RandomMesh {
    std::vector<cv::Point3f> vertices;
    Faces faces;
};

// Points drawn from a small pool (many coincide, many share a cell, a few are NaN), triangles over
// them whose corners are distinct indices but often equal positions.
RandomMesh randomMesh(unsigned seed, size_t vertexCount, size_t faceCount) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-3, 3);
    RandomMesh mesh;
    for (size_t i = 0; i < vertexCount; ++i)
        mesh.vertices.emplace_back(random() % 23 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                      : coordinate(random) * 0.25f,
                                   coordinate(random) * 0.25f,
                                   random() % 5 == 0 ? -0.0f : coordinate(random) * 0.25f);
    std::uniform_int_distribution<size_t> index(0, vertexCount - 1);
    while (mesh.faces.size() < faceCount) {
        const size_t a = index(random), b = index(random), c = index(random);
        if (a != b && b != c && a != c) mesh.faces.push_back({a, b, c});
    }
    return mesh;
}

// Cell sizes: one position per cell (no cell needs the search), a mix of cells holding one group
// of equal points and cells holding several, every point in one cell, and a NaN size (one cell).
TEST(VertexFusingReference, MergeSameVerticesKeepsThePairwiseSearchResults) {
    for (unsigned seed = 1; seed <= 40; ++seed)
        for (float cellSize : {0.1f, 0.5f, 1.0f, 100.0f, std::numeric_limits<float>::quiet_NaN()}) {
            RandomMesh mesh = randomMesh(seed, 60 + seed * 7, 80);
            std::vector<std::vector<cv::Point2d>> uv;
            for (size_t f = 0; f < mesh.faces.size(); ++f) uv.push_back({cv::Point2d(double(f), 0.0)});
            RandomMesh expected = mesh;
            std::vector<std::vector<cv::Point2d>> expectedUv = uv;
            std::vector<size_t> expectedOldToNew, oldToNew;
            referenceMergeSameVertices(expected.vertices, expected.faces, cellSize, expectedOldToNew, expectedUv);
            mergeSameVertices(mesh.vertices, mesh.faces, cellSize, &uv, &oldToNew);
            ASSERT_EQ(oldToNew, expectedOldToNew) << "seed " << seed << " cell " << cellSize;
            ASSERT_EQ(mesh.faces, expected.faces) << "seed " << seed << " cell " << cellSize;
            ASSERT_EQ(uv, expectedUv) << "seed " << seed << " cell " << cellSize;
            ASSERT_EQ(mesh.vertices.size(), expected.vertices.size());
            for (size_t i = 0; i < mesh.vertices.size(); ++i)
                ASSERT_EQ(0, std::memcmp(&mesh.vertices[i], &expected.vertices[i], sizeof(cv::Point3f)));
        }
}

// Equal points far apart in index, so that the faces' rewrite runs in several blocks at once: the
// result must still be the one of the walk in face order.
TEST(VertexFusingReference, MergeSameVerticesOnALargeMeshMatchesThePairwiseSearch) {
    RandomMesh mesh = randomMesh(7, 40000, 60000);
    std::vector<std::vector<cv::Point2d>> uv;
    for (size_t f = 0; f < mesh.faces.size(); ++f) uv.push_back({cv::Point2d(double(f), 0.0)});
    RandomMesh expected = mesh;
    std::vector<std::vector<cv::Point2d>> expectedUv = uv;
    std::vector<size_t> expectedOldToNew, oldToNew;
    referenceMergeSameVertices(expected.vertices, expected.faces, 0.5f, expectedOldToNew, expectedUv);
    mergeSameVertices(mesh.vertices, mesh.faces, 0.5f, &uv, &oldToNew);
    EXPECT_EQ(oldToNew, expectedOldToNew);
    EXPECT_EQ(mesh.faces, expected.faces);
    EXPECT_EQ(uv, expectedUv);
}

// The merge's one-step fusing against the two public calls it stands for, on meshes with unused
// vertices, NaN points and -0, and on one where nothing fuses.
TEST(VertexFusingReference, FusingStepEqualsMergeCloseThenRemoveUnreferenced) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomMesh mesh = seed == 1 ? RandomMesh{{cv::Point3f(0, 0, 0), cv::Point3f(1, 0, 0), cv::Point3f(0, 1, 0)},
                                                 {{0, 1, 2}}}
                                    : randomMesh(seed, 60 + seed * 7, seed * 2);
        RandomMesh expected = mesh;
        std::vector<size_t> expectedNewToOld, newToOld;
        mergeCloseVertices(expected.vertices, expected.faces);
        removeUnreferencedVertices(expected.vertices, expected.faces, nullptr, &expectedNewToOld);
        vorlune::detail::fuseEqualVertices(mesh.vertices, mesh.faces, newToOld);
        ASSERT_EQ(newToOld, expectedNewToOld) << "seed " << seed;
        ASSERT_EQ(mesh.faces, expected.faces) << "seed " << seed;
        ASSERT_EQ(mesh.vertices.size(), expected.vertices.size()) << "seed " << seed;
        for (size_t i = 0; i < mesh.vertices.size(); ++i)
            ASSERT_EQ(0, std::memcmp(&mesh.vertices[i], &expected.vertices[i], sizeof(cv::Point3f)));
    }
}

// Corners sorted by (vertex, u, v), coordinates numbered by first appearance, NaN a group of its own
// whose corners stay on the original vertex.
std::vector<size_t> referenceCornerTargets(const Faces& faces, size_t vertexCount,
                                           const std::vector<std::pair<double, double>>& uv,
                                           std::vector<size_t>& extraCopies) {
    std::vector<size_t> cornerVertex;
    for (const auto& face : faces)
        for (size_t v : face) cornerVertex.push_back(v);
    const size_t corners = cornerVertex.size();
    std::vector<size_t> ordinal(corners, 0);
    extraCopies.assign(vertexCount, 0);
    for (size_t v = 0; v < vertexCount; ++v) {
        std::vector<size_t> groupFirst;  // first corner of each distinct coordinate, by appearance
        std::vector<size_t> mine;
        for (size_t c = 0; c < corners; ++c)
            if (cornerVertex[c] == v) mine.push_back(c);
        for (size_t c : mine) {
            const bool isNan = std::isnan(uv[c].first) || std::isnan(uv[c].second);
            size_t found = groupFirst.size();
            if (!isNan)
                for (size_t g = 0; g < groupFirst.size(); ++g) {
                    const auto& other = uv[groupFirst[g]];
                    if (other.first == uv[c].first && other.second == uv[c].second) found = g;
                }
            if (found == groupFirst.size()) groupFirst.push_back(c);
            ordinal[c] = isNan ? 0 : found;
        }
        if (!groupFirst.empty()) extraCopies[v] = groupFirst.size() - 1;
    }
    std::vector<size_t> firstCopy(vertexCount);
    size_t next = vertexCount;
    for (size_t v = 0; v < vertexCount; ++v) {
        firstCopy[v] = next;
        next += extraCopies[v];
    }
    std::vector<size_t> targets(corners);
    for (size_t c = 0; c < corners; ++c)
        targets[c] = ordinal[c] == 0 ? cornerVertex[c] : firstCopy[cornerVertex[c]] + ordinal[c] - 1;
    return targets;
}

TEST(VertexFusingReference, SeamSplitNumbersCopiesByFirstAppearance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomMesh mesh = randomMesh(seed, 30, 60);
        std::mt19937 random(seed);
        std::vector<std::vector<cv::Point2d>> uvMapping;
        std::vector<std::pair<double, double>> flat;
        for (const auto& face : mesh.faces) {
            uvMapping.emplace_back();
            for (size_t k = 0; k < face.size(); ++k) {
                // Up to five distinct coordinates per vertex, 0 and -0, and NaN.
                const int pick = int(random() % 9);
                const cv::Point2d p = pick == 8 ? cv::Point2d(nan, 0.5) : pick == 7 ? cv::Point2d(-0.0, 0.25)
                                                                                    : cv::Point2d(pick % 5 * 0.25, 0.25);
                uvMapping.back().push_back(p);
                flat.emplace_back(p.x, p.y);
            }
        }
        std::vector<size_t> extraCopies;
        const std::vector<size_t> expected = referenceCornerTargets(mesh.faces, mesh.vertices.size(), flat, extraCopies);
        size_t expectedCount = mesh.vertices.size();
        for (size_t e : extraCopies) expectedCount += e;

        std::vector<float> flatVertices;
        for (const cv::Point3f& p : mesh.vertices) flatVertices.insert(flatVertices.end(), {p.x, p.y, p.z});
        std::vector<float> flatUv;
        for (const auto& uv : flat) flatUv.insert(flatUv.end(), {float(uv.first), float(uv.second)});
        Faces flatFaces = mesh.faces;

        std::vector<size_t> newToOld;
        splitVerticesByUvMapping(mesh.vertices, mesh.faces, uvMapping, nullptr, &newToOld);
        ASSERT_EQ(mesh.vertices.size(), expectedCount) << "seed " << seed;
        size_t corner = 0;
        for (const auto& face : mesh.faces)
            for (size_t index : face) ASSERT_EQ(index, expected[corner++]) << "seed " << seed;

        const auto indicesOfVertex = splitVerticesByUvMapping(flatVertices, flatFaces, flatUv);
        ASSERT_EQ(flatFaces, mesh.faces) << "seed " << seed;
        ASSERT_EQ(flatVertices.size(), 3 * expectedCount);
        size_t next = extraCopies.size();
        for (size_t v = 0; v < extraCopies.size(); ++v) {
            std::vector<size_t> expectedIndices{v};
            for (size_t copy = 0; copy < extraCopies[v]; ++copy) expectedIndices.push_back(next++);
            ASSERT_EQ(indicesOfVertex[v], expectedIndices) << "seed " << seed << " vertex " << v;
        }
    }
}

}  // namespace
