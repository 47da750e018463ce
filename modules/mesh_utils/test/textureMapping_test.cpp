/*
 * Tests pixel2point, point2pixel and pixel2pixel, which map between texture coordinates and points
 * through the affine map fixed by a triangle's corners. Corners and the centroid map both ways,
 * points outside the triangle extend affinely, and points off the plane project onto it. Unusable
 * faces, NaN input and collinear texture points give NaN. Only the singular-system case logs an
 * error.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"
#include "ondrel/mesh_utils/textureMapping.hpp"

namespace {

// A point counts as NaN only when every component is NaN.
bool isNaN(const cv::Point3f& p) { return std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z); }
bool isNaN(const cv::Point2d& p) { return std::isnan(p.x) && std::isnan(p.y); }

vorlune::Mesh texturedTriangle() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 2, 2}, {9, 9, 9}};
    // Face 1 has collinear texture points, face 2 two corners, and face 3 an index past the four
    // vertices.
    mesh.faces = {{0, 1, 2}, {0, 1, 3}, {0, 1}, {0, 1, 7}};
    mesh.parametrization.uvMapping = {{{10, 10}, {30, 10}, {10, 50}},
                                      {{0, 0}, {1, 1}, {2, 2}},  // texture points on one line
                                      {{0, 0}, {1, 0}},
                                      {{0, 0}, {1, 0}, {0, 1}}};
    return mesh;
}

TEST(TextureMapping, CornersCentroidAndOutsideMapAffinely) {
    const vorlune::Mesh mesh = texturedTriangle();
    const size_t face = 0;
    const auto& uv = mesh.parametrization.uvMapping[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(cv::norm(pixel2point(mesh, face, uv[k]) - mesh.vertices[k]), 1e-5);
        EXPECT_LT(cv::norm(point2pixel(mesh, face, mesh.vertices[k]) - uv[k]), 1e-4);
    }
    const cv::Point2d centroidUv = (uv[0] + uv[1] + uv[2]) / 3.0;
    const cv::Point3f centroid = (mesh.vertices[0] + mesh.vertices[1] + mesh.vertices[2]) / 3.f;
    EXPECT_LT(cv::norm(pixel2point(mesh, face, centroidUv) - centroid), 1e-5);
    // Outside the triangle: the affine extension, not clamped.
    EXPECT_LT(cv::norm(pixel2point(mesh, face, {50, 10}) - cv::Point3f(8, 0, 0)), 1e-5);
    // Off the plane: the projection.
    const cv::Point3f off = centroid + cv::Point3f(0, 1, -1) * 3.f;
    EXPECT_LT(cv::norm(point2pixel(mesh, face, off) - centroidUv), 1e-4);
    EXPECT_LT(cv::norm(pixel2pixel(uv, uv, {17, 23}) - cv::Point2d(17, 23)), 1e-4);
    // (20, 30) = (10, 10) + 0.5·(20, 0) + 0.5·(0, 40), so both weights are 0.5 and map to (0.5,
    // 0.5).
    EXPECT_LT(cv::norm(pixel2pixel(uv, {{0, 0}, {1, 0}, {0, 1}}, {20, 30}) - cv::Point2d(0.5, 0.5)), 1e-6);
}

TEST(TextureMapping, UnreadableInputGivesNaNAndOnlyASingularSystemLogs) {
    const vorlune::Mesh mesh = texturedTriangle();
    struct Case {
        size_t face;
        bool logs;
    };
    // Faces 4 and size_t(-1) lie past the four faces.
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false}, Case{size_t(-1), false}}) {
        meshtest::LogCapture log;
        EXPECT_TRUE(isNaN(pixel2point(mesh, c.face, {0.5, 0.5}))) << c.face;
        EXPECT_EQ(log.count(google::GLOG_ERROR, "Wrong system: "), c.logs ? 1u : 0u) << c.face;
        // Face 1 is a proper triangle in space: only its texture points are on one line.
        EXPECT_EQ(isNaN(point2pixel(mesh, c.face, {0.5f, 0.5f, 0.f})), c.face != 1) << c.face;
    }
    meshtest::LogCapture log;
    EXPECT_TRUE(isNaN(pixel2point(mesh, 0, {std::nan(""), 1})));
    EXPECT_TRUE(isNaN(point2pixel(mesh, 0, {1, std::nanf(""), 0})));
    EXPECT_TRUE(isNaN(pixel2pixel({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 0})));
    EXPECT_TRUE(isNaN(pixel2pixel({{0, 0}, {1, 0}, {0, 1}}, {{0, 0}}, {0, 0})));
    // NaN inputs and short corner lists give NaN without logging.
    EXPECT_EQ(log.size(), 0u);
    // Collinear source points make the system singular, which is the case that logs.
    EXPECT_TRUE(isNaN(pixel2pixel({{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 0})));
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Wrong system: "), 1u);
}

}  // namespace
