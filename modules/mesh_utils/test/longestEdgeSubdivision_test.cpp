#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"
#include "literalReferences.hpp"
#include "ondrel/mesh_utils/longestEdgeSubdivision.hpp"
#include "ondrel/utils/check.hpp"
#include "randomMeshes.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Points = std::vector<cv::Point3f>;
using UvLists = std::vector<std::vector<cv::Point2d>>;
constexpr size_t noBudget = static_cast<size_t>(-1);

TEST(LongestEdgeSubdivision, SplitsOnlyTheLongEdgeOfAThinTriangle) {
    Points vertices = {{0, 0, 0}, {10, 0, 0}, {5, std::sqrt(11.f), 0}};  // edges 10, 6, 6
    Faces faces = {{0, 1, 2}};
    UvLists uv = {{{0, 0}, {1, 0}, {0.5, 1}}};
    divideMeshFaces(vertices, faces, &uv, 1.f, noBudget, false);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[3], cv::Point3f(5, 0, 0));
    EXPECT_EQ(faces, (Faces{{0, 3, 2}, {3, 1, 2}}));
    EXPECT_EQ(uv, (UvLists{{{0, 0}, {0.5, 0}, {0.5, 1}}, {{0.5, 0}, {1, 0}, {0.5, 1}}}));
}

TEST(LongestEdgeSubdivision, BudgetEmptyInputAndSeams) {
    Points vertices = {{0, 0, 0}, {10, 0, 0}, {5, 1, 0}, {5, -1, 0}};
    const Faces quad = {{0, 1, 2}, {1, 0, 3}};
    Faces faces = quad;
    divideMeshFaces(vertices, faces, nullptr, 0.5f, 2, false);  // budget already reached
    EXPECT_EQ(faces, quad);
    EXPECT_EQ(vertices.size(), 4u);

    Faces none;
    divideMeshFaces(vertices, none, nullptr, 1.f, noBudget, true);
    EXPECT_TRUE(none.empty());

    // A seam: each face gets the midpoint of its own two corners.
    UvLists uv = {{{0, 0}, {1, 0}, {0.5, 0.5}}, {{3, 3}, {2, 3}, {2.5, 2}}};
    divideMeshFaces(vertices, faces, &uv, 1.f, 3, false);  // one split: 4 faces, then stop
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(uv[0][1], cv::Point2d(0.5, 0));
    EXPECT_EQ(uv[1][0], cv::Point2d(2.5, 3));  // face 1 runs 1 -> 0
}

TEST(LongestEdgeSubdivision, FlipsTheLongDiagonalOfAFlatConvexQuad) {
    // Shared edge 0-1 of length 10, other diagonal 2-3 of length 2 off the midpoint: flipped.
    Points vertices = {{0, 0, 0}, {10, 0, 0}, {3, 1, 0}, {3, -1, 0}};
    Faces faces = {{0, 1, 2}, {1, 0, 3}};
    divideMeshFaces(vertices, faces, nullptr, 1.2f, 4, true);
    EXPECT_EQ(faces.size(), 4u);
    Points literalVertices = {{0, 0, 0}, {10, 0, 0}, {3, 1, 0}, {3, -1, 0}};
    Faces literalFaces = {{0, 1, 2}, {1, 0, 3}};
    literal::divideMeshFaces(literalVertices, literalFaces, nullptr, 1.2f, 4, true);
    EXPECT_EQ(faces, literalFaces);
    // One triangle (0, 3, 2) beyond the new diagonal 2-3, three around the midpoint 4.
    EXPECT_EQ(faces[0], (std::vector<size_t>{0, 3, 2}));
    for (size_t f = 1; f < 4; ++f) EXPECT_NE(std::find(faces[f].begin(), faces[f].end(), 4u), faces[f].end());

    // A rhombus: the short diagonal passes through the midpoint, so the plain split is made.
    Points rhombus = {{0, 0, 0}, {10, 0, 0}, {5, 1, 0}, {5, -1, 0}};
    Faces rhombusFaces = {{0, 1, 2}, {1, 0, 3}};
    divideMeshFaces(rhombus, rhombusFaces, nullptr, 1.2f, 4, true);
    EXPECT_EQ(rhombusFaces, (Faces{{0, 4, 2}, {4, 0, 3}, {4, 1, 2}, {1, 4, 3}}));
}

