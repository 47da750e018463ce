/*
 * Tests findPose, which recovers a pose from 3D points and their image projections through a
 * PinholeCamera. Each projection is made with cv::projectPoints from the known pose kTruth, so a
 * correct solve must match kTruth within 1e-4 in every rotation and translation component. Some
 * tests capture stderr to see which path the solver logged. Others check that mismatched or too
 * few correspondences are refused by an exception.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

using velmora_test::makePose;

// Builds a 640x480 camera with focal length 800, principal point at the image centre and nonzero
// radial distortion, so both projection and solving go through the distortion model.
PinholeCamera testCamera(const PoseRT& extrinsics = PoseRT()) {
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 800, 0, 320, 0, 800, 240, 0, 0, 1);
    const cv::Mat D = (cv::Mat_<double>(5, 1) << 0.05, -0.01, 0, 0, 0);
    return PinholeCamera(K, D, extrinsics, cv::Size(640, 480));
}

// Uses only the camera's intrinsics and distortion, never its extrinsics, so the projections are
// in the camera's own frame; the extrinsics test relies on this.
std::vector<cv::Point2f> project(const std::vector<cv::Point3f>& points, const PoseRT& p, const PinholeCamera& camera) {
    std::vector<cv::Point2f> projected;
    cv::projectPoints(points, p.getRvec(), p.getTvec(), camera.cameraMatrix, camera.distCoeffs, projected);
    return projected;
}

// Eight points spread in depth; the first five and the first four are also used as separate cases.
const std::vector<cv::Point3f> kNonPlanar = {{0, 0, 0},      {0.2f, 0, 0.05f}, {0, 0.2f, -0.1f}, {0.2f, 0.2f, 0.1f},
                                             {0.1f, -0.1f, 0.2f}, {-0.1f, 0.15f, 0}, {-0.15f, -0.05f, 0.12f},
                                             {0.05f, 0.3f, 0.08f}};
// A square 0.2 wide lying on z = 0.
const std::vector<cv::Point3f> kPlanar = {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {-0.1f, 0.1f, 0}};

const PoseRT kTruth = makePose(0.2, -0.3, 0.1, 0.05, -0.02, 1.5);

// Compares the rvec and tvec component by component through the largest absolute difference, so
// the same rotation written as a different rotation vector would not count as recovered.
void expectRecovered(const PoseRT& found, const PoseRT& truth) {
    EXPECT_LT(cv::norm(found.getRvec(), truth.getRvec(), cv::NORM_INF), 1e-4);
    EXPECT_LT(cv::norm(found.getTvec(), truth.getTvec(), cv::NORM_INF), 1e-4);
}

}  // namespace

TEST(GeometryFindPose, RecoversAKnownPose) {
    const PinholeCamera camera = testCamera();
    struct Case {
        const char* name;
        std::vector<cv::Point3f> points;
    };
    const Case cases[] = {
        {"eight non-planar", kNonPlanar},
        {"four planar", kPlanar},
        {"five non-planar", std::vector<cv::Point3f>(kNonPlanar.begin(), kNonPlanar.begin() + 5)},
        {"four non-planar", std::vector<cv::Point3f>(kNonPlanar.begin(), kNonPlanar.begin() + 4)},
    };
    for (const Case& c : cases) {
        PoseRT found = makePose(1, 1, 1, 5, 5, 5);  // the initial content is not used
        EXPECT_TRUE(findPose(c.points, project(c.points, kTruth, camera), camera, found, 1.0f)) << c.name;
        expectRecovered(found, kTruth);
    }
}

TEST(GeometryFindPose, JudgesTheSolutionWithoutTheCamerasOwnPose) {
    // A camera with extrinsics: the solver works in its frame, and so must the error check.
    const PinholeCamera camera = testCamera(makePose(0.1, 0.4, -0.2, 3, 1, -2));
    PoseRT found;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(findPose(kNonPlanar, project(kNonPlanar, kTruth, camera), camera, found, 0.5f));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, ::testing::HasSubstr("Median reprojection error: "));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("invalid")));
    expectRecovered(found, kTruth);
}

TEST(GeometryFindPose, NoisyFirstSolutionFallsBackAndIsLogged) {
    const PinholeCamera camera = testCamera();
    std::vector<cv::Point2f> projections = project(kNonPlanar, kTruth, camera);
    // Every projection moves 3 pixels in x, with alternating sign, and 2 pixels in y, so no pose
    // fits exactly; with the 0.001 argument the first solution is then logged as invalid.
    for (size_t i = 0; i < projections.size(); ++i) projections[i] += cv::Point2f(i % 2 ? 3.0f : -3.0f, 2.0f);
    PoseRT found;
    ::testing::internal::CaptureStderr();
    findPose(kNonPlanar, projections, camera, found, 0.001f);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("pose found with solvePnP is invalid!"));
    // Only checks that the fallback result lies in front of the points; accuracy is not expected
    // from this data.
    EXPECT_FALSE(isPoseBehindCamera(kNonPlanar, found));
}

TEST(GeometryFindPose, Refusals) {
    const PinholeCamera camera = testCamera();
    PoseRT found;
    try {
        findPose(kNonPlanar, {{1, 2}}, camera, found, 1.0f);
        FAIL() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        // The message text, including the counts "8 vs. 1" and the trailing space, is compared
        // exactly.
        EXPECT_STREQ(e.what(), "Check failed: points.size() == projections.size() (8 vs. 1) ");
    }
    const std::vector<cv::Point3f> three(kNonPlanar.begin(), kNonPlanar.begin() + 3);
    // Three points are too few; the refusal surfaces as a cv::Exception rather than a
    // CheckFailedException.
    EXPECT_THROW(findPose(three, project(three, kTruth, camera), camera, found, 1.0f), cv::Exception);
}
