/*
 * Tests splitVerticesByUvMapping in its point form and its flat float form. Where a vertex's
 * corners carry different texture coordinates, the corner seen first keeps the original index.
 * Each further coordinate gets a copy appended after all vertices, and the face is rewritten to
 * that copy. Extra per-vertex arrays grow the same way. Bad input throws a CheckFailedException
 * whose text names the failing check, before anything is changed.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Uv = std::vector<std::vector<cv::Point2d>>;

// A quad of two triangles; the second face gives the shared vertices 0 and 2 other coordinates.
struct SeamQuad {
    std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Faces faces = {{0, 1, 2}, {0, 2, 3}};
    // Vertex 0 has (0, 0) in face 0 and (0.6, 0) in face 1. Vertex 2 has (0.5, 0.5) and (0.9,
    // 0.5). Vertex 3 appears only in face 1.
    Uv uv = {{{0, 0}, {0.5, 0}, {0.5, 0.5}}, {{0.6, 0}, {0.9, 0.5}, {0.6, 0.5}}};
};

TEST(SeamSplit, SeamEdgeGetsOneCopyPerSharedVertex) {
    SeamQuad q;
    std::vector<std::vector<cv::Point3f>> targets = {q.vertices};
    // Marking vertex 2 in the extra array shows that its copy takes values from that array at the
    // same index, not from the position.
    targets[0][2] = {7, 7, 7};
    std::vector<size_t> newToOld;
    splitVerticesByUvMapping(q.vertices, q.faces, q.uv, &targets, &newToOld);
    // Vertex 0's copy is 4 and vertex 2's is 5, in corner order. Vertex 3 has one coordinate and
    // keeps its index.
    EXPECT_EQ(q.faces, (Faces{{0, 1, 2}, {4, 5, 3}}));
    EXPECT_EQ(newToOld, (std::vector<size_t>{0, 1, 2, 3, 0, 2}));
    ASSERT_EQ(q.vertices.size(), 6u);
    EXPECT_EQ(q.vertices[5], cv::Point3f(1, 1, 0));
    EXPECT_EQ(targets[0][5], cv::Point3f(7, 7, 7));
}

TEST(SeamSplit, OneIslandAndUnusedVerticesChangeNothing) {
    std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    // The second face visits the same corners in reverse with matching coordinates, and vertex 3
    // is unused, so nothing splits.
    Faces faces = {{0, 1, 2}, {2, 1, 0}};
    const std::vector<float> uv = {0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0};
    const auto indices = splitVerticesByUvMapping(vertices, faces, uv);
    // Each original vertex lists itself followed by its copies.
    EXPECT_EQ(indices, (std::vector<std::vector<size_t>>{{0}, {1}, {2}, {3}}));
    EXPECT_EQ(vertices.size(), 12u);
    EXPECT_EQ(faces, (Faces{{0, 1, 2}, {2, 1, 0}}));
}

TEST(SeamSplit, LastBitDifferenceAndNaNEachMakeACopy) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Faces faces = {{0, 1, 2}, {0, 2, 1}, {0, 1, 2}};
    // Vertex 0 gets 0.5, then 0.5 plus one ulp, then NaN. Vertex 1 gets 0 and then -0.0.
    Uv uv = {{{0.5, 0}, {0, 0}, {0, 0}},
             {{std::nextafter(0.5, 1.0), 0}, {0, 0}, {0, 0}},
             {{nan, 0}, {-0.0, 0}, {0, 0}}};
    splitVerticesByUvMapping(vertices, faces, uv);
    // Vertex 0 has three distinct coordinates (0.5, 0.5+ulp, NaN): two copies; the NaN corner keeps 0.
    EXPECT_EQ(vertices.size(), 5u);
    // Only face 1 moves, to copy 3. -0.0 equals 0, so vertex 1 is not split.
    EXPECT_EQ(faces, (Faces{{0, 1, 2}, {3, 2, 1}, {0, 1, 2}}));
}

TEST(SeamSplit, FlatFormListsCopiesPerVertex) {
    std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    Faces faces = {{0, 1, 2}, {0, 2, 3}};
    // Each corner has two floats: the same quad and seam as SeamQuad.
    const std::vector<float> uv = {0, 0, 0.5f, 0, 0.5f, 0.5f, 0.6f, 0, 0.9f, 0.5f, 0.6f, 0.5f};
    std::vector<std::vector<float>> arrays = {vertices};
    const auto indices = splitVerticesByUvMapping(vertices, faces, uv, &arrays);
    EXPECT_EQ(indices, (std::vector<std::vector<size_t>>{{0, 4}, {1}, {2, 5}, {3}}));
    EXPECT_EQ(faces, (Faces{{0, 1, 2}, {4, 5, 3}}));
    // Six vertices at three floats each, and the extra array grows in step.
    EXPECT_EQ(vertices.size(), 18u);
    EXPECT_EQ(arrays[0].size(), 18u);
}

TEST(SeamSplit, MismatchedInputIsRefusedUntouched) {
    SeamQuad q;
    q.uv[1].pop_back();
    EXPECT_THROW(splitVerticesByUvMapping(q.vertices, q.faces, q.uv), vorlune::CheckFailedException);
    // The uv list one corner short is refused before any vertex is appended.
    EXPECT_EQ(q.vertices.size(), 4u);

    SeamQuad bad;
    bad.faces[0][0] = 9;
    EXPECT_THROW(splitVerticesByUvMapping(bad.vertices, bad.faces, bad.uv), vorlune::CheckFailedException);

    std::vector<float> flat = {0, 0, 0};
    Faces quad = {{0, 0, 0, 0}};
    // A four-corner face in flat form is refused even when its 8 uv floats match its corners.
    EXPECT_THROW(splitVerticesByUvMapping(flat, quad, std::vector<float>(8, 0.f)), vorlune::CheckFailedException);
}

// The failed checks carry the texts of the checks themselves, with both values.
TEST(SeamSplit, FailedChecksNameTheirExpressions) {
    // Returns the exception text, or "no exception", so a missing throw shows as a mismatched
    // message.
    auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const vorlune::CheckFailedException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    SeamQuad q;
    // The empty second array fails the size check; sizes here count points (0 vs. 4).
    std::vector<std::vector<cv::Point3f>> arrays = {q.vertices, {}};
    EXPECT_EQ(message([&] { splitVerticesByUvMapping(q.vertices, q.faces, q.uv, &arrays); }),
              "Check failed: (*verticesArray)[j].size() == vertices.size() (0 vs. 4) ");
    std::vector<float> flat(9, 0.f);
    // In flat form the sizes compare as float counts: 3 vs. 9.
    std::vector<std::vector<float>> flatArrays = {std::vector<float>(3, 0.f)};
    Faces triangle = {{0, 1, 2}};
    EXPECT_EQ(message([&] { splitVerticesByUvMapping(flat, triangle, std::vector<float>(6, 0.f), &flatArrays); }),
              "Check failed: (*verticesArray)[j].size() == vertices.size() (3 vs. 9) ");
    Faces quad = {{0, 1, 2, 0}};
    EXPECT_EQ(message([&] { splitVerticesByUvMapping(flat, quad, std::vector<float>(6, 0.f)); }),
              "Check failed: faces[i].size() == 3 (4 vs. 3) ");
}

}  // namespace