// Far from the origin an edge one or two float steps long (0.0625 at 1e6) has no midpoint of its
// own: it must be left whole, or its half (the whole edge again) is split forever.
TEST(LongestEdgeSubdivision, EndsOnEdgesAFloatStepLong) {
    const float x = 1e6f, step = 0.0625f;
    struct Case {
        const char* label;
        Points vertices;
        size_t budget;
    };
    const Case cases[] = {
        {"one step along x", {{x, 0, 0}, {x + step, 0, 0}, {x, step, 0}}, noBudget},
        {"two steps along x", {{x, 0, 0}, {x + 2 * step, 0, 0}, {x + step, step, 0}}, noBudget},
        {"steps along x and y", {{x, x, 0}, {x + step, x, 0}, {x, x + step, 0}}, noBudget},
        {"one step, with a budget", {{x, 0, 0}, {x + step, 0, 0}, {x, step, 0}}, 1000},
    };
    for (const Case& c : cases) {
        const velmora_test::ChildResult result = velmora_test::runInChild(
            [&] {
                Points vertices = c.vertices;
                Faces faces = {{0, 1, 2}};
                divideMeshFaces(vertices, faces, nullptr, 0.5f, c.budget, false);
                return faces.size() < 100 ? 0 : 1;
            },
            10);
        ASSERT_TRUE(result.exited) << c.label << ": signal " << result.signal;
        EXPECT_EQ(result.status, 0) << c.label;
    }
}

TEST(LongestEdgeSubdivision, CheckFaceFlipCases) {
    const cv::Point3f p0(0, 0, 0), p1(10, 0, 0);
    EXPECT_TRUE(checkFaceFlip(p0, p1, {3, 1, 0}, {3, -1, 0}, 2.f, 0.99f, 1e-8f));
    EXPECT_FALSE(checkFaceFlip(p0, p1, {3, 4, 0}, {3, -4, 0}, 2.f, 0.99f, 1e-8f));   // diagonal too long
    EXPECT_FALSE(checkFaceFlip(p0, p1, {3, 1, 0}, {3, -1, 1}, 2.f, 0.99f, 1e-8f));   // folded
    EXPECT_FALSE(checkFaceFlip(p0, p1, {12, 1, 0}, {12, -1, 0}, 2.f, 0.99f, 1e-8f)); // not convex
    EXPECT_FALSE(checkFaceFlip(p0, p1, {3, 1, 0}, {3, 1, 0}, 2.f, 0.99f, 1e-8f));    // p2 = p3 with area
    EXPECT_TRUE(checkFaceFlip(p0, p1, {3, 0, 0}, {3, 0, 0}, 2.f, 0.99f, 1e-8f));     // p2 = p3, no area
}

TEST(LongestEdgeSubdivision, RefusesBadInputWithoutChange) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        Faces faces;
        UvLists uv;
        bool withUv;
    };
    const std::vector<Case> cases = {
        {{{0, 1}}, {}, false},
        {{{0, 1, 3}}, {}, false},
        {{{0, 1, 2}}, {}, true},
        {{{0, 1, 2}}, {{{0, 0}, {1, 0}}}, true},
    };
    for (Case c : cases) {
        const Case before = c;
        EXPECT_THROW(divideMeshFaces(vertices, c.faces, c.withUv ? &c.uv : nullptr, 1.f, noBudget, true),
                     vorlune::CheckFailedException);
        EXPECT_EQ(c.faces, before.faces);
        EXPECT_EQ(vertices.size(), 3u);
    }
    Faces faces = {{0, 1, 2}};
    EXPECT_THROW(divideMeshFaces(vertices, faces, nullptr, 0.f, noBudget, false), std::invalid_argument);
    divideMeshFaces(vertices, faces, nullptr, -1.f, 20, false);  // a budget makes it end
    EXPECT_GE(faces.size(), 20u);

    // Every edge of zero length: nothing could ever be split, so no budget is needed.
    Points point = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    const Faces collapsed = {{0, 1, 2}, {2, 1, 0}};
    faces = collapsed;
    divideMeshFaces(point, faces, nullptr, 1.f, noBudget, true);
    EXPECT_EQ(faces, collapsed);
    EXPECT_EQ(point.size(), 3u);
}

