/*
 * Tests three mesh queries. calcVolume's sign follows the face winding, and faces it cannot read
 * are skipped with a logged error. findBestCutZ picks the middle of the widest band of heights,
 * within the bounds, that holds no vertex. rayIntersectsFace is checked against a table of edge
 * cases and against the double-precision mollerTrumbore helper on random triangles. The helper
 * serves only that random comparison.
 */
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"
#include "ondrel/mesh_utils/meshQueries.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Points = std::vector<cv::Point3f>;
// nan and inf feed the table cases, where a non-finite bound or ray must give NaN or no hit rather
// than a number.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(MeshVolume, SignFollowsTheWindingAndBadFacesAreSkipped) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    EXPECT_FLOAT_EQ(calcVolume(cube.vertices, cube.faces), 1.f);
    Faces reversed = cube.faces;
    for (auto& f : reversed) std::reverse(f.begin(), f.end());
    // Reversing every face flips each normal, so the same cube measures -1.
    EXPECT_FLOAT_EQ(calcVolume(cube.vertices, reversed), -1.f);
    EXPECT_EQ(calcVolume(cube.vertices, {}), 0.f);

    Faces withBad = cube.faces;
    withBad.push_back({0, 1, 99});
    // One face points past the eight cube vertices and one has only two corners; each is skipped,
    // so the volume stays 1.
    withBad.push_back({0, 1});
    meshtest::LogCapture log;
    EXPECT_FLOAT_EQ(calcVolume(cube.vertices, withBad), 1.f);
    // Each skipped face logs once, giving two errors.
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Wrong data structure!"), 2u);
}

TEST(BestCutZ, WidestEmptyBand) {
    struct Case {
        std::vector<float> heights;
        float minZ, maxZ, expected;
    };
    // Worked cases within [0, 10]: {1, 3} gives bands of width 1, 2 and 7, so 3..10 wins and its
    // middle is 6.5. {1, 2, 9} gives 1, 1, 7, 1, so the result is 5.5. {3, 5, 7} gives 3, 2, 2, 3,
    // and the tie goes to 0..3, so 1.5. {nan, 4, nan} leaves 0..4 and 4..10, so 7.
    const std::vector<Case> cases = {
        {{20, -3}, 0, 10, 5},        // nothing inside: middle of the bounds
        {{1, 3}, 0, 10, 6.5f},       // upper band beats the inner one
        {{1, 2, 9}, 0, 10, 5.5f},    // inner band
        {{3, 5, 7}, 0, 10, 1.5f},    // equal lower and upper bands: the lower one
        {{0, 10}, 0, 10, 5},         // bounds included
        {{nan, 4, nan}, 0, 10, 7},   // NaN ignored
        {{1, 2}, nan, 10, nan},
    };
    for (const Case& c : cases) {
        Points vertices;
        for (float z : c.heights) vertices.emplace_back(0.f, 0.f, z);
        // Every expected value is an exact binary fraction, so plain equality is used.
        const float cut = findBestCutZ(vertices, c.minZ, c.maxZ);
        // NaN never compares equal, so a NaN expectation is checked through isnan.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(cut));
        else EXPECT_EQ(cut, c.expected) << ::testing::PrintToString(c.heights);
    }
}

// A right triangle in the plane z = 0 with legs of 2, so every hit has z = 0.
const Points triangle = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};

