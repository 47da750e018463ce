/*
 * Tests geometry helpers: depth-map conversion between metres as float and millimetres as 16-bit,
 * plane transforms, moving points by a pose, plane normals and bases, plane intersections, and
 * projection onto lines and planes. Failure paths are checked too. Wrong Mat types raise
 * cv::Exception, and failed checks are read back as text through checkFailureText. Degenerate
 * input yields NaN or zero results instead of throwing.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/test/poseFixtures.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "utils/test/expectNear.hpp"
#include "utils/test/failureText.hpp"

using ::testing::HasSubstr;

namespace {

using velmora_test::expectNear;
using velmora_test::checkFailureText;
using velmora_test::makePose;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(GeometryDepthMaps, FloatAndUshortConversions) {
    const cv::Mat floatMap(2, 2, CV_32FC1, cv::Scalar(1.5f));
    // A float map is returned as is, sharing its data instead of copying it.
    EXPECT_EQ(depth2float(floatMap).data, floatMap.data);

    // 0 mm means no reading and becomes NaN; other values are divided by 1000, so 65535 gives
    // 65.535 m.
    const cv::Mat millimetres = (cv::Mat_<uint16_t>(1, 3) << 0, 1000, 65535);
    const cv::Mat metres = depth2float(millimetres);
    EXPECT_TRUE(std::isnan(metres.at<float>(0)));
    EXPECT_EQ(metres.at<float>(1), 1.0f);
    EXPECT_NEAR(metres.at<float>(2), 65.535f, 1e-4f);

    // In the reverse direction, NaN and negative depths become 0. 70 m saturates at 65535, 1 m
    // gives 1000 and 0.0014 m gives 1.
    const cv::Mat input = (cv::Mat_<float>(1, 5) << kNaN, -0.5f, 70.0f, 1.0f, 0.0014f);
    const cv::Mat back = depth2ushort(input);
    EXPECT_EQ(back.type(), CV_16UC1);
    EXPECT_EQ(cv::Mat_<uint16_t>(back)(0, 0), 0);
    EXPECT_EQ(cv::Mat_<uint16_t>(back)(0, 1), 0);
    EXPECT_EQ(cv::Mat_<uint16_t>(back)(0, 2), 65535);
    EXPECT_EQ(cv::Mat_<uint16_t>(back)(0, 3), 1000);
    EXPECT_EQ(cv::Mat_<uint16_t>(back)(0, 4), 1);
    EXPECT_TRUE(std::isnan(input.at<float>(0)));  // the input is never written

    // Signed 16-bit and three-channel input are refused by depth2float, and double input by
    // depth2ushort.
    EXPECT_THROW(depth2float(cv::Mat(2, 2, CV_16SC1)), cv::Exception);
    EXPECT_THROW(depth2float(cv::Mat(2, 2, CV_16UC3)), cv::Exception);
    EXPECT_THROW(depth2ushort(cv::Mat(2, 2, CV_64FC1)), cv::Exception);
}

TEST(GeometryPlanes, TransformPlaneMovesAndNormalises) {
    const cv::Vec4f moved = transformPlane(cv::Vec4f(0, 0, 1, 0), makePose(0, 0, 0, 0, 0, 1));
    // Moving the plane z = 0 up by 1 gives z - 1 = 0.
    EXPECT_EQ(moved, cv::Vec4f(0, 0, 1, -1));

    // A non-unit normal describes the same plane after the move.
    const PoseRT p = makePose(0.3, -0.2, 0.5, 1, 2, 3);
    const cv::Vec4f plane(0, 0, 4, -8);  // z = 2
    // The result's normal has unit length even though the input's has length 4. Points on the
    // plane moved by the same pose must lie on the result.
    const cv::Vec4f transformed = transformPlane(plane, p);
    EXPECT_NEAR(cv::norm(cv::Vec3f(transformed[0], transformed[1], transformed[2])), 1.0, 1e-6);
    std::vector<cv::Point3f> onPlane = {{0, 0, 2}, {1, -3, 2}, {5, 2, 2}}, movedPoints;
    project3dPoints(onPlane, p, movedPoints);
    for (const cv::Point3f& q : movedPoints) EXPECT_NEAR(distFromPointToPlane(q, transformed), 0.0f, 1e-5f);

    // The rotation-and-translation form raises on a CV_32F rotation and on a 1x3 translation.
    EXPECT_THROW(transformPlane(plane, cv::Mat::eye(3, 3, CV_32FC1), cv::Mat::zeros(3, 1, CV_64FC1)), cv::Exception);
    EXPECT_THROW(transformPlane(plane, cv::Mat::eye(3, 3, CV_64FC1), cv::Mat::zeros(1, 3, CV_64FC1)), cv::Exception);
}

TEST(GeometryPoints, RigidTransformForms) {
    // 90° about z, then +(1, 2, 3). (1, 0, 0) turns to (0, 1, 0) and ends at (1, 3, 3). (0, 1, 2)
    // turns to (-1, 0, 2) and ends at (0, 2, 5).
    const PoseRT p = makePose(0, 0, CV_PI / 2, 1, 2, 3);
    std::vector<cv::Point3f> points = {{1, 0, 0}, {0, 1, 2}}, out;
    project3dPoints(points, p, out);
    ASSERT_EQ(out.size(), 2u);
    expectNear(out[0], {1, 3, 3});
    expectNear(out[1], {0, 2, 5});

    // Same vector as input and output.
    project3dPoints(points, p, points);
    expectNear(points[0], {1, 3, 3});

    cv::Point3f single(1, 0, 0), moved;
    // The scale is applied before the pose: (1, 0, 0) becomes (2, 0, 0), then +1 in z gives (2, 0,
    // 1); the input is left untouched.
    project3dPoints(single, 2.0f, makePose(0, 0, 0, 0, 0, 1), moved);
    EXPECT_EQ(moved, cv::Point3f(2, 0, 1));
    EXPECT_EQ(single, cv::Point3f(1, 0, 0));

    out = {{9, 9, 9}};
    // Empty input clears the output rather than keeping its old points.
    project3dPoints(std::vector<cv::Point3f>(), p, out);
    EXPECT_TRUE(out.empty());

    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0, 0, CV_PI / 2), tvec = (cv::Mat_<double>(3, 1) << 1, 2, 3);
    // The rvec/tvec form gives the same result as the PoseRT form. A CV_32F rvec is refused, and
    // so is a 1x1 translation in the internal form.
    project3dPoints({{1, 0, 0}}, rvec, tvec, out);
    expectNear(out[0], {1, 3, 3});
    cv::Mat singleRvec;
    rvec.convertTo(singleRvec, CV_32F);
    EXPECT_THROW(project3dPoints({{1, 0, 0}}, singleRvec, tvec, out), cv::Exception);
    EXPECT_THROW(project3dPointsInternal({{1, 0, 0}}, cv::Mat::eye(3, 3, CV_64FC1), cv::Mat::zeros(1, 1, CV_64FC1), out),
                 cv::Exception);
}

TEST(GeometryPoints, RotateVerticesUsesTheInverseRotation) {
    std::vector<cv::Point3f> vertices = {{1, 0, 0}};
    const cv::Mat rvec = (cv::Mat_<float>(3, 1) << 0, 0, static_cast<float>(CV_PI / 2));
    // Rotating by +90° about z sends (1, 0, 0) to (0, -1, 0), as a -90° turn would.
    rotateVertices(vertices, rvec);
    expectNear(vertices[0], {0, -1, 0});
    cv::Point3f vertex(0, 1, 0);
    rotateVertex(vertex, rvec);
    expectNear(vertex, {1, 0, 0});
    // A 1x3 rotation vector is refused.
    EXPECT_THROW(rotateVertex(vertex, cv::Mat::zeros(1, 3, CV_64FC1)), cv::Exception);
}

// M adds 1 to x and sets w = 2: (1 + 1, 2, 3) / 2 = (1, 1, 1.5). The float copy gives the same
// answer, so both depths are accepted.
TEST(GeometryPoints, TransformPointDividesByTheFourthComponent) {
    cv::Mat M = cv::Mat::eye(4, 4, CV_64FC1);
    M.at<double>(0, 3) = 1;
    M.at<double>(3, 3) = 2;
    cv::Point3d out;
    transformPoint(M, {1, 2, 3}, out);
    EXPECT_EQ(out, cv::Point3d(1, 1, 1.5));
    cv::Mat single;
    M.convertTo(single, CV_32F);
    transformPoint(single, {1, 2, 3}, out);
    EXPECT_EQ(out, cv::Point3d(1, 1, 1.5));
}

TEST(GeometryPlanes, NormalsAndBases) {
    // The raw coefficients are used without normalising: 2·3 - 1 = 5.
    EXPECT_EQ(distFromPointToPlane({1, 2, 3}, cv::Vec4f(0, 0, 2, -1)), 5.0f);

    // With normalising on, (0, 3, 4) is divided by its length 5.
    expectNear(getPlaneNormal(cv::Vec4f(0, 3, 4, 1), true), {0, 0.6f, 0.8f});
    EXPECT_EQ(getPlaneNormal(cv::Vec4f(0, 3, 4, 1), false), cv::Point3f(0, 3, 4));
    ::testing::internal::CaptureStderr();
    // A zero normal comes back as zero with a message on stderr instead of NaN.
    EXPECT_EQ(getPlaneNormal(cv::Vec4f(0, 0, 0, 5), true), cv::Point3f(0, 0, 0));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("zero plane normal:[0, 0, 0]"));

    struct Case {
        cv::Point3f n, u, v;
    };
    // h is 1/√2 in float.
    const float h = 0.70710677f;
    // For n along z the basis is the x and y axes turned 45°. For n along x it is (0, -1, 0) and
    // (0, 0, -1), whose cross product is (1, 0, 0).
    for (const Case& c : {Case{{0, 0, 1}, {h, h, 0}, {-h, h, 0}}, Case{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}) {
        cv::Point3f u, v;
        getPlanarBasis(c.n, u, v);
        expectNear(u, c.u);
        expectNear(v, c.v);
    }
    // An arbitrary, non-unit normal: u and v are unit, orthogonal and right-handed with it.
    const cv::Point3f n(0.3f, -2.0f, 0.7f);
    cv::Point3f u, v;
    getPlanarBasis(n, u, v);
    EXPECT_NEAR(cv::norm(u), 1.0, 1e-6);
    EXPECT_NEAR(cv::norm(v), 1.0, 1e-6);
    EXPECT_NEAR(u.dot(v), 0.0f, 1e-6f);
    EXPECT_NEAR(u.dot(n), 0.0f, 1e-6f);
    // u × v points along n, so the basis is right-handed.
    EXPECT_GT(u.cross(v).dot(n), 0.0f);

    // A zero normal gives NaN components.
    getPlanarBasis({0, 0, 0}, u, v);
    EXPECT_TRUE(std::isnan(u.x) && std::isnan(v.x));
}

TEST(GeometryPlanes, IntersectThreePlanes) {
    // The axis-aligned planes x = 1, y = 2 and z = 3.
    expectNear(intersectPlanes(cv::Vec4f(1, 0, 0, -1), cv::Vec4f(0, 1, 0, -2), cv::Vec4f(0, 0, 1, -3)), {1, 2, 3});
    // Non-unit normals: the raw coefficients still define the planes.
    expectNear(intersectPlanes(cv::Vec4f(2, 0, 0, -2), cv::Vec4f(0, 5, 0, -10), cv::Vec4f(1, 1, 1, -6)), {1, 2, 3});
    // x = 1 and x = 2.5 are parallel, so there is no common point; the result is NaN rather than
    // an exception.
    const cv::Point3f dependent =
        intersectPlanes(cv::Vec4f(1, 0, 0, -1), cv::Vec4f(2, 0, 0, -5), cv::Vec4f(0, 0, 1, -3));
    EXPECT_TRUE(std::isnan(dependent.x) && std::isnan(dependent.y) && std::isnan(dependent.z));
}

TEST(GeometryPlanes, IntersectTwoPlanes) {
    cv::Point3f point, direction;
    // z = 0 and x = 1 meet on the line x = 1, z = 0. The direction is the cross product of the
    // normals taken in argument order, and the point reported is (1, 0, 0).
    intersectPlanes(cv::Vec4f(0, 0, 1, 0), cv::Vec4f(1, 0, 0, -1), point, direction);
    EXPECT_EQ(direction, cv::Point3f(0, 1, 0));
    EXPECT_EQ(point, cv::Point3f(1, 0, 0));

    // 3z = 6 is the plane z = 2 with a non-unit normal; the reported point must lie on both
    // planes.
    intersectPlanes(cv::Vec4f(1, 1, 0, -2), cv::Vec4f(0, 0, 3, -6), point, direction);
    EXPECT_NEAR(distFromPointToPlane(point, cv::Vec4f(1, 1, 0, -2)), 0.0f, 1e-6f);
    EXPECT_NEAR(point.z, 2.0f, 1e-6f);

    point = {7, 7, 7};
    // Parallel planes fail the planesMeet check, and point keeps (7, 7, 7), so the outputs are not
    // written before the check.
    EXPECT_THAT(checkFailureText([&] { intersectPlanes(cv::Vec4f(0, 0, 1, 0), cv::Vec4f(0, 0, 1, -1), point, direction); }),
                HasSubstr("Check failed: planesMeet"));
    EXPECT_EQ(point, cv::Point3f(7, 7, 7));
    // A NaN coefficient fails a different check, whose text is only "false".
    EXPECT_EQ(checkFailureText([&] { intersectPlanes(cv::Vec4f(kNaN, 0, 1, 0), cv::Vec4f(1, 0, 0, 0), point, direction); }),
              "Check failed: false ");
}

TEST(GeometryLines, ProjectPointsToLine) {
    std::vector<cv::Point3f> points = {{1, 1, 5}, {-2, 3, -1}};
    // The line runs through the origin along z with a tangent of length 2, so each point keeps
    // only its z. Projecting in place is allowed.
    projectPointsToLine(points, {0, 0, 0}, {0, 0, 2}, points);
    EXPECT_EQ(points[0], cv::Point3f(0, 0, 5));
    EXPECT_EQ(points[1], cv::Point3f(0, 0, -1));
    std::vector<cv::Point3f> out;
    // A zero tangent fails the check against the 1e-8 threshold.
    EXPECT_EQ(checkFailureText([&] { projectPointsToLine(points, {0, 0, 0}, {0, 0, 0}, out); }),
              "Check failed: norm(lineTangentVector) > 1e-8 (0 vs. 1e-08) ");
}

TEST(GeometryPlanes, ProjectPointsToPlane) {
    // Projecting onto z = 1 replaces the z coordinate.
    EXPECT_EQ(projectPointsToPlane(cv::Point3f(3, 4, 7), cv::Vec4f(0, 0, 1, -1)), cv::Point3f(3, 4, 1));
    std::vector<cv::Point3f> points = {{3, 4, 7}, {0, 0, -2}};
    projectPointsToPlane(points, cv::Vec4f(0, 0, 1, -1), points);
    EXPECT_EQ(points[1], cv::Point3f(0, 0, 1));
    // The plane must have a unit normal; (0, 0, 2) fails, and the message shows the difference of
    // 1.
    EXPECT_THAT(checkFailureText([&] { projectPointsToPlane(cv::Point3f(0, 0, 0), cv::Vec4f(0, 0, 2, 0)); }),
                HasSubstr("Check failed: fabs(norm(Point3f(plane[0], plane[1], plane[2])) - 1.0) < eps (1 vs. "));
}

TEST(GeometryTriangles, AreaAndNormal) {
    // The area is unsigned: both vertex orders give 0.5.
    EXPECT_EQ(calcTriangleArea({0, 0}, {1, 0}, {0, 1}), 0.5f);
    EXPECT_EQ(calcTriangleArea({0, 0}, {0, 1}, {1, 0}), 0.5f);
    // The normal is the unnormalised cross product (b - a) × (c - a). Swapping vertices flips its
    // sign, and its length is twice the area: (2, 0, 0) × (0, 3, 0) = (0, 0, 6).
    EXPECT_EQ(triangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), cv::Point3f(0, 0, 1));
    EXPECT_EQ(triangleNormal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), cv::Point3f(0, 0, -1));
    EXPECT_EQ(triangleNormal({1, 1, 1}, {3, 1, 1}, {1, 4, 1}), cv::Point3f(0, 0, 6));
}
