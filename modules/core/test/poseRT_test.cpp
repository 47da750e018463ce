/*
 * Tests PoseRT's own behaviour: construction and copies, getters and setters with their buffer
 * sharing, the checks that refuse wrong shapes or types, quaternion and Euler conversions, and
 * composition and inversion. Refusals are checked through expectAssertion, which compares the
 * asserted expression text and the function name the assertion reports, so these strings must
 * match the source assertions word for word.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/poseRT.hpp"
#include "utils/test/failureText.hpp"

namespace {

using velmora_test::col3;
using velmora_test::expectAssertion;
using velmora_test::makePose;

// The text that the image library's single-channel double and float type macros leave in an
// assertion message, where messages embed the expansion and not the macro name.
const std::string kDoubleType = "(((6) & ((1 << 3) - 1)) + (((1)-1) << 3))";
const std::string kSingleType = "(((5) & ((1 << 3) - 1)) + (((1)-1) << 3))";

// Largest absolute element difference between two matrices.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// Applies the pose to a point as R·x + t in double precision, as an independent reference for
// composition.
cv::Point3d apply(const PoseRT& p, const cv::Point3d& x) {
    cv::Mat moved = p.getRotationMatrix(CV_64F) * cv::Mat(x) + p.getTvec();
    return cv::Point3d(moved.at<double>(0), moved.at<double>(1), moved.at<double>(2));
}

}  // namespace

TEST(PoseRTBasics, DefaultIsTheIdentity) {
    const PoseRT p;
    EXPECT_EQ(p.getRvec().type(), CV_64FC1);
    // cv::Size is width by height, so this is one column of three rows.
    EXPECT_EQ(p.getRvec().size(), cv::Size(1, 3));
    EXPECT_EQ(maxDiff(p.getProjectiveMatrix(CV_64F), cv::Mat::eye(4, 4, CV_64FC1)), 0.0);
    // The quaternion is ordered x, y, z, w, with w last.
    EXPECT_EQ(maxDiff(p.getQuaternion(), (cv::Mat_<double>(4, 1) << 0, 0, 0, 1)), 0.0);
    EXPECT_EQ(maxDiff(p.getEuler(), col3(0, 0, 0)), 0.0);
}

TEST(PoseRTBasics, CopiesAreDeepAndGettersShare) {
    PoseRT a = makePose(0.1, 0.2, 0.3, 1, 2, 3);
    PoseRT b(a);
    PoseRT c;
    c = a;
    a.getTvec().at<double>(0) = 42;  // writes through the shared header
    EXPECT_EQ(a.getTvec().at<double>(0), 42);
    // Copies own separate buffers, so writing into a's translation changes neither b nor c.
    EXPECT_EQ(b.getTvec().at<double>(0), 1);
    EXPECT_EQ(c.getTvec().at<double>(0), 1);
    const PoseRT& self = c;  // named apart so that no compiler flags the deliberate self-assignment
    // Self-assignment must keep the values rather than release them first.
    c = self;
    EXPECT_EQ(c.getRvec().at<double>(2), 0.3);
}

TEST(PoseRTBasics, SettersReplaceOrOverwriteTheBuffer) {
    PoseRT p;
    // earlier shares the current buffer; a double input gives the pose a new buffer, so earlier
    // keeps its 0.
    cv::Mat earlier = p.getRvec();
    p.setRvec(col3(1, 2, 3));  // double input: new buffer
    EXPECT_EQ(earlier.at<double>(0), 0.0);

    earlier = p.getRvec();
    p.setRvec(cv::Mat_<float>(3, 1, 0.5f));  // single input: converted into the existing buffer
    EXPECT_EQ(earlier.at<double>(0), 0.5);
    EXPECT_EQ(p.getRvec().type(), CV_64FC1);

    earlier = p.getRvec();
    cv::Mat R;
    cv::Rodrigues(col3(0, 0, 0.25), R);
    // setRotation writes its Rodrigues result into the existing rvec buffer, so earlier sees 0.25.
    p.setRotation(R);
    EXPECT_NEAR(earlier.at<double>(2), 0.25, 1e-12);

    cv::Mat earlierT = p.getTvec();
    // setProjectiveMatrix also overwrites both buffers in place: the earlier translation becomes
    // (7,8,9) and the earlier rotation becomes zero.
    p.setProjectiveMatrix(makePose(0, 0, 0, 7, 8, 9).getProjectiveMatrix(CV_64F));
    EXPECT_EQ(earlierT.at<double>(1), 8.0);
    EXPECT_NEAR(earlier.at<double>(2), 0.0, 1e-12);

    earlierT = p.getTvec();
    // The three-number setTvec gives the pose a new buffer, so earlierT keeps 8.
    p.setTvec(1, 1, 1);
    EXPECT_EQ(earlierT.at<double>(1), 8.0);
}

TEST(PoseRTBasics, ConstructorFromRotationAndTranslationConvertsDepth) {
    // A float identity rotation and an int translation are both accepted and stored as doubles.
    const PoseRT p(cv::Mat::eye(3, 3, CV_32FC1), (cv::Mat_<int>(3, 1) << 1, 2, 3));
    EXPECT_EQ(p.getTvec().type(), CV_64FC1);
    EXPECT_EQ(maxDiff(p.getTvec(), col3(1, 2, 3)), 0.0);
    EXPECT_EQ(maxDiff(p.getRvec(), col3(0, 0, 0)), 0.0);

    const cv::Mat rvec = col3(0.1, -0.2, 0.3);
    const PoseRT q(rvec, col3(0, 0, 0));
    EXPECT_EQ(maxDiff(q.getRvec(), rvec), 0.0);
    // Even a double rvec is copied and does not share the caller's data.
    EXPECT_NE(q.getRvec().data, rvec.data);
}

TEST(PoseRTBasics, ConstructorRefusals) {
    const cv::Mat t = col3(0, 0, 0);
    // A 1x3 matrix is neither a 3x1 vector nor a 3x3 matrix, so the constructor reaches an
    // unconditional failure, reported as "false".
    expectAssertion([&] { PoseRT(cv::Mat(1, 3, CV_64FC1, cv::Scalar(0)), t); }, "false", "PoseRT");
    // Empty and three-channel inputs fail the type check before any shape check.
    expectAssertion([&] { PoseRT(cv::Mat(), t); }, "rotation.type() == " + kDoubleType, "PoseRT");
    expectAssertion([&] { PoseRT(cv::Mat(3, 1, CV_32FC3, cv::Scalar(0)), t); }, "rotation.type() == " + kDoubleType,
                    "PoseRT");
    expectAssertion([&] { PoseRT(col3(0, 0, 0), cv::Mat()); }, "translation.type() == " + kDoubleType, "PoseRT");
    expectAssertion([&] { PoseRT(col3(0, 0, 0), cv::Mat(1, 3, CV_64FC1, cv::Scalar(0))); },
                    "translation.rows == dim && translation.cols == 1", "PoseRT");
    // Twice the identity is not orthogonal and is refused.
    expectAssertion([&] { PoseRT(2.0 * cv::Mat::eye(3, 3, CV_64FC1), t); }, "isRotationMatrixOrthogonal(rotation)",
                    "PoseRT");
    // The single-matrix constructor goes through setProjectiveMatrix, which is the name the
    // message reports.
    expectAssertion([] { PoseRT{cv::Mat()}; }, "!rt.empty()", "setProjectiveMatrix");
}

TEST(PoseRTBasics, SetterRefusalsLeaveThePoseUnchanged) {
    PoseRT p = makePose(0.1, 0.2, 0.3, 1, 2, 3);
    expectAssertion([&] { p.setRvec(cv::Mat(1, 3, CV_64FC1, cv::Scalar(0))); }, "_rvec.rows == dim && _rvec.cols == 1",
                    "setRvec");
    expectAssertion([&] { p.setRvec(cv::Mat(3, 1, CV_32SC1, cv::Scalar(0))); },
                    "_rvec.type() == " + kDoubleType + " || _rvec.type() == " + kSingleType, "setRvec");
    expectAssertion([&] { p.setTvec(cv::Mat(3, 2, CV_64FC1, cv::Scalar(0))); }, "_tvec.rows == dim && _tvec.cols == 1",
                    "setTvec");
    expectAssertion([&] { p.setTvec(cv::Mat(3, 1, CV_8UC1, cv::Scalar(0))); },
                    "_tvec.type() == " + kDoubleType + " || _tvec.type() == " + kSingleType, "setTvec");
    expectAssertion([&] { p.setRotation(cv::Mat::eye(3, 3, CV_32FC1)); }, "rotation.type() == " + kDoubleType,
                    "setRotation");
    expectAssertion([&] { p.setRotation(cv::Mat::eye(4, 4, CV_64FC1)); }, "rotation.rows == 3 && rotation.cols == 3",
                    "setRotation");
    expectAssertion([&] { p.setRotation(1.01 * cv::Mat::eye(3, 3, CV_64FC1)); }, "isRotationMatrixOrthogonal(rotation)",
                    "setRotation");
    // The 4x4 check is reported from getRvecTvec, which does the shape check for
    // setProjectiveMatrix.
    expectAssertion([&] { p.setProjectiveMatrix(cv::Mat::eye(3, 4, CV_64FC1)); },
                    "projectiveMatrix.rows == 4 && projectiveMatrix.cols == 4", "getRvecTvec");
    // None of the refused calls changed the pose.
    EXPECT_EQ(maxDiff(p.getRvec(), col3(0.1, 0.2, 0.3)), 0.0);
    EXPECT_EQ(maxDiff(p.getTvec(), col3(1, 2, 3)), 0.0);

    PoseRT broken;
    // The members are public, so an invalid state can be forced; the 4x4 builder then refuses the
    // empty rotation.
    broken.rvec = cv::Mat();
    expectAssertion([&] { broken.getProjectiveMatrix(CV_64F); }, "R.type() == " + kDoubleType,
                    "createProjectiveMatrix");
}

TEST(PoseRTQuaternion, SetQuaternionCases) {
    struct Case {
        double x, y, z, w;
        cv::Vec3d rvec;
    };
    // h is the cosine and sine of pi/4, so (0,0,h,h) is a quarter turn about z.
    const double h = 0.7071067811865476;
    // The identity and w = -1 both give a zero rotation, and the quarter turn gives pi/2 about z;
    // every case also checks that the translation is left alone.
    for (const Case& c : {Case{0, 0, h, h, {0, 0, CV_PI / 2}}, Case{0, 0, 0, 1, {0, 0, 0}}, Case{0, 0, 0, -1, {0, 0, 0}},
                          Case{0, 0, 1, 2, {0, 0, 0}}, Case{0, 0, 2, 0, {0, 0, 2 * CV_PI}}}) {
        PoseRT p = makePose(0, 0, 0, 1, 2, 3);
        p.setQuaternion(c.x, c.y, c.z, c.w);
        EXPECT_LT(maxDiff(p.getRvec(), cv::Mat(c.rvec)), 1e-12) << c.x << " " << c.y << " " << c.z << " " << c.w;
        EXPECT_EQ(maxDiff(p.getTvec(), col3(1, 2, 3)), 0.0);
    }
}

TEST(PoseRTQuaternion, GetQuaternionCases) {
    // A 5e-8 rad turn comes out as exactly the identity quaternion, so very small angles are
    // flattened to it.
    EXPECT_EQ(maxDiff(makePose(0, 0, 5e-8, 0, 0, 0).getQuaternion(), (cv::Mat_<double>(4, 1) << 0, 0, 0, 1)), 0.0);
    const cv::Mat halfTurn = makePose(0, 0, CV_PI, 0, 0, 0).getQuaternion();
    // A half turn about z gives (0,0,1,cos(pi/2)), where w is the rounded cosine and not exactly
    // 0.
    EXPECT_EQ(maxDiff(halfTurn, (cv::Mat_<double>(4, 1) << 0, 0, 1, std::cos(CV_PI / 2))), 0.0);
}

// The members are public: a host may leave in them what no setter would store. Whatever reads
// them element by element refuses all but a 3x1 double, and reads a column view at its own step.
TEST(PoseRTBasics, ElementwiseReadersRefuseMembersThatAreNotThreeDoubles) {
    struct Case {
        const char* label;
        cv::Mat member;
    };
    const Case cases[] = {
        {"empty", cv::Mat()},
        {"1x1 double", cv::Mat(1, 1, CV_64FC1, cv::Scalar(0.5))},
        {"3x1 float", cv::Mat(3, 1, CV_32FC1, cv::Scalar(0.5))},
        {"1x3 double", cv::Mat(1, 3, CV_64FC1, cv::Scalar(0.5))},
        {"3x1 double, 3 channels", cv::Mat(3, 1, CV_64FC3, cv::Scalar::all(0.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PoseRT rotation;
        // clone gives each member its own buffer, independent of the case table.
        rotation.rvec = c.member.clone();
        // getQuaternion and invertYDirection both check rvec, and invertYDirection checks tvec
        // too.
        expectAssertion([&] { rotation.getQuaternion(); }, "isPoseVector(rvec)", "getQuaternion");
        expectAssertion([&] { rotation.invertYDirection(); }, "isPoseVector(rvec)", "invertYDirection");
        PoseRT translation;
        translation.tvec = c.member.clone();
        expectAssertion([&] { translation.invertYDirection(); }, "isPoseVector(tvec)", "invertYDirection");
    }

    // A column of a bigger matrix: rows lie a whole row of the matrix apart.
    const cv::Mat block = (cv::Mat_<double>(3, 2) << 0.1, 9, 0.2, 9, 0.3, 9);
    PoseRT view;
    view.rvec = block.col(0);
    view.tvec = block.col(0);
    // Guards that the view really has a row step larger than one double, so the case does test
    // stepping.
    ASSERT_FALSE(view.rvec.isContinuous());
    // Both readers must give the same results as for a plain 3x1 vector.
    EXPECT_EQ(maxDiff(view.getQuaternion(), makePose(0.1, 0.2, 0.3, 0, 0, 0).getQuaternion()), 0.0);
    const PoseRT mirrored = view.invertYDirection();
    EXPECT_EQ(maxDiff(mirrored.getRvec(), col3(0.1, -0.2, 0.3)), 0.0);
    EXPECT_EQ(maxDiff(mirrored.getTvec(), col3(0.1, -0.2, 0.3)), 0.0);
}

TEST(PoseRTQuaternion, RoundTripsThroughMatrixAndQuaternion) {
    for (const cv::Vec3d& r : {cv::Vec3d(0.1, 0.2, 0.3), cv::Vec3d(-1.2, 0.4, 2.0), cv::Vec3d(0, 3.0, 0),
                               cv::Vec3d(1e-3, 0, -2e-3)}) {
        PoseRT p;
        // The rotation is built through a matrix, so the quaternion is read from a pose set by
        // setRotation.
        p.setRotation(PoseRT(cv::Mat(r), col3(0, 0, 0)).getRotationMatrix(CV_64F));
        const cv::Mat q = p.getQuaternion();
        // Unit length and a non-negative w pick one of the two quaternions that describe each
        // rotation.
        EXPECT_NEAR(cv::norm(q), 1.0, 1e-12);
        EXPECT_GE(q.at<double>(3), 0.0);
        PoseRT back;
        back.setQuaternion(q.at<double>(0), q.at<double>(1), q.at<double>(2), q.at<double>(3));
        // The looser tolerance covers the chain of conversions through matrix and quaternion.
        EXPECT_LT(maxDiff(back.getRvec(), cv::Mat(r)), 1e-7) << r;
    }
}

TEST(PoseRTEuler, MatchesTheZYXClosedForm) {
    const double ax = 0.3, ay = -0.7, az = 1.1;
    // Rx, Ry and Rz are the rotation matrices about each axis; R = Rz·Ry·Rx is the ZYX order that
    // getEuler inverts, returning the angles in x, y, z order.
    const cv::Mat Rx = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
    const cv::Mat Ry = (cv::Mat_<double>(3, 3) << std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
    const cv::Mat Rz = (cv::Mat_<double>(3, 3) << std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);
    PoseRT p;
    p.setRotation(cv::Mat(Rz * Ry * Rx));
    const cv::Mat euler = p.getEuler();
    EXPECT_NEAR(euler.at<double>(0), ax, 1e-6);
    EXPECT_NEAR(euler.at<double>(1), ay, 1e-6);
    EXPECT_NEAR(euler.at<double>(2), az, 1e-6);
}

TEST(PoseRTEuler, ValuesAreSingleRoundedAndGimbalLockSetsZToZero) {
    const cv::Mat euler = makePose(0.1, 0.2, 0.3, 0, 0, 0).getEuler();
    // Every angle equals its own float rounding, so getEuler rounds through single precision.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(euler.at<double>(i), static_cast<float>(euler.at<double>(i)));

    // A quarter turn about y is gimbal lock: z is then set to exactly 0, x comes out near 0, and y
    // is pi/2 rounded to float.
    const cv::Mat locked = makePose(0, CV_PI / 2, 0, 0, 0, 0).getEuler();
    EXPECT_NEAR(locked.at<double>(0), 0.0, 1e-15);
    EXPECT_EQ(locked.at<double>(1), static_cast<double>(static_cast<float>(CV_PI / 2)));
    EXPECT_EQ(locked.at<double>(2), 0.0);
}

TEST(PoseRTComposition, AppliesTheRightOperandFirst) {
    const PoseRT a = makePose(0, 0, 0, 1, 0, 0);
    const PoseRT b = makePose(0, 0, CV_PI / 2, 0, 0, 0);
    // a*b applies b first: (1,0,0) turns to (0,1,0) and then shifts to (1,1,0); b*a shifts it to
    // (2,0,0) and then turns it to (0,2,0).
    const cv::Point3d ab = apply(a * b, {1, 0, 0});
    const cv::Point3d ba = apply(b * a, {1, 0, 0});
    EXPECT_NEAR(cv::norm(ab - cv::Point3d(1, 1, 0)), 0.0, 1e-12);
    EXPECT_NEAR(cv::norm(ba - cv::Point3d(0, 2, 0)), 0.0, 1e-12);
}

TEST(PoseRTComposition, MatchesTheProductOfProjectiveMatrices) {
    const PoseRT a = makePose(0.3, -0.1, 0.2, 1, 2, 3);
    const PoseRT b = makePose(-0.5, 0.4, 0.9, -2, 0.5, 1);
    const cv::Mat expected = a.getProjectiveMatrix(CV_64F) * b.getProjectiveMatrix(CV_64F);
    EXPECT_LT(maxDiff((a * b).getProjectiveMatrix(CV_64F), expected), 1e-12);
    // Requesting CV_32F returns a float matrix.
    const cv::Mat single = (a * b).getProjectiveMatrix(CV_32F);
    EXPECT_EQ(single.type(), CV_32FC1);
}

TEST(PoseRTComposition, InverseUndoesAndShortensLongRotations) {
    const PoseRT p = makePose(0.3, -0.1, 0.2, 1, 2, 3);
    const PoseRT identity = p * p.inv();
    EXPECT_LT(cv::norm(identity.getRvec()), 1e-12);
    EXPECT_LT(cv::norm(identity.getTvec()), 1e-12);

    // A rotation by 1.5 pi about z is the same as -0.5 pi; its inverse is +0.5 pi.
    const PoseRT longTurn = makePose(0, 0, 1.5 * CV_PI, 0, 0, 0);
    // The inverse is given as the shorter rotation vector, of length at most pi.
    const cv::Mat inverse = longTurn.inv().getRvec();
    EXPECT_LE(cv::norm(inverse), CV_PI + 1e-12);
    EXPECT_LT(maxDiff(inverse, col3(0, 0, CV_PI / 2)), 1e-9);
}