TEST(RayFace, TableOfRays) {
    struct Case {
        cv::Point3f origin, direction;
        std::vector<size_t> face;
        bool hit;
        cv::Point3f point;
    };
    // Directions need not be unit length, and a ray starting on the face hits at its origin. A
    // point on an edge counts as inside. Faces with two corners, an out-of-range index or a
    // repeated index give a plain miss.
    const std::vector<Case> cases = {
        {{0.5f, 0.5f, 1}, {0, 0, -1}, {0, 1, 2}, true, {0.5f, 0.5f, 0}},
        {{0.5f, 0.5f, -1}, {0, 0, 2}, {0, 1, 2}, true, {0.5f, 0.5f, 0}},  // from the back, any length
        {{0.5f, 0.5f, 0}, {0, 0, 1}, {0, 1, 2}, true, {0.5f, 0.5f, 0}},   // starts on the face
        {{0.5f, 0.5f, 1}, {0, 0, 1}, {0, 1, 2}, false, {}},               // pointing away
        {{0.5f, 0.5f, 1}, {1, 0, 0}, {0, 1, 2}, false, {}},               // parallel
        {{1, 0, 1}, {0, 0, -1}, {0, 1, 2}, true, {1, 0, 0}},              // on an edge
        {{3, 3, 1}, {0, 0, -1}, {0, 1, 2}, false, {}},                    // outside
        {{0.5f, 0.5f, 1}, {0, 0, -1}, {0, 1}, false, {}},
        {{0.5f, 0.5f, 1}, {0, 0, -1}, {0, 1, 7}, false, {}},
        {{0.5f, 0.5f, 1}, {0, 0, -1}, {0, 1, 1}, false, {}},              // degenerate
        {{nan, 0.5f, 1}, {0, 0, -1}, {0, 1, 2}, false, {}},
        {{0.5f, 0.5f, 1}, {0, inf, -1}, {0, 1, 2}, false, {}},
        {{0.5f, 0.5f, 1}, {nan, nan, nan}, {0, 1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        // The -7 sentinel shows that a miss leaves the output point untouched.
        cv::Point3f point(-7, -7, -7);
        EXPECT_EQ(rayIntersectsFace(triangle, c.origin, c.direction, c.face, &point), c.hit)
            << c.origin << c.direction << ::testing::PrintToString(c.face);
        EXPECT_EQ(point, c.hit ? c.point : cv::Point3f(-7, -7, -7));
    }
    // A face with four corners fails a check, unlike the short or out-of-range faces above, which
    // only miss.
    EXPECT_THROW(rayIntersectsFace(triangle, {0, 0, 1}, {0, 0, -1}, {0, 1, 2, 0}), vorlune::CheckFailedException);
}

// Moller-Trumbore in double: the hit parameter and barycentric coordinates.
bool mollerTrumbore(const cv::Point3d& o, const cv::Point3d& d, const cv::Point3d& a, const cv::Point3d& b,
                    const cv::Point3d& c, double& u, double& v, double& t) {
    // e1 and e2 are edges from a, and p = d × e2. det is the triple product of d, e1 and e2.
    const cv::Point3d e1 = b - a, e2 = c - a, p = d.cross(e2);
    const double det = e1.dot(p);
    // A near-zero det means the ray is parallel to the plane or the triangle is degenerate. The
    // outputs then stay as the caller set them.
    if (std::abs(det) < 1e-12) return false;
    const cv::Point3d s = o - a, q = s.cross(e1);
    // u and v are the barycentric weights of b and c. t is the hit distance in units of |d|.
    u = s.dot(p) / det;
    v = d.dot(q) / det;
    t = e2.dot(q) / det;
    // Edges and t = 0 count as hits, matching the table above.
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0;
}

TEST(RayFace, AgreesWithDoubleMollerTrumboreAwayFromEdges) {
    // The fixed seed makes every run draw the same 2000 triangles.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-3.f, 3.f);
    int compared = 0;
    for (int k = 0; k < 2000; ++k) {
        Points v;
        for (int i = 0; i < 3; ++i) v.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        const cv::Point3f origin(coordinate(random), coordinate(random), coordinate(random));
        const cv::Point3f direction(coordinate(random), coordinate(random), coordinate(random));
        // These start at 0, so a parallel case, which returns before setting them, is skipped by
        // the margin test below.
        double u = 0, w = 0, t = 0;
        const bool expected = mollerTrumbore(origin, direction, v[0], v[1], v[2], u, w, t);
        const double margin = 1e-3;
        // Near an edge, a corner or t = 0, float and double rounding can decide differently, so
        // those draws are skipped.
        if (std::abs(u) < margin || std::abs(w) < margin || std::abs(1 - u - w) < margin || std::abs(t) < margin) continue;
        const cv::Point3d n = cv::Point3d(v[1] - v[0]).cross(cv::Point3d(v[2] - v[0]));
        // Rays within about 1e-3 of the face's plane (the normalised dot product) are skipped for
        // the same reason.
        if (std::abs(n.dot(cv::Point3d(direction))) < 1e-3 * cv::norm(n) * cv::norm(cv::Point3d(direction))) continue;
        cv::Point3f hit;
        ASSERT_EQ(rayIntersectsFace(v, origin, direction, {0, 1, 2}, &hit), expected) << k;
        if (expected) {
            const cv::Point3d p = cv::Point3d(origin) + cv::Point3d(direction) * t;
            // The tolerance grows with the distance travelled, t·|d|.
            EXPECT_LT(cv::norm(cv::Point3d(hit) - p), 1e-3 * (1 + t * cv::norm(cv::Point3d(direction))));
        }
        ++compared;
    }
    // At least 1500 draws must survive the skips, so the filters cannot quietly empty the test.
    EXPECT_GT(compared, 1500);
}

}  // namespace