// A face with a repeated index or more than three corners has no single corner opposite a split
// edge; splitting it made junk faces without end. It counts towards the mean edge, and stays.
TEST(LongestEdgeSubdivision, LeavesFacesThatAreNotPlainTrianglesAsTheyAre) {
    Points vertices = {{0, 0, 0}, {10, 0, 0}, {5, std::sqrt(11.f), 0}, {5, -std::sqrt(11.f), 0}};
    // The mean of the first three edges of every face is 64 / 9: only the triangle's edge (0, 1)
    // of length 10 is longer, and all three faces hold that vertex pair.
    Faces faces = {{0, 1, 2}, {0, 0, 1}, {0, 3, 1, 2}};
    UvLists uv = {{{0, 0}, {1, 0}, {0.5, 1}}, {{7, 7}, {7, 7}, {8, 8}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}};
    meshtest::LogCapture log(google::GLOG_WARNING);
    divideMeshFaces(vertices, faces, &uv, 1.f, 1000, false);
    ASSERT_EQ(vertices.size(), 5u);
    EXPECT_EQ(vertices[4], cv::Point3f(5, 0, 0));
    EXPECT_EQ(faces, (Faces{{0, 4, 2}, {0, 0, 1}, {0, 3, 1, 2}, {4, 1, 2}}));
    EXPECT_EQ(uv, (UvLists{{{0, 0}, {0.5, 0}, {0.5, 1}},
                           {{7, 7}, {7, 7}, {8, 8}},
                           {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
                           {{0.5, 0}, {1, 0}, {0.5, 1}}}));
    EXPECT_EQ(log.texts(google::GLOG_WARNING),
              std::vector<std::string>{"divideMeshFaces: 2 faces are not triangles of three distinct vertices (the "
                                       "first is face 1); they are left as they are"});
}

double signedArea(const Points& v, const Faces& faces, cv::Point3d& vectorArea) {
    double area = 0;
    vectorArea = {0, 0, 0};
    for (const auto& f : faces) {
        const cv::Point3d a(v[f[0]]), b(v[f[1]]), c(v[f[2]]);
        const cv::Point3d n = (b - a).cross(c - a);
        vectorArea += n * 0.5;
        area += 0.5 * cv::norm(n);
    }
    return area;
}

TEST(LongestEdgeSubdivision, MatchesTheLiteralFormAndKeepsTheSurface) {
    for (unsigned seed = 1; seed <= 16; ++seed) {
        const bool manifold = seed % 2 == 0;
        meshgen::TestMesh mesh = manifold ? meshgen::holedGrid(seed, 10, 1.f, 0.2) : meshgen::nonManifold(seed, 10, 1.f);
        const bool flips = seed % 4 < 2;
        const float factor = 0.6f + 0.1f * static_cast<float>(seed % 5);
        meshgen::TestMesh expected = mesh;
        literal::divideMeshFaces(expected.vertices, expected.faces, &expected.uvMapping, factor, noBudget, flips);
        cv::Point3d vectorBefore, vectorAfter;
        const double areaBefore = signedArea(mesh.vertices, mesh.faces, vectorBefore);
        divideMeshFaces(mesh.vertices, mesh.faces, &mesh.uvMapping, factor, noBudget, flips);
        ASSERT_EQ(mesh.faces, expected.faces) << seed;
        ASSERT_EQ(mesh.uvMapping, expected.uvMapping) << seed;
        ASSERT_EQ(mesh.vertices.size(), expected.vertices.size()) << seed;
        for (size_t v = 0; v < mesh.vertices.size(); ++v) ASSERT_EQ(mesh.vertices[v], expected.vertices[v]) << seed;
        if (!manifold) continue;
        const double areaAfter = signedArea(mesh.vertices, mesh.faces, vectorAfter);
        EXPECT_NEAR(areaAfter, areaBefore, 1e-3 * areaBefore) << seed;
        EXPECT_LT(cv::norm(vectorAfter - vectorBefore), 1e-3 * areaBefore) << seed;
        // No edge longer than the limit is left.
        meshgen::TestMesh original = meshgen::holedGrid(seed, 10, 1.f, 0.2);
        float sum = 0.f;
        for (const auto& f : original.faces)
            for (int k = 0; k < 3; ++k) sum += literal::lengthOf(original.vertices[f[k]] - original.vertices[f[(k + 1) % 3]]);
        const float limit = sum / static_cast<float>(original.faces.size() * 3) * factor;
        for (const auto& f : mesh.faces)
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(literal::lengthOf(mesh.vertices[f[k]] - mesh.vertices[f[(k + 1) % 3]]), limit) << seed;
    }
}

}  // namespace
