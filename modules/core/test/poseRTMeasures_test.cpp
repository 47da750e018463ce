/*
 * Tests PoseRT's static measures and helpers: the rotation and translation distance between two
 * poses, also measured in another frame, random poses of given sizes, the mean of a set of poses,
 * and the frame change, mirror and identity test. Two small wrappers return both distance parts in
 * one struct, so expected values can be listed in a table.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/poseRT.hpp"

namespace {

using velmora_test::col3;
using velmora_test::makePose;

// Both parts start at -1, so a call that leaves an output unset shows up as a mismatch instead of
// a zero.
struct Distances {
    double rotation = -1, translation = -1;
};

// An empty C is passed on as it is; the tests then expect the plain distance in the poses' own
// frame.
Distances distance(const PoseRT& a, const PoseRT& b, const cv::Mat& C = cv::Mat()) {
    Distances d;
    PoseRT::computeDistance(a, b, d.rotation, d.translation, C);
    return d;
}

Distances objectDistance(const PoseRT& a, const PoseRT& b) {
    Distances d;
    PoseRT::computeObjectDistance(a, b, d.rotation, d.translation);
    return d;
}

}  // namespace

TEST(PoseRTMeasures, DistancesBetweenPoses) {
    // p is a 0.5 rad turn about z with translation (1,2,2), whose length is 3, so against the
    // identity the two parts are 0.5 and 3.
    const PoseRT p = makePose(0, 0, 0.5, 1, 2, 2);
    const PoseRT I;
    struct Case {
        Distances got;
        double rotation, translation;
    };
    // a and b share the translation (1,0,0) and differ by a quarter turn about z. computeDistance
    // measures a·b⁻¹: R_a(-1,0,0) + (1,0,0) = (1,-1,0), of length sqrt(2), while the object
    // distance expects no translation part here.
    const PoseRT a = makePose(0, 0, CV_PI / 2, 1, 0, 0), b = makePose(0, 0, 0, 1, 0, 0);
    const Case cases[] = {
        {distance(p, p), 0, 0},
        {objectDistance(p, p), 0, 0},
        {distance(p, I), 0.5, 3},
        {objectDistance(I, p), 0.5, 3},
        {distance(a, b), CV_PI / 2, std::sqrt(2.0)},
        {objectDistance(a, b), CV_PI / 2, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_NEAR(cases[i].got.rotation, cases[i].rotation, 1e-12) << "case " << i;
        EXPECT_NEAR(cases[i].got.translation, cases[i].translation, 1e-12) << "case " << i;
    }
}

TEST(PoseRTMeasures, DistanceInAnotherFrame) {
    const PoseRT a = makePose(0.2, 0.1, 0, 1, 0, 0), b = makePose(0, 0.3, 0.1, 0, 2, 0);
    const PoseRT frame = makePose(0.4, -0.3, 0.2, 5, 6, 7);
    const cv::Mat C = frame.getProjectiveMatrix(CV_64F);
    // The expected relative pose is a·b⁻¹ conjugated into the frame C; the distance must reproduce
    // the lengths of its rotation and translation vectors.
    const cv::Mat D = C.inv() * a.getProjectiveMatrix(CV_64F) * b.getProjectiveMatrix(CV_64F).inv() * C;
    const PoseRT relative(D);
    const Distances d = distance(a, b, C);
    EXPECT_NEAR(d.rotation, cv::norm(relative.getRvec()), 1e-12);
    EXPECT_NEAR(d.translation, cv::norm(relative.getTvec()), 1e-12);

    // A non-uniform scale makes the combined block non-orthogonal.
    cv::Mat anisotropic = cv::Mat::eye(4, 4, CV_64FC1);
    anisotropic.at<double>(0, 0) = 2;
    // The refusal surfaces as the image library's exception type.
    EXPECT_THROW(distance(a, makePose(0, 0, 0.5, 0, 0, 0), anisotropic), cv::Exception);
}

TEST(PoseRTMeasures, RandomPosesHaveTheRequestedSizes) {
    std::srand(7);
    // Zero sizes must give vectors that are exactly zero, not merely short.
    const PoseRT zero = PoseRT::generateRandomPose(0, 0);
    EXPECT_EQ(cv::norm(zero.getRvec()), 0.0);
    EXPECT_EQ(cv::norm(zero.getTvec()), 0.0);
    for (int i = 0; i < 20; ++i) {
        const PoseRT p = PoseRT::generateRandomPose(0.3, 2);
        // Only the lengths are fixed; the directions are not checked.
        EXPECT_NEAR(cv::norm(p.getRvec()), 0.3, 1e-12);
        EXPECT_NEAR(cv::norm(p.getTvec()), 2, 1e-12);
    }
    // A negative size still gives a vector of the absolute length, as checked here for the
    // rotation.
    const PoseRT negative = PoseRT::generateRandomPose(-0.3, -2);
    EXPECT_NEAR(cv::norm(negative.getRvec()), 0.3, 1e-12);
}

TEST(PoseRTMeasures, MeanPose) {
    PoseRT mean = makePose(1, 1, 1, 1, 1, 1);
    // An empty list resets the output to the identity instead of leaving its old values.
    PoseRT::computeMeanPose({}, mean);
    EXPECT_EQ(cv::norm(mean.getRvec()), 0.0);
    EXPECT_EQ(cv::norm(mean.getTvec()), 0.0);

    const PoseRT single = makePose(0.2, -0.4, 0.6, 1, 2, 3);
    PoseRT::computeMeanPose({single}, mean);
    EXPECT_LT(cv::norm(mean.getRvec(), single.getRvec(), cv::NORM_INF), 1e-12);
    EXPECT_LT(cv::norm(mean.getTvec(), single.getTvec(), cv::NORM_INF), 1e-12);

    // Turns of +0.7 and -0.7 rad about y cancel in the mean, and the translations (1,0,0) and
    // (3,4,0) average to (2,2,0).
    PoseRT::computeMeanPose({makePose(0, 0.7, 0, 1, 0, 0), makePose(0, -0.7, 0, 3, 4, 0)}, mean);
    EXPECT_LT(cv::norm(mean.getRvec()), 1e-12);
    EXPECT_LT(cv::norm(mean.getTvec(), col3(2, 2, 0), cv::NORM_INF), 1e-12);

    // The output may be one of the inputs.
    std::vector<PoseRT> poses = {makePose(0, 0, 0.2, 0, 0, 0), makePose(0, 0, 0.4, 2, 0, 0)};
    // poses[0] is both an input and the output; the results 0.3 and 1.0 show that the mean used
    // the original value of poses[0], not a partly overwritten one.
    PoseRT::computeMeanPose(poses, poses[0]);
    EXPECT_NEAR(poses[0].getRvec().at<double>(2), 0.3, 1e-12);
    EXPECT_NEAR(poses[0].getTvec().at<double>(0), 1.0, 1e-12);
}

TEST(PoseRTMeasures, MeanOfSpreadRotationsIsAProperRotation) {
    // Half turns about three orthogonal axes sum to -I: U·Vᵀ would be a reflection.
    const std::vector<PoseRT> poses = {makePose(CV_PI, 0, 0, 0, 0, 0), makePose(0, CV_PI, 0, 0, 0, 0),
                                       makePose(0, 0, CV_PI, 0, 0, 0)};
    PoseRT mean;
    PoseRT::computeMeanPose(poses, mean);
    // A positive determinant shows the mean is a rotation and not a reflection.
    EXPECT_GT(cv::determinant(mean.getRotationMatrix(CV_64F)), 0.0);
}

TEST(PoseRTMeasures, FrameChangeMirrorAndIdentity) {
    const PoseRT p = makePose(0.1, 0.2, -0.3, 1, 2, 3);
    const PoseRT C = makePose(-0.4, 0.5, 0.2, 3, -1, 2);
    // The reference for the frame change is conjugation by C.
    const PoseRT expected = C * p * C.inv();
    // Both overloads, one taking a PoseRT and one taking its 4x4 matrix, must agree with the
    // reference.
    for (const PoseRT& got : {p.obj2cam(C), p.obj2cam(C.getProjectiveMatrix(CV_64F))}) {
        EXPECT_LT(cv::norm(got.getRvec(), expected.getRvec(), cv::NORM_INF), 1e-12);
        EXPECT_LT(cv::norm(got.getTvec(), expected.getTvec(), cv::NORM_INF), 1e-12);
    }

    const PoseRT q = makePose(1, 2, 3, 4, 5, 6);
    // The mirror negates the y components of both vectors and leaves the source pose untouched.
    const PoseRT mirrored = q.invertYDirection();
    EXPECT_EQ(cv::norm(mirrored.getRvec(), col3(1, -2, 3), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(mirrored.getTvec(), col3(4, -5, 6), cv::NORM_INF), 0.0);
    EXPECT_EQ(q.getRvec().at<double>(1), 2.0);
    // Even a zero y comes out as negative zero, so the mirror flips the sign instead of
    // subtracting from zero.
    EXPECT_TRUE(std::signbit(PoseRT().invertYDirection().getTvec().at<double>(1)));

    const PoseRT I;
    // The comparison is strict, a difference must lie below the tolerance, so even the exact
    // identity fails at 0. A translation of 1e-16 passes at 1e-15, while 1e-15 itself and a 2e-15
    // rotation fail.
    EXPECT_FALSE(I.isIdentityPose(0));
    EXPECT_TRUE(I.isIdentityPose(1e-15));
    EXPECT_TRUE(makePose(0, 0, 0, 0, 0, 1e-16).isIdentityPose(1e-15));
    EXPECT_FALSE(makePose(0, 0, 0, 0, 0, 1e-15).isIdentityPose(1e-15));
    EXPECT_FALSE(makePose(2e-15, 0, 0, 0, 0, 0).isIdentityPose(1e-15));
}
