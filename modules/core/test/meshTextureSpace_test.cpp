/*
 * Tests the texture-space helpers: drawing one face's UV polygon into a mask, building a coverage
 * mask for all faces, and searching the atlas row by row for an uncovered rectangle. It also
 * covers painting a colour block into free space or pointing at an existing patch of that colour,
 * wrapping a panorama image onto a mesh as a sphere texture, and converting 3-channel textures to
 * BGRA. Expected images are drawn with OpenCV on a clone, so any difference comes from the
 * function under test. LogCapture records glog output, so error and warning paths are checked by
 * their text.
 */
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/imgproc.hpp>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using meshtest::LogCapture;
using Corners = std::vector<cv::Point2d>;

TEST(FillFaceMask, DrawsOnlyFacesInsideTheMask) {
    // A corner that is infinite, NaN, negative after rounding, at or past the mask's width, or
    // beyond int range makes fillFaceMask skip the whole face instead of clipping it.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Corners corners;
        std::vector<cv::Point> drawn;  // the rounded polygon, empty when nothing is drawn
    } cases[] = {
        {"inside", {{1, 1}, {5, 1}, {1, 5}}, {{1, 1}, {5, 1}, {1, 5}}},
        {"rounds to the last column", {{1, 1}, {7.4, 1}, {1, 5}}, {{1, 1}, {7, 1}, {1, 5}}},
        {"rounds to the column count", {{1, 1}, {7.5, 1}, {1, 5}}, {}},
        {"ties to even", {{0.5, 0.5}, {6.5, 1.5}, {2.5, 4.5}}, {{0, 0}, {6, 2}, {2, 4}}},
        {"negative", {{-0.6, 1}, {5, 1}, {1, 5}}, {}},
        {"infinite", {{1, 1}, {inf, 1}, {1, 5}}, {}},
        {"not a number", {{1, 1}, {5, nan}, {1, 5}}, {}},
        {"beyond int range", {{1, 1}, {1e12, 1}, {1, 5}}, {}},
        {"no corners", {}, {}},
    };
    for (const auto& c : cases) {
        // The background value 3 lets any pixel written outside the polygon show up in the
        // comparison.
        cv::Mat mask(8, 8, CV_8UC1, cv::Scalar(3)), expected = mask.clone();
        vorlune::fillFaceMask(c.corners, mask, cv::Scalar(200));
        // Expected pixels are drawn with fillConvexPoly using 8-connected lines and no fractional
        // shift.
        if (!c.drawn.empty()) cv::fillConvexPoly(expected, c.drawn, cv::Scalar(200), cv::LINE_8, 0);
        EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0) << c.name;
    }
}

TEST(ComputeUvMask, ZerosWithFacesAt255) {
    cv::Mat mask(2, 2, CV_8UC1, cv::Scalar(9));
    // An empty face list still reallocates the mask to the requested size and zeroes it.
    vorlune::computeUvMask({}, cv::Size(5, 4), mask);
    EXPECT_EQ(mask.size(), cv::Size(5, 4));
    EXPECT_EQ(cv::countNonZero(mask), 0);
    // The 9 pixels are the 3 x 3 square alone. The triangle reaching x = 9 on a 5-wide mask adds
    // none.
    vorlune::computeUvMask({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {9, 0}, {0, 1}}}, cv::Size(5, 4), mask);
    EXPECT_EQ(cv::countNonZero(mask == 255), 9);
}

vorlune::Mesh texturedMesh(int rows, int columns, std::vector<Corners> uvMapping) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.parametrization.texture = cv::Mat(rows, columns, CV_8UC3, cv::Scalar(10, 20, 30));
    mesh.parametrization.uvMapping = std::move(uvMapping);
    return mesh;
}

// Position is set to (-1, -1) before each call and is expected to stay there whenever no space is
// found.
TEST(FindFreeUvSpace, FirstFreeCornerRowByRow) {
    const struct {
        const char* name;
        vorlune::Mesh mesh;
        cv::Size size;
        bool found;
        cv::Point position;
    } cases[] = {
        {"empty atlas", texturedMesh(100, 100, {}), {10, 10}, true, {0, 0}},
        {"as wide as the texture", texturedMesh(100, 100, {}), {100, 10}, false, {-1, -1}},
        {"one face covers the top left", texturedMesh(100, 100, {{{0, 0}, {19, 0}, {19, 19}, {0, 19}}}), {10, 10},
         true, {20, 0}},
        {"zero width", texturedMesh(100, 100, {}), {0, 10}, true, {0, 0}},
        {"0 x 0 on a covered atlas", texturedMesh(100, 100, {{{0, 0}, {99, 0}, {99, 99}, {0, 99}}}), {0, 0}, true,
         {0, 0}},
        {"zero width, as tall as the texture", texturedMesh(100, 100, {}), {0, 100}, false, {-1, -1}},
        {"negative width", texturedMesh(100, 100, {}), {-1, 0}, false, {-1, -1}},
        {"negative height", texturedMesh(100, 100, {}), {0, -1}, false, {-1, -1}},
        {"no texture", meshtest::emptyMesh(), {1, 1}, false, {-1, -1}},
    };
    for (const auto& c : cases) {
        cv::Point position(-1, -1);
        // A fresh capture for each case keeps the error from the no-texture case out of the other
        // cases.
        LogCapture log(google::GLOG_ERROR);
        EXPECT_EQ(vorlune::findFreeUvSpace(c.mesh, c.size, position), c.found) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
    LogCapture log(google::GLOG_ERROR);
    cv::Point position;
    vorlune::findFreeUvSpace(meshtest::emptyMesh(), {1, 1}, position);
    // A mesh without a texture logs exactly this one error.
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>{"empty texture!"});
}

