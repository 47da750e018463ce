#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "utils/test/expectNear.hpp"

namespace {

using velmora_test::expectNear;
using velmora_test::makePose;

PlaneCut makeCut(const PoseRT& part0, const PoseRT& part1, const cv::Vec4f& plane) {
    PlaneCut cut;
    cut.init({part0, part1}, plane);
    return cut;
}

// Plane x = 0; each part's local frame is its global frame shifted along the normal, so the two
// local planes are x = +0.05 (part 0) and x = -0.05 (part 1) around the middle plane x = 0: a gap
// of 0.05 on either side and no in-plane shift.
PlaneCut gapCut() { return makeCut(makePose(0, 0, 0, -0.05, 0, 0), makePose(0, 0, 0, 0.05, 0, 0), cv::Vec4f(1, 0, 0, 0)); }

// Plane x = 0; the parts are shifted against each other along y, so the middle plane is x = 0 and
// the in-plane shift is the constant (0, -0.02, 0) that moves part 0's images to the midpoints.
PlaneCut slidingCut() { return makeCut(makePose(0, 0, 0, 0, -0.02, 0), makePose(0, 0, 0, 0, 0.02, 0), cv::Vec4f(1, 0, 0, 0)); }

// A general cut: both parts rotated and translated, with a tilted plane.
PlaneCut generalCut() {
    const float s = static_cast<float>(1.0 / std::sqrt(3.0));
    return makeCut(makePose(0.05, -0.1, 0.02, 0.01, 0.03, -0.02), makePose(-0.08, 0.04, 0.1, -0.03, 0.0, 0.04),
                   cv::Vec4f(s, s, s, -0.2f));
}

TEST(CamerasPlaneCut, InitFindsTheMiddlePlaneBetweenTheLocalPlanes) {
    const PlaneCut cut = gapCut();
    ASSERT_EQ(cut.localPlanes.size(), 2u);
    EXPECT_NEAR(cut.localPlanes[0][3], -0.05, 1e-7);
    EXPECT_NEAR(cut.localPlanes[1][3], 0.05, 1e-7);
    expectNear(cut.middleNormal, cv::Point3f(1, 0, 0), 1e-7);
    EXPECT_NEAR(cut.middlePlane[3], 0.0, 1e-7);
    ASSERT_EQ(cut.distanceCoeffs.size(), 2u);
    EXPECT_FLOAT_EQ(cut.distanceCoeffs[0], 1.0f);
    EXPECT_FLOAT_EQ(cut.distanceCoeffs[1], 1.0f);
    EXPECT_EQ(cut.shiftMatrix.type(), CV_32FC1);
    EXPECT_LT(cv::norm(cut.shiftMatrix, cv::NORM_INF), 1e-7);

    // The middle normal follows part 0's side even when the plane is given upside down.
    const PlaneCut flipped = makeCut(makePose(0, 0, 0, -0.05, 0, 0), makePose(0, 0, 0, 0.05, 0, 0), cv::Vec4f(-1, 0, 0, 0));
    expectNear(flipped.middleNormal, cv::Point3f(-1, 0, 0), 1e-7);
}

TEST(CamerasPlaneCut, IdenticalPartsNeedNoCorrection) {
    const PoseRT pose = makePose(0.3, -0.2, 0.1, 1, 2, 3);
    const PlaneCut cut = makeCut(pose, pose, cv::Vec4f(0, 0.6f, 0.8f, -0.5f));
    EXPECT_LT(cv::norm(cut.shiftMatrix, cv::NORM_INF), 1e-6);
    for (const cv::Point3f& p : {cv::Point3f(0.1f, 0.2f, 0.3f), cv::Point3f(-1, 2, 0.5f), cv::Point3f(0, 0, 0)}) {
        for (size_t index : {0u, 1u}) {
            expectNear(cut.wrapPoint(p, index), p, 1e-5);
        }
    }
}

TEST(CamerasPlaneCut, InitRefusesWrongPoseCountsAndFoldedParts) {
    PlaneCut cut = gapCut();
    const PlaneCut before = cut;
    try {
        cut.init({PoseRT(), PoseRT(), PoseRT()}, cv::Vec4f(1, 0, 0, 0));
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: poses.size() == partsCount (3 vs. 2) Wrong data format!");
    }
    // Part 1 turned half round about an in-plane axis folds the plane onto itself.
    try {
        cut.init({PoseRT(), makePose(0, CV_PI, 0, 0, 0, 0)}, cv::Vec4f(1, 0, 0, 0));
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_NE(std::string(e.what()).find("Check failed: coeff > 0.0f"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Wrong transform!"), std::string::npos);
    }
    // A failed init keeps the cut it had.
    EXPECT_EQ(cut.localPlanes, before.localPlanes);
    EXPECT_EQ(cut.middlePlane, before.middlePlane);
}

TEST(CamerasPlaneCut, UnbuiltCutsRefusePointsInsteadOfReadingPastThem) {
    const PlaneCut empty;
    size_t index = 0;
    EXPECT_THROW(empty.wrapPoint(cv::Point3f(0, 0, 0), 0), vorlune::CheckFailedException);
    EXPECT_THROW(empty.unwrapPoint(cv::Point3f(0, 0, 0), index), vorlune::CheckFailedException);
    EXPECT_THROW(empty.getPlaneShift(cv::Point3f(0, 0, 0), 0.0f), vorlune::CheckFailedException);
    EXPECT_THROW(gapCut().wrapPoint(cv::Point3f(0, 0, 0), 2), vorlune::CheckFailedException);
}

TEST(CamerasPlaneCut, PlaneShiftFadesWithDistanceAndFlipsSideAtZero) {
    const PlaneCut cut = slidingCut();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float distance;
        float weight;
    };
    // weight = side * (1 - min(|d| / 0.1, 1))^2; the side is -1 at exactly 0 and for NaN.
    const Case cases[] = {{0.0f, -1.0f}, {1e-7f, 1.0f}, {0.05f, 0.25f}, {-0.05f, -0.25f}, {0.1f, 0.0f},
                          {-0.1f, 0.0f}, {0.3f, 0.0f},  {nan, 0.0f}};
    const cv::Point3f point(0.02f, 0.4f, -0.7f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const cv::Point3f shift = cut.getPlaneShift(point, c.distance);
        expectNear(shift, cv::Point3f(0, -0.02f * c.weight, 0), 1e-7);
    }
}

TEST(CamerasPlaneCut, PlaneShiftIsTheRowTimesTheShiftMatrix) {
    const PlaneCut cut = generalCut();
    ASSERT_GT(cv::norm(cut.shiftMatrix, cv::NORM_INF), 1e-4);
    for (const cv::Point3f& p : {cv::Point3f(0.1f, 0.2f, 0.3f), cv::Point3f(-2, 5, 1), cv::Point3f(40, -30, 7)}) {
        const cv::Point3f r = p - cut.middlePoint;
        const cv::Mat row = (cv::Mat_<float>(1, 3) << 1.0f, cut.basisU.dot(r), cut.basisV.dot(r));
        const cv::Mat product = row * cut.shiftMatrix;
        // At distance 0 the weight is exactly -1.
        const cv::Point3f shift = cut.getPlaneShift(p, 0.0f);
        EXPECT_FLOAT_EQ(shift.x, -product.at<float>(0));
        EXPECT_FLOAT_EQ(shift.y, -product.at<float>(1));
        EXPECT_FLOAT_EQ(shift.z, -product.at<float>(2));
    }
}

TEST(CamerasPlaneCut, WrapClosesTheGapAndUnwrapUndoesIt) {
    const PlaneCut cut = gapCut();
    // Part 0 lies above its local plane x = 0.05; a point on that plane lands on the middle plane.
    const cv::Point3f onLocalPlane(0.05f, 0.3f, -0.2f);
    const cv::Point3f closed = cut.wrapPoint(onLocalPlane, 0);
    EXPECT_FLOAT_EQ(closed.x, 0.0f);
    EXPECT_FLOAT_EQ(closed.y, 0.3f);

    // The correction fades out at five gap widths (0.25) from the local plane.
    const cv::Point3f far(0.05f + 0.3f, 0.3f, -0.2f);
    EXPECT_EQ(cut.wrapPoint(far, 0), far);

    // Where the corrected point stays on its side of the local plane, unwrapping gives it back.
    for (float offset : {0.05f, 0.12f, 0.2f, 0.249f}) {
        SCOPED_TRACE(offset);
        for (size_t part : {0u, 1u}) {
            const float sign = part == 0 ? 1.0f : -1.0f;
            const cv::Point3f p(sign * (0.05f + offset), 0.7f, 0.1f);
            size_t index = 9;
            const cv::Point3f wrapped = cut.wrapPoint(p, part);
            EXPECT_LT(std::fabs(wrapped.x), std::fabs(p.x));
            expectNear(cut.unwrapPoint(wrapped, index), p, 2e-6);
            EXPECT_EQ(index, part);
        }
    }
    // Closer to the local plane the correction carries the point across it, and unwrapping
    // leaves it where it is.
    const cv::Point3f near(0.06f, 0.7f, 0.1f);
    const cv::Point3f carried = cut.wrapPoint(near, 0);
    EXPECT_LT(carried.x, 0.05f);
    size_t index = 9;
    EXPECT_EQ(cut.unwrapPoint(carried, index), carried);
    EXPECT_EQ(index, 0u);
}

TEST(CamerasPlaneCut, OverlappingPartsGetNoNormalCorrection) {
    // The parts reach past the middle plane (local planes x = -0.05 for part 0, +0.05 for part 1).
    const PlaneCut cut = makeCut(makePose(0, 0, 0, 0.05, 0, 0), makePose(0, 0, 0, -0.05, 0, 0), cv::Vec4f(1, 0, 0, 0));
    for (float x : {0.0f, 0.01f, 0.2f}) {
        EXPECT_EQ(cut.wrapPoint(cv::Point3f(x, 1, 2), 0), cv::Point3f(x, 1, 2));
    }
    // dd = 0 with the middle plane on the positive side: the quotient is -infinity, no move.
    EXPECT_EQ(cut.wrapPoint(cv::Point3f(-0.05f, 1, 2), 0).x, -0.05f);
}

TEST(CamerasPlaneCut, UnwrapTakesTheMiddlePlaneAsThePartBoundary) {
    const PlaneCut cut = slidingCut();
    size_t index = 7;
    cut.unwrapPoint(cv::Point3f(0, 0.5f, 0.5f), index);
    EXPECT_EQ(index, 1u);
    cut.unwrapPoint(cv::Point3f(1e-6f, 0.5f, 0.5f), index);
    EXPECT_EQ(index, 0u);
    cut.unwrapPoint(cv::Point3f(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f), index);
    EXPECT_EQ(index, 1u);
}

TEST(CamerasPlaneCut, GeneralCutRoundTripsAwayFromThePlanes) {
    const PlaneCut cut = generalCut();
    const std::vector<cv::Point3f> points = {{1.5f, 0.2f, 0.3f}, {-1, -0.5f, 0.1f}, {0.9f, 0.9f, 0.9f}, {-2, 1, -1}};
    for (const cv::Point3f& p : points) {
        const float a = distFromPointToPlane(p, cut.middlePlane);
        const size_t part = a > 0 ? 0 : 1;
        size_t index = 9;
        const cv::Point3f back = cut.unwrapPoint(cut.wrapPoint(p, part), index);
        expectNear(back, p, 1e-5);
        EXPECT_EQ(index, part);
    }
}

}  // namespace
