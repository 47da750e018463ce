/*
 * Tests the pinhole camera model: its constructors, access to the intrinsics, resizing, how
 * extrinsics produce the inverse pose, projection of points, back-projection to rays or onto a
 * plane, and reading and writing camera files. fullCamera uses distortion, extrinsics and
 * non-square pixels at once; plainCamera uses neither distortion nor extrinsics, because the ray
 * operations refuse both. cvAssertText runs a call and returns the text of the OpenCV assertion it
 * raised, so a test can tell which check fired. sameMatrix demands the same size, type and every
 * element.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/patchBasedParametrization.hpp"
#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::makePose;

// Builds a row-major 3x3 double camera matrix with zero skew.
cv::Mat intrinsics(double fx, double fy, double cx, double cy) {
    return (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

// A camera with every feature in use: extrinsics, distortion, non-square pixels.
PinholeCamera fullCamera() {
    // Every coefficient is non-zero, so the distortion norm is well above any small epsilon and
    // the distortion checks fire.
    const cv::Mat D = (cv::Mat_<double>(5, 1) << 0.1, -0.05, 0.001, 0.002, 0.01);
    return PinholeCamera(intrinsics(500, 520, 320, 240), D, makePose(0.1, -0.2, 0.3, 0.5, -0.25, 2.0),
                         cv::Size(640, 480));
}

// A camera without distortion or extrinsics, as the ray operations need.
PinholeCamera plainCamera() { return PinholeCamera(intrinsics(400, 410, 319.5, 239.5), cv::Mat(), PoseRT(), cv::Size(640, 480)); }

// The temporary stream is flushed and closed at the end of the statement, before any later read of
// the file.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Besides the text, checks that the error code is StsAssert. It returns "<no exception>" when
// nothing is thrown, so an expected assertion that never fires shows up as a mismatch.
std::string cvAssertText(const std::function<void()>& call) {
    try {
        call();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        return e.err;
    }
    return "<no exception>";
}

bool sameMatrix(const cv::Mat& a, const cv::Mat& b) {
    // Two empty matrices of the same size and type count as equal without calling cv::norm.
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

void expectSamePose(const PoseRT& a, const PoseRT& b) {
    EXPECT_LT(cv::norm(a.getRvec(), b.getRvec()), 1e-12);
    EXPECT_LT(cv::norm(a.getTvec(), b.getTvec()), 1e-12);
}

TEST(CamerasPinholeCamera, FieldOfViewConstructorCentresTheImageAndRoundsTheFocalToFloat) {
    struct Case {
        int width;
        int height;
        double focal;
        double cx;
        double cy;
    };
    // The principal point is (width - 1) / 2 and (height - 1) / 2, for example 641 by 481 gives
    // (320, 240) and 1920 by 1080 gives (959.5, 539.5). The focal is compared exactly, which pins
    // its float rounding: 959.4999389648438 rather than 959.5.
    const Case cases[] = {{641, 481, 320.0, 320.0, 240.0}, {1920, 1080, 959.4999389648438, 959.5, 539.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const PinholeCamera camera(90.0f, cv::Size(c.width, c.height));
        double fx = 0, fy = 0, cx = 0, cy = 0;
        camera.getIntrinsicParameters(&fx, &fy, &cx, &cy);
        EXPECT_EQ(fx, c.focal);
        EXPECT_EQ(fy, c.focal);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
        // The field-of-view constructor sets five zero float distortion coefficients and an
        // identity 4x4 inverse rotation.
        EXPECT_TRUE(sameMatrix(camera.distCoeffs, cv::Mat::zeros(5, 1, CV_32F)));
        EXPECT_TRUE(sameMatrix(camera.inverseRotation, cv::Mat::eye(4, 4, CV_64F)));
        EXPECT_FALSE(camera.areExtrinsicsSet);
        EXPECT_EQ(camera.imageSize, cv::Size(c.width, c.height));
    }
}

TEST(CamerasPinholeCamera, ParametrizationDefaultCameraRefusesIntrinsicsAndResize) {
    // This is the camera of a parametrization that has not yet been given one: no matrix and size
    // (-1, -1).
    PinholeCamera camera(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1));
    EXPECT_TRUE(camera.cameraMatrix.empty());
    EXPECT_TRUE(sameMatrix(camera.distCoeffs, cv::Mat::zeros(5, 1, CV_32F)));
    EXPECT_FALSE(camera.areExtrinsicsSet);
    EXPECT_TRUE(sameMatrix(camera.inverseRotation, cv::Mat::eye(4, 4, CV_64F)));

    double fx = 0;
    // Reading intrinsics from an empty matrix fails the type assertion, whose expanded text is
    // compared verbatim.
    EXPECT_EQ(cvAssertText([&] { camera.getIntrinsicParameters(&fx, nullptr, nullptr, nullptr); }),
              "cameraMatrix.type() == (((6) & ((1 << 3) - 1)) + (((1)-1) << 3))");

    // Resizing to the current size returns without any check, even for a sizeless camera.
    camera.resize(cv::Size(-1, -1));  // same size: nothing to do
    try {
        // Any other size needs a positive current size; the failed call leaves imageSize as it
        // was.
        camera.resize(cv::Size(10, 10));
        FAIL() << "resize of a sizeless camera must fail";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: imageSize.width > 0 && imageSize.height > 0 ");
    }
    EXPECT_EQ(camera.imageSize, cv::Size(-1, -1));
}

TEST(CamerasPinholeCamera, IntrinsicsMustBeThreeByThree) {
    PinholeCamera camera = plainCamera();
    // A 2x2 matrix fails the shape assertion in both calls, and resize leaves the size at 640 by
    // 480.
    camera.cameraMatrix = cv::Mat::eye(2, 2, CV_64F);
    EXPECT_EQ(cvAssertText([&] { camera.getIntrinsicParameters(nullptr, nullptr, nullptr, nullptr); }),
              "cameraMatrix.rows == 3 && cameraMatrix.cols == 3");
    EXPECT_EQ(cvAssertText([&] { camera.resize(cv::Size(320, 240)); }),
              "cameraMatrix.rows == 3 && cameraMatrix.cols == 3");
    EXPECT_EQ(camera.imageSize, cv::Size(640, 480));
}

TEST(CamerasPinholeCamera, ConstructorSharesDoubleIntrinsicsAndCopiesOwnTheirData) {
    cv::Mat K = intrinsics(100, 100, 50, 50);
    cv::Mat D = (cv::Mat_<float>(4, 1) << 0, 0, 0, 0);
    // A double K and a D of any type are shared with the caller, not copied, as the equal data
    // pointers show.
    PinholeCamera shared(K, D, PoseRT(), cv::Size(100, 100));
    EXPECT_EQ(shared.cameraMatrix.data, K.data);
    EXPECT_EQ(shared.distCoeffs.data, D.data);

    cv::Mat singleK;
    K.convertTo(singleK, CV_32F);
    // A float K is converted to a new double matrix, so it cannot be shared.
    const PinholeCamera converted(singleK, D, PoseRT(), cv::Size(100, 100));
    EXPECT_EQ(converted.cameraMatrix.type(), CV_64FC1);
    EXPECT_TRUE(sameMatrix(converted.cameraMatrix, K));

    // Copy construction gives the copy its own buffers holding the same values.
    const PinholeCamera copy(shared);
    EXPECT_NE(copy.cameraMatrix.data, K.data);
    EXPECT_NE(copy.distCoeffs.data, D.data);
    EXPECT_TRUE(sameMatrix(copy.cameraMatrix, K));

    // Assigning over a camera that still shares the caller's K must not write into that K.
    shared = fullCamera();
    // The caller's K keeps 100 at (0, 0), and shared now owns a separate buffer; the pose, the
    // extrinsics flag and the inverse rotation all come from fullCamera.
    EXPECT_EQ(K.at<double>(0, 0), 100.0);
    EXPECT_NE(shared.cameraMatrix.data, K.data);
    expectSamePose(shared.pose, fullCamera().pose);
    EXPECT_TRUE(shared.areExtrinsicsSet);
    EXPECT_TRUE(sameMatrix(shared.inverseRotation, fullCamera().inverseRotation));
}

TEST(CamerasPinholeCamera, ExtrinsicsDeriveTheInversePoseAndRotation) {
    const PinholeCamera camera = fullCamera();
    EXPECT_TRUE(camera.areExtrinsicsSet);
    const cv::Mat R = camera.pose.getRotationMatrix(CV_64F);
    // The camera centre is -R^T t; the inverse pose's translation must equal it, and the inverse
    // rotation is a 4x4 identity with R^T in its top-left block.
    const cv::Mat centre = -R.t() * camera.pose.getTvec();
    EXPECT_LT(cv::norm(camera.inversePose.getTvec(), centre), 1e-12);
    cv::Mat expected = cv::Mat::eye(4, 4, CV_64F);
    cv::Mat(R.t()).copyTo(expected(cv::Rect(0, 0, 3, 3)));
    EXPECT_LT(cv::norm(camera.inverseRotation, expected, cv::NORM_INF), 1e-12);

    // Below the 1e-15 tolerance a pose counts as no extrinsics.
    const PinholeCamera tiny(intrinsics(100, 100, 50, 50), cv::Mat(), makePose(0, 0, 0, 0, 0, 1e-16), cv::Size(100, 100));
    // With no extrinsics set, the camera-frame ray call must go through without throwing.
    EXPECT_FALSE(tiny.areExtrinsicsSet);
    EXPECT_NO_THROW(tiny.reprojectPoints(cv::Point2f(10, 20)));
}

TEST(CamerasPinholeCamera, ProjectPointsMatchesTheImageLibraryWithComposedPose) {
    const std::vector<cv::Point3f> points = {{0.1f, 0.2f, 1.5f}, {-0.3f, 0.1f, 2.0f}, {0.0f, 0.0f, 1.0f}, {0.4f, -0.4f, 3.0f}};
    const PoseRT objectPose = makePose(-0.05, 0.02, 0.1, 0.1, 0.0, 0.5);
    const PinholeCamera camera = fullCamera();

    std::vector<cv::Point2f> projected;
    cv::Mat jacobian;
    camera.projectPoints(points, objectPose, projected, jacobian);

    // Object pose first, then the camera's pose: composeRT(object, camera).
    cv::Mat rvec, tvec;
    // composeRT applies its first pose and then its second, so the object pose is applied before
    // the camera pose.
    cv::composeRT(objectPose.getRvec(), objectPose.getTvec(), camera.pose.getRvec(), camera.pose.getTvec(), rvec, tvec);
    std::vector<cv::Point2f> expected;
    cv::Mat expectedJacobian;
    cv::projectPoints(points, rvec, tvec, camera.cameraMatrix, camera.distCoeffs, expected, expectedJacobian);
    ASSERT_EQ(projected.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(projected[i].x, expected[i].x, 1e-3);
        EXPECT_NEAR(projected[i].y, expected[i].y, 1e-3);
    }
    EXPECT_EQ(jacobian.size(), expectedJacobian.size());
    // The Jacobian tolerance scales with the largest reference entry, so large derivative terms
    // are judged relatively.
    EXPECT_LT(cv::norm(jacobian, expectedJacobian, cv::NORM_INF), 1e-3 * (1 + cv::norm(expectedJacobian, cv::NORM_INF)));

    // Without extrinsics only the object pose is applied.
    const PinholeCamera plain = plainCamera();
    plain.projectPoints(points, objectPose, projected, cv::noArray());
    cv::projectPoints(points, objectPose.getRvec(), objectPose.getTvec(), plain.cameraMatrix, plain.distCoeffs, expected);
    for (size_t i = 0; i < points.size(); ++i) {
        // Without extrinsics the results must match exactly, not just within a tolerance.
        EXPECT_EQ(projected[i], expected[i]);
    }
    // The single-point overload must give the same result as the matching element of the vector
    // call.
    EXPECT_EQ(plain.projectPoints(points[1], objectPose, cv::noArray()), expected[1]);
}

TEST(CamerasPinholeCamera, ProjectingNoPointsGivesAnEmptyResult) {
    std::vector<cv::Point2f> projected = {{1, 2}};
    cv::Mat jacobian = cv::Mat::ones(2, 2, CV_64F);
    // No points: the output vector is cleared, while the Jacobian is left at its previous 2x2
    // size.
    fullCamera().projectPoints(std::vector<cv::Point3f>(), PoseRT(), projected, jacobian);
    EXPECT_TRUE(projected.empty());
    EXPECT_EQ(jacobian.size(), cv::Size(2, 2));
}

TEST(CamerasPinholeCamera, CameraFrameRaysMatchUndistortedPoints) {
    const PinholeCamera camera = plainCamera();
    const std::vector<cv::Point2f> imagePoints = {{0, 0}, {319.5f, 239.5f}, {639, 479}, {100.25f, 400.75f}};
    std::vector<cv::Point3f> rays;
    // Camera-frame rays have z = 1 and x, y equal to the undistorted normalised coordinates; the
    // principal point (319.5, 239.5), for example, gives (0, 0, 1).
    camera.reprojectPoints(imagePoints, rays);

    std::vector<cv::Point2f> normalised;
    cv::undistortPoints(imagePoints, normalised, camera.cameraMatrix, cv::Mat());
    ASSERT_EQ(rays.size(), imagePoints.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        EXPECT_NEAR(rays[i].x, normalised[i].x, 1e-5);
        EXPECT_NEAR(rays[i].y, normalised[i].y, 1e-5);
        EXPECT_NEAR(rays[i].z, 1.0f, 1e-6);
    }
    EXPECT_EQ(camera.reprojectPoints(imagePoints[3]), rays[3]);
}

TEST(CamerasPinholeCamera, WorldRaysFromTheCentreProjectBackOntoTheirImagePoints) {
    const PinholeCamera withPose(intrinsics(500, 520, 320, 240), cv::Mat(), makePose(0.1, -0.2, 0.3, 0.5, -0.25, 2.0),
                                 cv::Size(640, 480));
    const std::vector<cv::Point2f> imagePoints = {{10, 20}, {320, 240}, {600, 50}};
    std::vector<cv::Point3f> rays;
    cv::Point3f origin;
    // The three-argument overload returns world-frame rays and their shared origin, which must be
    // the camera centre -R^T t.
    withPose.reprojectPoints(imagePoints, rays, origin);

    const cv::Mat centre = -withPose.pose.getRotationMatrix(CV_64F).t() * withPose.pose.getTvec();
    EXPECT_NEAR(origin.x, centre.at<double>(0), 1e-5);
    EXPECT_NEAR(origin.y, centre.at<double>(1), 1e-5);
    EXPECT_NEAR(origin.z, centre.at<double>(2), 1e-5);
    for (size_t i = 0; i < rays.size(); ++i) {
        for (float depth : {0.5f, 3.0f}) {
            // Points at two depths along each ray must project back onto the same image point,
            // within 1e-2 pixels.
            const cv::Point2f back = withPose.projectPoints(origin + rays[i] * depth, PoseRT(), cv::noArray());
            EXPECT_NEAR(back.x, imagePoints[i].x, 1e-2);
            EXPECT_NEAR(back.y, imagePoints[i].y, 1e-2);
        }
    }
    // The camera-frame overload is refused once extrinsics are set.
    EXPECT_EQ(cvAssertText([&] { withPose.reprojectPoints(imagePoints, rays); }), "!areExtrinsicsSet");
}

TEST(CamerasPinholeCamera, RaysRefuseDistortionAndEmptyInput) {
    const PinholeCamera distorted = fullCamera();
    std::vector<cv::Point3f> rays;
    cv::Point3f origin;
    // Both ray overloads refuse distortion, and empty input raises an OpenCV exception.
    EXPECT_EQ(cvAssertText([&] { distorted.reprojectPoints({{1, 1}}, rays, origin); }), "norm(distCoeffs) < eps");
    EXPECT_EQ(cvAssertText([&] { distorted.reprojectPoints({{1, 1}}, rays); }), "norm(distCoeffs) < eps");
    EXPECT_THROW(plainCamera().reprojectPoints(std::vector<cv::Point2f>(), rays), cv::Exception);

    // The inverse pose is public: a translation a host left short or single is refused, not read
    // as three doubles.
    for (const cv::Mat& translation : {cv::Mat(), cv::Mat(1, 1, CV_64FC1, cv::Scalar(1)),
                                       cv::Mat(3, 1, CV_32FC1, cv::Scalar(1))}) {
        PinholeCamera camera = plainCamera();
        // An empty, a 1x1 and a float 3x1 translation are each refused by both overloads.
        camera.inversePose.tvec = translation;
        EXPECT_EQ(cvAssertText([&] { camera.reprojectPoints({{1, 1}}, rays, origin); }),
                  "isPoseVector(inversePose.tvec)");
        EXPECT_EQ(cvAssertText([&] { camera.reprojectPoints({{1, 1}}, rays); }), "isPoseVector(inversePose.tvec)");
    }
}

TEST(CamerasPinholeCamera, TableIntersectionsScaleTheRays) {
    const PinholeCamera camera = plainCamera();
    // The middle point looks along the optical axis, parallel to the plane x = 1.
    const std::vector<cv::Point2f> imagePoints = {{0, 0}, {319.5f, 239.5f}, {600, 400}};
    std::vector<cv::Point3f> rays;
    camera.reprojectPoints(imagePoints, rays);

    std::vector<cv::Point3f> onTable = {{7, 7, 7}};
    // The plane z = 1 matches the rays' own z, so the intersections equal the rays exactly; the
    // earlier contents of onTable are replaced, not appended to.
    camera.reprojectPointsOnTable(imagePoints, cv::Vec4f(0, 0, 1, -1), onTable);
    EXPECT_EQ(onTable, rays);

    // For z = 2.5 each ray is scaled by 2.5.
    camera.reprojectPointsOnTable(imagePoints, cv::Vec4f(0, 0, 1, -2.5f), onTable);
    ASSERT_EQ(onTable.size(), rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        EXPECT_FLOAT_EQ(onTable[i].z, 2.5f);
        EXPECT_FLOAT_EQ(onTable[i].x, rays[i].x * 2.5f);
    }

    // On the plane x = 1, the parallel middle ray gives NaN in all three coordinates instead of an
    // error. The ray for (0, 0) has x = -319.5 / 400, about -0.8, so its scale is about -1.25, yet
    // the point is still reported at x = 1.
    camera.reprojectPointsOnTable(imagePoints, cv::Vec4f(1, 0, 0, -1), onTable);
    ASSERT_EQ(onTable.size(), 3u);
    EXPECT_FLOAT_EQ(onTable[0].x, 1.0f);
    EXPECT_TRUE(std::isnan(onTable[1].x) && std::isnan(onTable[1].y) && std::isnan(onTable[1].z));
    EXPECT_FLOAT_EQ(onTable[2].x, 1.0f);
    EXPECT_EQ(camera.reprojectPointsOnTable(imagePoints[2], cv::Vec4f(1, 0, 0, -1)), onTable[2]);
}

TEST(CamerasPinholeCamera, TableIntersectionShortcutsSkipTheRayChecks) {
    const PinholeCamera distorted = fullCamera();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<cv::Point3f> points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

    // Empty input returns an empty result even for a distorted camera, before the distortion
    // check.
    distorted.reprojectPointsOnTable(std::vector<cv::Point2f>(), cv::Vec4f(0, 0, 1, -1), points);
    EXPECT_TRUE(points.empty());

    points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // A NaN plane coefficient resizes the output to one all-NaN point per input, again without the
    // distortion check.
    distorted.reprojectPointsOnTable({{1, 1}, {2, 2}}, cv::Vec4f(0, nan, 1, -1), points);
    ASSERT_EQ(points.size(), 2u);
    for (const cv::Point3f& p : points) {
        EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
    }
    // An infinite coefficient is no shortcut: the distortion check applies.
    EXPECT_EQ(cvAssertText([&] {
                  distorted.reprojectPointsOnTable({{1, 1}}, cv::Vec4f(0, 0, std::numeric_limits<float>::infinity(), -1),
                                                   points);
              }),
              "norm(distCoeffs) < eps");
}

TEST(CamerasPinholeCamera, ResizeScalesTheIntrinsicRowsInPlace) {
    // Row 0 carries a skew of 0.5, so the test shows that skew is scaled together with fx and cx.
    cv::Mat K = (cv::Mat_<double>(3, 3) << 500, 0.5, 320, 0, 520, 240, 0, 0, 1);
    PinholeCamera camera(K, cv::Mat(), PoseRT(), cv::Size(640, 480));
    // Resizing to the current size must leave the caller's K untouched.
    camera.resize(cv::Size(640, 480));
    EXPECT_EQ(K.at<double>(0, 0), 500.0);

    // Row 0 is scaled by 320 / 640 = 0.5 (500, 0.5, 320 become 250, 0.25, 160), row 1 by 240 / 480
    // (520, 240 become 260, 120), and the last row stays. Because K is shared, the caller's matrix
    // changes too.
    camera.resize(cv::Size(320, 240));
    const cv::Mat expected = (cv::Mat_<double>(3, 3) << 250, 0.25, 160, 0, 260, 120, 0, 0, 1);
    EXPECT_TRUE(sameMatrix(camera.cameraMatrix, expected));
    EXPECT_TRUE(sameMatrix(K, expected));  // the caller's K was shared
    EXPECT_EQ(camera.imageSize, cv::Size(320, 240));

    // Only the width changes: row 0 is scaled by 960 / 320 = 3, giving 750, while row 1 keeps 260.
    camera.resize(cv::Size(960, 240));
    EXPECT_EQ(camera.cameraMatrix.at<double>(0, 0), 750.0);
    EXPECT_EQ(camera.cameraMatrix.at<double>(1, 1), 260.0);
}

TEST(CamerasPinholeCamera, FilesRoundTripInEveryStorageFormat) {
    // The extension alone selects YAML, XML or JSON storage.
    for (const std::string extension : {".yml", ".xml", ".json"}) {
        SCOPED_TRACE(extension);
        const velmora_test::TempFolder folder;
        const std::string path = folder / ("camera" + extension);
        const PinholeCamera original = fullCamera();
        original.write(path);
        // The inverse pose and the inverse rotation must come back as well, rebuilt from the
        // stored pose.
        const PinholeCamera read(path);
        EXPECT_TRUE(sameMatrix(read.cameraMatrix, original.cameraMatrix));
        EXPECT_TRUE(sameMatrix(read.distCoeffs, original.distCoeffs));
        EXPECT_EQ(read.imageSize, original.imageSize);
        expectSamePose(read.pose, original.pose);
        expectSamePose(read.inversePose, original.inversePose);
        EXPECT_TRUE(read.areExtrinsicsSet);
        EXPECT_LT(cv::norm(read.inverseRotation, original.inverseRotation, cv::NORM_INF), 1e-12);

        // An identity pose is written too and reads back as no extrinsics.
        const PinholeCamera plain(intrinsics(400, 400, 200, 100), cv::Mat_<float>(1, 4, 0.0f), PoseRT(), cv::Size(401, 201));
        plain.write(path);
        const PinholeCamera plainRead(path);
        EXPECT_FALSE(plainRead.areExtrinsicsSet);
        EXPECT_TRUE(sameMatrix(plainRead.inverseRotation, cv::Mat::eye(4, 4, CV_64F)));
        EXPECT_TRUE(sameMatrix(plainRead.distCoeffs, plain.distCoeffs));
        EXPECT_EQ(plainRead.imageSize, cv::Size(401, 201));
    }
}

TEST(CamerasPinholeCamera, FileWithoutPoseReadsWithoutExtrinsicsAndDoubleIntrinsics) {
    const velmora_test::TempFolder folder;
    const std::string path = folder / "camera.yml";
    // K is stored as float ("dt: f") and there is no D and no pose. It must read back as a double
    // K, an empty distortion matrix (not the zeros the field-of-view constructor sets) and an
    // identity pose.
    writeText(path,
              "%YAML:1.0\n---\ncamera:\n"
              "  K: !!opencv-matrix\n    rows: 3\n    cols: 3\n    dt: f\n    data: [ 100., 0., 50., 0., 100., 40., 0., 0., 1. ]\n"
              "  width: 101\n  height: 81\n");
    const PinholeCamera camera(path);
    EXPECT_EQ(camera.cameraMatrix.type(), CV_64FC1);
    EXPECT_TRUE(sameMatrix(camera.cameraMatrix, intrinsics(100, 100, 50, 40)));
    EXPECT_TRUE(camera.distCoeffs.empty());
    EXPECT_EQ(camera.imageSize, cv::Size(101, 81));
    EXPECT_FALSE(camera.areExtrinsicsSet);
    EXPECT_TRUE(sameMatrix(camera.inverseRotation, cv::Mat::eye(4, 4, CV_64F)));
    expectSamePose(camera.pose, PoseRT());
}

TEST(CamerasPinholeCamera, FilesWithoutKReadAsAnEmptyCamera) {
    const velmora_test::TempFolder folder;
    const std::string written = folder / "default.yml";
    // The camera a parametrization holds until it is given one.
    const PatchBasedParametrization parametrization;
    const PinholeCamera& defaultCamera = parametrization.camera;
    ASSERT_TRUE(defaultCamera.cameraMatrix.empty());
    // The default camera is written, then read into a full camera; every field must match the
    // default afterwards.
    defaultCamera.write(written);
    const std::string handMade = folder / "noK.yml";
    const std::string vector4 = "!!opencv-matrix\n    rows: 4\n    cols: 1\n    dt: d\n    data: [ 0., 0., 0., 0. ]\n";
    // Without K, the file's D, width and height are not taken: the camera reads as empty with size
    // 0 by 0.
    writeText(handMade, "%YAML:1.0\n---\ncamera:\n  width: 10\n  height: 20\n  D: " + vector4);
    PinholeCamera withoutK = fullCamera();
    withoutK.read(handMade);
    EXPECT_TRUE(withoutK.cameraMatrix.empty());
    EXPECT_TRUE(withoutK.distCoeffs.empty());
    EXPECT_EQ(withoutK.imageSize, cv::Size(0, 0));

    PinholeCamera read = fullCamera();
    read.read(written);
    EXPECT_TRUE(sameMatrix(read.cameraMatrix, defaultCamera.cameraMatrix));
    EXPECT_TRUE(sameMatrix(read.distCoeffs, defaultCamera.distCoeffs));
    EXPECT_EQ(read.imageSize, defaultCamera.imageSize);
    EXPECT_EQ(read.areExtrinsicsSet, defaultCamera.areExtrinsicsSet);
    expectSamePose(read.pose, defaultCamera.pose);
}

// Hand-written YAML that the image library reads: the whole document indented, or one flow map.
TEST(CamerasPinholeCamera, ReadsIndentedAndFlowYaml) {
    const velmora_test::TempFolder folder;
    // The whole matrix as one flow map, in the form used by both layouts below.
    const char* k = "!!opencv-matrix { rows: 3, cols: 3, dt: d, data: [ 100., 0., 50., 0., 100., 40., 0., 0., 1. ] }";
    const std::string layouts[] = {
        std::string("%YAML:1.0\n  camera:\n    K: ") + k + "\n    width: 101\n    height: 81\n",
        std::string("%YAML:1.0\n--- { camera: { K: ") + k + ", width: 101, height: 81 } }\n",
    };
    for (const std::string& text : layouts) {
        const PinholeCamera camera(folder.write("camera.yml", text));
        EXPECT_TRUE(sameMatrix(camera.cameraMatrix, intrinsics(100, 100, 50, 40))) << text;
        EXPECT_EQ(camera.imageSize, cv::Size(101, 81)) << text;
    }
}

TEST(CamerasPinholeCamera, RefusedFilesLeaveTheCameraAsItWas) {
    const std::string matrix3x3 = "!!opencv-matrix\n    rows: 3\n    cols: 3\n    dt: d\n    data: [ 1., 0., 0., 0., 1., 0., 0., 0., 1. ]\n";
    struct Case {
        const char* name;
        std::string body;
        const char* fragment;
    };
    // Each fragment is matched as a substring of the exception text.
    const char* badK = "\"K\" must be a 3x3 matrix";
    const char* badD = "\"D\" must be";
    const Case cases[] = {
        {"no camera map", "other: 1\n", "no \"camera\" map"},
        {"K 2x3", "camera:\n  K: !!opencv-matrix\n    rows: 2\n    cols: 3\n    dt: d\n    data: [ 1., 0., 0., 0., 1., 0. ]\n", badK},
        {"D of 3", "camera:\n  K: " + matrix3x3 +
                       "  D: !!opencv-matrix\n    rows: 3\n    cols: 1\n    dt: d\n    data: [ 0., 0., 0. ]\n", badD},
        {"D 2x2", "camera:\n  K: " + matrix3x3 +
                      "  D: !!opencv-matrix\n    rows: 2\n    cols: 2\n    dt: d\n    data: [ 0., 0., 0., 0. ]\n", badD},
        {"integer D", "camera:\n  K: " + matrix3x3 +
                          "  D: !!opencv-matrix\n    rows: 4\n    cols: 1\n    dt: i\n    data: [ 0, 0, 0, 0 ]\n", badD},
        {"K header larger than its data",
         "camera:\n  K: !!opencv-matrix\n    rows: 300000\n    cols: 300000\n    dt: d\n"
         "    data: [ 1., 0., 0., 0., 1., 0., 0., 0., 1. ]\n",
         "do not match its data"},
        {"row rvec", "camera:\n  K: " + matrix3x3 +
                         "  pose:\n    rvec: !!opencv-matrix\n      rows: 1\n      cols: 3\n      dt: d\n      data: [ 0., 0., 1. ]\n"
                         "    tvec: !!opencv-matrix\n      rows: 3\n      cols: 1\n      dt: d\n      data: [ 0., 0., 1. ]\n", "false"},
    };
    const velmora_test::TempFolder folder;
    const std::string path = folder / "bad.yml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(path, "%YAML:1.0\n---\n" + c.body);
        PinholeCamera camera = fullCamera();
        // After every refused file, K, the image size, the extrinsics flag and the pose must be
        // those of fullCamera, as before the read.
        const cv::Mat K = camera.cameraMatrix.clone();
        try {
            camera.read(path);
            ADD_FAILURE() << "read accepted the file";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
        EXPECT_TRUE(sameMatrix(camera.cameraMatrix, K));
        EXPECT_EQ(camera.imageSize, cv::Size(640, 480));
        EXPECT_TRUE(camera.areExtrinsicsSet);
        expectSamePose(camera.pose, fullCamera().pose);
    }
}

TEST(CamerasPinholeCamera, UnopenableFilesRaiseBadArgumentWithThePath) {
    // The folder does not exist, so neither read nor write can open the file.
    const std::string path = ::testing::TempDir() + "no-such-folder-for-cameras/camera.yml";
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    const Case cases[] = {{"read", [&] { PinholeCamera camera(path); }},
                          {"write", [&] { fullCamera().write(path); }}};
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.function << " did not throw";
        } catch (const cv::Exception& e) {
            // Both calls raise StsBadArg, with the path in the message and the calling function's
            // name as "read" or "write".
            EXPECT_EQ(e.code, cv::Error::StsBadArg);
            EXPECT_EQ(e.err, "Cannot open pinhole camera file: " + path);
            EXPECT_EQ(e.func, c.function);
        }
    }
}

TEST(CamerasPinholeCamera, PrintsIntrinsicsDistortionAndSize) {
    const PinholeCamera camera(intrinsics(1, 0, 2, 3), cv::Mat(), PoseRT(), cv::Size(4, 5));
    std::ostringstream out;
    out << camera;
    std::ostringstream expected;
    // Each label is followed by a newline and the matrix as OpenCV prints it, and the size is
    // printed as [width x height]; the pose is not printed.
    expected << "cameraMatrix:\n" << camera.cameraMatrix << "\ndistCoeffs:\n" << camera.distCoeffs << "\nimageSize:\n[4 x 5]\n";
    EXPECT_EQ(out.str(), expected.str());
}

}  // namespace