// Past 4096² pixels a 32-bit sum of a 255-mask wraps; a covered 4096 x 4096 atlas stays covered.
TEST(FindFreeUvSpace, LargeFullyCoveredTexture) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // The face spans pixels 0 to 4096 inclusive, covering all 4097 x 4097 pixels.
    mesh.parametrization.texture = cv::Mat(4097, 4097, CV_8UC1, cv::Scalar(0));
    mesh.parametrization.uvMapping = {{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}};
    cv::Point position(-1, -1);
    EXPECT_FALSE(vorlune::findFreeUvSpace(mesh, cv::Size(4000, 4000), position));
    EXPECT_EQ(position, cv::Point(-1, -1));
}

TEST(FindUvSpaceForColor, PaintsAFreeBlockOrPointsAtTheClosestColour) {
    // The face covers columns 0 to 9 on all rows, so the first free 5 x 3 block is at (10, 0).
    vorlune::Mesh mesh = texturedMesh(40, 40, {{{0, 0}, {9, 0}, {9, 39}, {0, 39}}});
    cv::Point2d point;
    vorlune::findUvSpaceForColor(mesh, point, cv::Size(5, 3), cv::Vec3b(1, 2, 3));
    // The returned point is the block's centre with integer halves: (10 + 5 / 2, 0 + 3 / 2) = (12,
    // 1).
    EXPECT_EQ(point, cv::Point2d(12, 1));
    // (row 2, column 14) is the block's bottom-right pixel.
    EXPECT_EQ(mesh.parametrization.texture.at<cv::Vec3b>(2, 14), cv::Vec3b(1, 2, 3));
    // Only the block's first channel holds the value 1, since the background is (10, 20, 30), so 5
    // × 3 = 15 values match.
    EXPECT_EQ(cv::countNonZero(mesh.parametrization.texture.reshape(1) == 1), 15);

    vorlune::Mesh full = texturedMesh(40, 40, {{{0, 0}, {39, 0}, {39, 39}, {0, 39}}});
    full.parametrization.texture(cv::Rect(22, 17, 4, 4)).setTo(cv::Scalar(1, 2, 3));
    full.parametrization.texture(cv::Rect(30, 2, 4, 4)).setTo(cv::Scalar(1, 2, 3));
    const cv::Mat before = full.parametrization.texture.clone();
    LogCapture log(google::GLOG_WARNING);
    vorlune::findUvSpaceForColor(full, point, cv::Size(4, 4), cv::Vec3b(1, 2, 3));
    // Of the two exact colour matches, the one at (22, 17) is reported, by its centre (22 + 4 / 2,
    // 17 + 4 / 2).
    EXPECT_EQ(point, cv::Point2d(24, 19));
    // When no free space is found, nothing is painted.
    EXPECT_EQ(cv::norm(full.parametrization.texture, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(log.count(google::GLOG_WARNING, "No free space!"), 1u);

    // A 0 x 0 block fits anywhere, even on a covered texture, and paints nothing.
    point = cv::Point2d(-1, -1);
    vorlune::findUvSpaceForColor(full, point, cv::Size(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(point, cv::Point2d(0, 0));
    EXPECT_EQ(cv::norm(full.parametrization.texture, before, cv::NORM_INF), 0.0);
    // The count is still 1, so the 0 x 0 block raised no new warning.
    EXPECT_EQ(log.count(google::GLOG_WARNING, "No free space!"), 1u);
}

TEST(FindUvSpaceForColor, FourChannelTexturesGetOpaqueColourOthersAreRefused) {
    vorlune::Mesh mesh = texturedMesh(20, 20, {});
    cv::cvtColor(mesh.parametrization.texture, mesh.parametrization.texture, cv::COLOR_BGR2BGRA);
    mesh.parametrization.texture.setTo(cv::Scalar(0, 0, 0, 0));
    cv::Point2d point(-1, -1);
    vorlune::findUvSpaceForColor(mesh, point, cv::Size(2, 2), cv::Vec3b(5, 6, 7));
    // A BGRA texture gets the colour with alpha 255 at the block's top-left pixel.
    EXPECT_EQ(mesh.parametrization.texture.at<cv::Vec4b>(0, 0), cv::Vec4b(5, 6, 7, 255));

    // Any texture that is not 8-bit with 3 or 4 channels is refused: the point and pixels stay as
    // they were, and one error is logged.
    for (int type : {CV_8UC1, CV_16UC3, CV_32FC3}) {
        vorlune::Mesh other = meshtest::emptyMesh();
        other.parametrization.texture = cv::Mat(20, 20, type, cv::Scalar::all(0));
        point = cv::Point2d(-1, -1);
        LogCapture log(google::GLOG_ERROR);
        vorlune::findUvSpaceForColor(other, point, cv::Size(2, 2), cv::Vec3b(5, 6, 7));
        EXPECT_EQ(point, cv::Point2d(-1, -1)) << type;
        EXPECT_EQ(cv::countNonZero(other.parametrization.texture.reshape(1)), 0) << type;
        EXPECT_EQ(log.texts(google::GLOG_ERROR).size(), 1u) << type;
    }
}

TEST(TextureBackgroundSphere, PanoramaAroundTheOrigin) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // Vertex 3 is the origin, and face 1 uses only it. Vertices 4 and 5 lie just below and above
    // the -x axis, on either side of the azimuth's jump.
    mesh.vertices = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {-1, -0.01f, 0}, {-1, 0.01f, 0}};
    mesh.faces = {{0, 1, 2}, {3, 3, 3}, {4, 5, 2}};
    cv::Mat image(200, 400, CV_8UC1);
    // Each column's grey level is its index mod 256, so a shifted or mirrored copy would show up
    // as a pixel difference.
    for (int c = 0; c < 400; ++c) image.col(c).setTo(cv::Scalar(c % 256));
    vorlune::textureBackgroundSphere(image, mesh);

    const cv::Mat& texture = mesh.parametrization.texture;
    ASSERT_EQ(texture.type(), CV_8UC3);
    EXPECT_EQ(texture.size(), cv::Size(500, 200));
    // The texture is 100 columns wider than the image, and those extra columns repeat its first
    // 100, so faces crossing the seam can use u past 400.
    EXPECT_EQ(cv::norm(texture.colRange(400, 500), texture.colRange(0, 100), cv::NORM_INF), 0.0);
    const auto& uv = mesh.parametrization.uvMapping;
    EXPECT_EQ(uv[0][0].y, 0.0);
    EXPECT_EQ(uv[0][1], cv::Point2d(250, 100));
    EXPECT_NEAR(uv[0][2].x, 450, 1e-3);
    // The origin lands on the same texture point as the +x vertex.
    EXPECT_EQ(uv[1][0], cv::Point2d(250, 100));
    // Across the azimuth's jump, the corner near the left edge moves past the right edge.
    EXPECT_GT(uv[2][1].x, 400);
    EXPECT_GT(uv[2][0].x, 400);
    // The top of the image (+z) becomes +y.
    EXPECT_NEAR(mesh.vertices[0].y, 1, 1e-6);

    vorlune::Mesh untouched = meshtest::emptyMesh();
    untouched.vertices = {{1, 0, 0}};
    untouched.faces = {{0, 0, 0}};
    // An empty image throws an OpenCV error, and a float image fails the library's own check.
    EXPECT_THROW(vorlune::textureBackgroundSphere(cv::Mat(), untouched), cv::Exception);
    EXPECT_THROW(vorlune::textureBackgroundSphere(cv::Mat(2, 2, CV_32FC3), untouched), vorlune::CheckFailedException);
    // Neither failure wrote UV lists or moved the vertices.
    EXPECT_TRUE(untouched.parametrization.uvMapping.empty());
    EXPECT_EQ(untouched.vertices[0], cv::Point3f(1, 0, 0));
}

TEST(CvtTextureToBGRA, AddsAnOpaqueAlphaOrRefuses) {
    cv::Mat texture(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    vorlune::cvtTextureToBGRA(texture);
    EXPECT_EQ(texture.at<cv::Vec4b>(1, 1), cv::Vec4b(1, 2, 3, 255));
    // A second call on the now 4-channel texture leaves it as it is.
    vorlune::cvtTextureToBGRA(texture);
    EXPECT_EQ(texture.at<cv::Vec4b>(1, 1), cv::Vec4b(1, 2, 3, 255));
    cv::Mat gray(2, 2, CV_8UC1);
    try {
        vorlune::cvtTextureToBGRA(gray);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        // The message shows the expected type macro's expanded text and the two type values, 0 vs.
        // 24.
        EXPECT_STREQ(e.what(), "Check failed: texture.type() == (((0) & ((1 << 3) - 1)) + (((4)-1) << 3)) (0 vs. 24) ");
    }
}

}  // namespace
