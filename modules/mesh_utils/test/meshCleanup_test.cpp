/*
 * Checks the mesh cleanup functions: which faces count as degenerate, compacting away unreferenced
 * vertices, collapsing small faces into a centroid, redirecting or fusing equal vertices, the
 * integer grid hash, and removal of faces that share one corner set. Each case builds a tiny mesh
 * and compares exact index layouts, the index maps and the per-face or per-vertex arrays carried
 * alongside.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Points = std::vector<cv::Point3f>;

TEST(MeshCleanupDegenerate, CyclicNeighboursDecide) {
    // A face is degenerate when two cyclically adjacent corners are equal: {7} neighbours itself
    // and the last 1 of {1, 2, 1} neighbours the first, while the two 1s of {1, 2, 1, 3} are never
    // adjacent; an empty face is not degenerate.
    const std::vector<std::pair<std::vector<size_t>, bool>> cases = {
        {{}, false}, {{7}, true}, {{1, 2, 2}, true}, {{1, 2, 1}, true}, {{1, 2, 1, 3}, false}, {{0, 1, 2}, false}};
    for (const auto& c : cases) EXPECT_EQ(isFaceDegenerated(c.first), c.second) << ::testing::PrintToString(c.first);
}

TEST(MeshCleanupUnreferenced, KeepsOrderAndRenumbers) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    Faces faces = {{4, 1, 3}};
    std::vector<float> weights = {0.f, 1.f, 2.f, 3.f, 4.f};
    std::vector<size_t> newToOld;
    // Vertices 1, 3 and 4 are kept in their old order and renumbered 0, 1 and 2, so face {4, 1, 3}
    // becomes {2, 0, 1}; weights are compacted in the same way.
    removeUnreferencedVertices(vertices, faces, &weights, &newToOld);
    EXPECT_EQ(faces, (Faces{{2, 0, 1}}));
    EXPECT_EQ(newToOld, (std::vector<size_t>{1, 3, 4}));
    EXPECT_EQ(weights, (std::vector<float>{1.f, 3.f, 4.f}));
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_EQ(vertices[2].x, 4.f);
}

TEST(MeshCleanupUnreferenced, AllUsedLeavesArraysAndGivesIdentity) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    Faces faces = {{2, 1, 0}};
    // A prefilled map of the wrong size is replaced by the identity.
    std::vector<size_t> newToOld = {9, 9};
    removeUnreferencedVertices(vertices, faces, nullptr, &newToOld);
    EXPECT_EQ(faces, (Faces{{2, 1, 0}}));
    EXPECT_EQ(newToOld, (std::vector<size_t>{0, 1, 2}));
}

TEST(MeshCleanupUnreferenced, RefusesBadInputWithoutTouchingIt) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}};
    Faces faces = {{0, 5}};
    EXPECT_THROW(removeUnreferencedVertices(vertices, faces), vorlune::CheckFailedException);
    EXPECT_EQ(faces, (Faces{{0, 5}}));
    faces = {{0, 1}};
    std::vector<float> shortWeights = {1.f};
    // Weights must have one entry per vertex.
    EXPECT_THROW(removeUnreferencedVertices(vertices, faces, &shortWeights), vorlune::CheckFailedException);
}

// Two big triangles around a tiny one: (0,1,2) is small; (1,0,3) shares an edge with it,
// (2,4,5) shares only the corner 2.
struct SmallFaceFixture {
    Points vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    Faces faces = {{0, 1, 2}, {1, 0, 3}, {2, 4, 5}};
};

TEST(MeshCleanupSmallFaces, CollapsesIntoCentroidAndDropsEdgeNeighbours) {
    SmallFaceFixture m;
    // The tiny triangle's edges (0.01 and about 0.014) are below 0.1, so it collapses into its
    // centroid; (1, 0, 3) then has two equal corners and is dropped, while (2, 4, 5) has corner 2
    // redirected to the centroid.
    removeSmallFaces(m.vertices, m.faces, 0.1f);
    ASSERT_EQ(m.faces.size(), 1u);
    // Survivors: vertices 4, 5 and the new centroid vertex (appended last, so last after compaction).
    ASSERT_EQ(m.vertices.size(), 3u);
    // After compaction 4 becomes 0, 5 becomes 1 and the centroid 2.
    EXPECT_EQ(m.faces[0], (std::vector<size_t>{2, 0, 1}));
    const cv::Point3f expected = (cv::Point3f(0, 0, 0) + cv::Point3f(0.01f, 0, 0) + cv::Point3f(0, 0.01f, 0)) * (1.f / 3.f);
    EXPECT_EQ(m.vertices[2], expected);
}

TEST(MeshCleanupSmallFaces, ThresholdBelowOrAboveEveryEdge) {
    SmallFaceFixture low;
    low.faces.push_back({3, 3, 4});  // degenerate: dropped
    // With threshold 0 no face is small, yet the degenerate face is still removed; vertex 3 stays,
    // being used by (1, 0, 3).
    removeSmallFaces(low.vertices, low.faces, 0.f);
    EXPECT_EQ(low.faces.size(), 3u);
    EXPECT_EQ(low.vertices.size(), 6u);

    SmallFaceFixture high;
    // Every edge is below 1e6, so every face collapses and no vertex remains referenced.
    removeSmallFaces(high.vertices, high.faces, 1e6f);
    EXPECT_TRUE(high.faces.empty());
    EXPECT_TRUE(high.vertices.empty());
}

TEST(MeshCleanupSmallFaces, EmptyFaceContributesNoVertex) {
    Points vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    Faces faces = {{}, {0, 1, 2}};
    // The empty face is removed and adds no centroid; the triangle's edges of 10 exceed 1.
    removeSmallFaces(vertices, faces, 1.f);
    EXPECT_EQ(faces, (Faces{{0, 1, 2}}));
    EXPECT_EQ(vertices.size(), 3u);
}

TEST(MeshCleanupMergeClose, RedirectsToEarliestEqualVertex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Points vertices = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {1, 2, 3}, {-0.f, 0, 0}, {0, 0, 0}, {nan, 0, 0}, {nan, 0, 0}};
    Faces faces = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    mergeCloseVertices(vertices, faces);
    // Each corner goes to the earliest exactly equal vertex: 2 and 3 to 0, and 5 to 4 since -0
    // equals 0; NaN equals nothing, so 6 and 7 stay.
    EXPECT_EQ(faces, (Faces{{0, 1, 0, 0}, {4, 4, 6, 7}}));
}

TEST(MeshCleanupMergeSame, FusesMovesAndSwapsOutDegenerateFaces) {
    const cv::Point3f p(1, 1, 1), q(2, 2, 2);
    Points vertices = {p, q, p};
    Faces faces = {{0, 1, 2}, {2, 1, 0, 1}};
    std::vector<std::vector<cv::Point2d>> uv = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}};
    std::vector<size_t> oldToNew, newToOld;
    // Vertex 2 fuses with 0; face {0, 1, 2} becomes {0, 1, 0}, is degenerate and goes with its
    // coordinate list, while {0, 1, 0, 1} has no equal neighbours and stays.
    mergeSameVertices(vertices, faces, 0.5f, &uv, &oldToNew, &newToOld);
    EXPECT_EQ(vertices, (Points{p, q}));
    EXPECT_EQ(faces, (Faces{{0, 1, 0, 1}}));
    ASSERT_EQ(uv.size(), 1u);
    EXPECT_EQ(uv[0].size(), 4u);
    EXPECT_EQ(oldToNew, (std::vector<size_t>{0, 1, 0}));
    // Slot 0 now holds the old vertex 2, which has p's position.
    EXPECT_EQ(newToOld, (std::vector<size_t>{2, 1}));
}

TEST(MeshCleanupMergeSame, MovesKeptVerticesIntoFreedSlots) {
    const cv::Point3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    Points vertices = {a, a, b, c};  // vertex 1 fuses into 0; c (index 3) moves down to slot 1
    Faces faces = {{1, 2, 3}};
    std::vector<size_t> oldToNew;
    mergeSameVertices(vertices, faces, 1.f, nullptr, &oldToNew);
    // Face {1, 2, 3} becomes {0, 2, 1}.
    EXPECT_EQ(vertices, (Points{a, c, b}));
    EXPECT_EQ(faces, (Faces{{0, 2, 1}}));
    EXPECT_EQ(oldToNew, (std::vector<size_t>{0, 0, 2, 1}));
}

TEST(MeshCleanupMergeSame, NothingEqualLeavesDegenerateFacesAndGivesIdentity) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}};
    Faces faces = {{0, 0, 1}};
    std::vector<size_t> oldToNew, newToOld;
    // A NaN tolerance fuses nothing, and with nothing fused the degenerate face is kept and both
    // maps are the identity.
    mergeSameVertices(vertices, faces, std::numeric_limits<float>::quiet_NaN(), nullptr, &oldToNew, &newToOld);
    EXPECT_EQ(faces, (Faces{{0, 0, 1}}));
    EXPECT_EQ(oldToNew, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(newToOld, (std::vector<size_t>{0, 1}));
}

TEST(MeshCleanupMergeSame, GridHashWrapsLikeThirtyTwoBitArithmetic) {
    // The hash is x * 1000000 + y * 1000 + z in 32-bit arithmetic, sign-extended to size_t, so
    // negatives and overflow wrap as int32_t does.
    EXPECT_EQ(pcu::Hasher()(cv::Point3i(1, 2, 3)), size_t(1002003));
    EXPECT_EQ(pcu::Hasher()(cv::Point3i(-1, 0, 0)), static_cast<size_t>(int64_t(-1000000)));
    EXPECT_EQ(pcu::Hasher()(cv::Point3i(3000, 0, 0)), static_cast<size_t>(int64_t(int32_t(uint32_t(3000u * 1000000u)))));
}

TEST(MeshCleanupDuplicates, RemovesEveryFaceOfASameCornerGroup) {
    Faces faces = {{0, 1, 2}, {2, 1, 0}, {0, 2, 3}, {}, {}};
    std::vector<std::vector<cv::Point2d>> uv(5);
    uv[2] = {{0.5, 0.5}};
    // {0, 1, 2} and {2, 1, 0} share a corner set, so neither is kept; both empty faces stay, and
    // the coordinate lists are removed in step, moving uv[2] to the front.
    removeDublicatedFaces(faces, &uv);
    EXPECT_EQ(faces, (Faces{{0, 2, 3}, {}, {}}));
    ASSERT_EQ(uv.size(), 3u);
    EXPECT_EQ(uv[0].size(), 1u);
}

TEST(MeshCleanupDuplicates, QuadAndTriangleOnItsCornersBothStay) {
    Faces faces = {{0, 1, 2, 3}, {0, 1, 2}, {1, 2, 4}};
    const Faces before = faces;
    // Faces with different corner counts are not duplicates even when one's corners are a subset
    // of the other's.
    removeDublicatedFaces(faces);
    EXPECT_EQ(faces, before);
}

}  // namespace
