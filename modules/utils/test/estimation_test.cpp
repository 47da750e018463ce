/*
 * Checks the geometry estimators against exact synthetic data: rotation and rigid pose fits
 * between paired 3D point clouds, full and similarity affine fits between 2D point sets, and the
 * rotation that turns one 3D direction into another. Each test builds its target points by
 * applying a known pose or matrix to a fixed source set. It then compares the estimate with that
 * known answer under an infinity-norm tolerance. Refused inputs are checked by the exact text they
 * raise, through helpers that catch either the image library's assertion exception or the
 * project's failed-check exception.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "utils/test/failureText.hpp"

namespace {

using velmora_test::checkFailureText;
using velmora_test::expectAssertion;
using velmora_test::makePose;

// Five points not in one plane, so a rotation between two copies of the cloud is fully determined;
// shared by the rotation and pose tests.
const std::vector<cv::Point3f> kCloud = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}, {-1, 2, 0.5f}};

// Rotation part, as a 3x3 double matrix, of the pose makePose builds from these three values with
// zero for its last three, for comparison with estimateRotation's output.
cv::Mat rotationOf(double rx, double ry, double rz) { return makePose(rx, ry, rz, 0, 0, 0).getRotationMatrix(CV_64F); }

}  // namespace

TEST(GeometryEstimateRotation, RecoversRotationsAndNeverReflects) {
    // Identical clouds must give the identity matrix.
    EXPECT_LT(cv::norm(estimateRotation(kCloud, kCloud), cv::Mat::eye(3, 3, CV_64FC1), cv::NORM_INF), 1e-6);

    std::vector<cv::Point3f> turned;
    // A quarter turn about z is applied by project3dPoints; the estimate must equal that same
    // pose's rotation matrix.
    project3dPoints(kCloud, makePose(0, 0, CV_PI / 2, 0, 0, 0), turned);
    EXPECT_LT(cv::norm(estimateRotation(kCloud, turned), rotationOf(0, 0, CV_PI / 2), cv::NORM_INF), 1e-6);

    // Negating x makes the mirror image of the cloud, which only a reflection (determinant -1)
    // maps exactly; the estimator must still return a proper rotation with determinant +1.
    std::vector<cv::Point3f> mirrored = kCloud;
    for (cv::Point3f& p : mirrored) p.x = -p.x;
    const cv::Mat R = estimateRotation(kCloud, mirrored);
    EXPECT_NEAR(cv::determinant(R), 1.0, 1e-9);

    // Not centred: a common offset is not explained by a rotation about the origin.
    std::vector<cv::Point3f> shifted = kCloud;
    for (cv::Point3f& p : shifted) p += cv::Point3f(10, 0, 0);
    // The 0.1 bound only asserts that the result is far from the identity; no particular rotation
    // is expected.
    EXPECT_GT(cv::norm(estimateRotation(kCloud, shifted), cv::Mat::eye(3, 3, CV_64FC1), cv::NORM_INF), 0.1);

    // A size mismatch and empty input are refused by the image library's assertion, checked by its
    // exact expression and function name.
    expectAssertion([] { estimateRotation(kCloud, {{1, 2, 3}}); }, "points_1.size() == points_2.size()",
                    "estimateRotation");
    expectAssertion([] { estimateRotation({}, {}); }, "!points_1.empty()", "estimateRotation");
}

TEST(GeometryEstimatePose, RecoversARigidMotionAndReportsDistances) {
    // A known rigid motion with rotation and translation both non-zero; the fit must recover both
    // vectors to within 1e-5.
    const PoseRT truth = makePose(0.3, -0.5, 0.2, 1, -2, 0.5);
    std::vector<cv::Point3f> moved;
    project3dPoints(kCloud, truth, moved);

    PoseRT fitted;
    // Both outputs start at -1 so the test can tell that they were written.
    double before = -1, after = -1;
    estimatePose(kCloud, moved, fitted, &before, &after);
    EXPECT_LT(cv::norm(fitted.getRvec(), truth.getRvec(), cv::NORM_INF), 1e-5);
    EXPECT_LT(cv::norm(fitted.getTvec(), truth.getTvec(), cv::NORM_INF), 1e-5);
    EXPECT_NEAR(after, 0.0, 1e-5);
    // before must be the mean point-to-point distance of the clouds as given, here the five
    // distances summed and divided by five; after is that mean once the fitted pose is applied,
    // near zero for exact data.
    double expectedBefore = 0;
    for (size_t i = 0; i < kCloud.size(); ++i) expectedBefore += cv::norm(kCloud[i] - moved[i]);
    EXPECT_NEAR(before, expectedBefore / kCloud.size(), 1e-6);

    std::vector<cv::Point3f> shifted = kCloud;
    for (cv::Point3f& p : shifted) p += cv::Point3f(10, 0, 0);
    // A pure shift by (10,0,0) must come out as zero rotation and that translation; nullptr is
    // accepted for the before distance.
    estimatePose(kCloud, shifted, fitted, nullptr, &after);
    EXPECT_LT(cv::norm(fitted.getRvec()), 1e-6);
    EXPECT_LT(cv::norm(fitted.getTvec(), cv::Mat(cv::Vec3d(10, 0, 0)), cv::NORM_INF), 1e-5);

    expectAssertion([&] { estimatePose({}, kCloud, fitted); }, "!srcPoints.empty()", "estimatePose");
    expectAssertion([&] { estimatePose(kCloud, {}, fitted); }, "!dstPoints.empty()", "estimatePose");
    // A size mismatch passes estimatePose's own emptiness checks and is reported from
    // estimateRotation, so the assertion names that function.
    expectAssertion([&] { estimatePose(kCloud, {{1, 2, 3}}, fitted); }, "points_1.size() == points_2.size()",
                    "estimateRotation");
}

TEST(GeometryEstimateAffine, MatchesTheImageLibraryOnExactData) {
    const std::vector<cv::Point2f> src = {{0, 0}, {4, 1}, {1, 3}};
    const std::vector<cv::Point2f> dst = {{2, 1}, {10, 4}, {3, 7.5f}};
    // With exactly three point pairs in full affine mode, the result must equal
    // getAffineTransform's 2x3 matrix.
    const cv::Mat expected = cv::getAffineTransform(src, dst);
    EXPECT_LT(cv::norm(estimateAffineTransform(src, dst, true), expected, cv::NORM_INF), 1e-5);

    // More pairs of an exact affine map, given as an N x 2 single-channel matrix.
    std::vector<cv::Point2f> many = src, mapped;
    many.push_back({-2, 5});
    many.push_back({3, -4});
    cv::transform(many, mapped, expected);
    // reshape(1) turns the five two-channel points into a 5x2 single-channel matrix, the other
    // input layout the estimator has to accept.
    const cv::Mat asRows = cv::Mat(many).reshape(1);
    EXPECT_LT(cv::norm(estimateAffineTransform(asRows, mapped, true), expected, cv::NORM_INF), 1e-4);
}

TEST(GeometryEstimateAffine, SimilarityFit) {
    const std::vector<cv::Point2f> src = {{0, 0}, {1, 0}}, dst = {{0, 0}, {0, 2}};
    // Mapping (1,0) to (0,2) is a quarter turn with scale 2: the matrix [0 -2 0; 2 0 0] sends
    // (1,0) to (0*1 - 2*0, 2*1 + 0*0) = (0,2) and keeps the origin fixed.
    const cv::Mat expected = (cv::Mat_<double>(2, 3) << 0, -2, 0, 2, 0, 0);
    EXPECT_LT(cv::norm(estimateAffineTransform(src, dst, false), expected, cv::NORM_INF), 1e-9);

    // A similarity cannot shear: the fit of a sheared square keeps equal diagonal entries.
    const std::vector<cv::Point2f> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<cv::Point2f> sheared = {{0, 0}, {1, 0}, {2, 1}, {1, 1}};
    // false selects the similarity model; the exact equalities below demand that the form [a -b; b
    // a] holds exactly, not just approximately.
    const cv::Mat M = estimateAffineTransform(square, sheared, false);
    EXPECT_DOUBLE_EQ(M.at<double>(0, 0), M.at<double>(1, 1));
    EXPECT_DOUBLE_EQ(M.at<double>(0, 1), -M.at<double>(1, 0));
}

TEST(GeometryEstimateAffine, Refusals) {
    const std::vector<cv::Point2d> doubles = {{0, 0}, {1, 0}, {0, 1}};
    const std::vector<cv::Point2f> three = {{0, 0}, {1, 0}, {0, 1}}, four = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Points stored as double have depth CV_64F (6) while the check requires CV_32F (5); source
    // and destination are checked separately.
    EXPECT_EQ(checkFailureText([&] { estimateAffineTransform(doubles, three, true); }),
              "Check failed: srcPointsMat.depth() == 5 (6 vs. 5) ");
    EXPECT_EQ(checkFailureText([&] { estimateAffineTransform(three, doubles, true); }),
              "Check failed: dstPointsMat.depth() == 5 (6 vs. 5) ");
    EXPECT_EQ(checkFailureText([&] { estimateAffineTransform(three, four, true); }),
              "Check failed: srcNumberOfPoints == dstNumberOfPoints (3 vs. 4) ");
    // Zero points are not refused: both modes return a matrix with no non-zero entry.
    const cv::Mat none(0, 1, CV_32FC2);
    EXPECT_EQ(cv::countNonZero(estimateAffineTransform(none, none, false)), 0);
    EXPECT_EQ(cv::countNonZero(estimateAffineTransform(none, none, true)), 0);
}

TEST(GeometryCorrespondingVectors, TurnsOneDirectionIntoAnother) {
    struct Case {
        cv::Point3f a, b;
        cv::Vec3d rvec;
    };
    const float quarter = static_cast<float>(CV_PI / 2);
    // Each case gives the expected rotation vector: lengths are ignored, and a zero vector on
    // either side gives no rotation.
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, quarter}},
        {{3, 0, 0}, {0, 0.5f, 0}, {0, 0, quarter}},  // lengths do not matter
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}},           // same direction, other length
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},           // no direction
        {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PoseRT p = getPoseFromCorrespondingVectors(c.a, c.b);
        EXPECT_LT(cv::norm(p.getRvec(), cv::Mat(c.rvec), cv::NORM_INF), 1e-7) << c.a << " -> " << c.b;
        // The pose never carries a translation here, and this is checked for exact zero.
        EXPECT_EQ(cv::norm(p.getTvec()), 0.0);
    }
    // Opposite directions: a half turn that maps a onto -a.
    for (const cv::Point3f& a : {cv::Point3f(1, 0, 0), cv::Point3f(0, 0, -2), cv::Point3f(1, -2, 0.5f)}) {
        // For antiparallel vectors any axis perpendicular to a would do, so only the angle pi and
        // the effect on a are checked: turning a must give -a.
        const PoseRT p = getPoseFromCorrespondingVectors(a, -a);
        EXPECT_NEAR(cv::norm(p.getRvec()), CV_PI, 1e-6);
        cv::Point3f turned;
        project3dPoints(a, p, turned);
        EXPECT_LT(cv::norm(turned + a), 1e-5) << a;
    }
    // A generic pair: the rotation maps the direction of a onto that of b.
    const cv::Point3f a(0.3f, -1.2f, 0.8f), b(2.0f, 0.1f, -0.4f);
    cv::Point3f turned;
    project3dPoints(a, getPoseFromCorrespondingVectors(a, b), turned);
    // Both the turned a and b are scaled to unit length before comparing, since the rotation keeps
    // |a| of about 1.47 while |b| is about 2.04.
    EXPECT_LT(cv::norm(turned * (1.0f / static_cast<float>(cv::norm(turned))) - b * (1.0f / static_cast<float>(cv::norm(b)))),
              1e-6);
}
