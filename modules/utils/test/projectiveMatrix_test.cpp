/*
 * Tests the 4x4 projective-matrix helpers and a few component-wise vector operations.
 * createProjectiveMatrix builds [R | t; 0 0 0 1] from a rotation vector or matrix, and getRvecTvec
 * takes such a matrix apart again. getTransformationMatrix conjugates one pose by another.
 * isRotationMatrixOrthogonal is the check that getRvecTvec runs on its rotation block. Refusals go
 * through expectAssertion, which matches the assertion text and the function that raised it; the
 * tests also confirm that outputs are left as they were when an assertion fires. The vector tests
 * pin down how NaN, ties and infinities are handled.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "ondrel/utils/operations.hpp"
#include "utils/test/failureText.hpp"

namespace {

using velmora_test::col3;
using velmora_test::expectAssertion;

// Assertion messages quote a compared type constant in its macro-expanded form; this text is
// appended to every expected condition that compares a type against double.
const std::string kDoubleType = "(((6) & ((1 << 3) - 1)) + (((1)-1) << 3))";

}  // namespace

TEST(GeometryProjectiveMatrix, RotationVectorAndMatrixGiveTheSameBlock) {
    // A quarter turn about z maps x to y and y to -x. That gives the rotation rows (0, -1, 0), (1,
    // 0, 0), (0, 0, 1) expected below, with t = (1, 2, 3) in the last column.
    const cv::Mat rvec = col3(0, 0, CV_PI / 2);
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    const cv::Mat t = col3(1, 2, 3);
    cv::Mat fromVector, fromMatrix;
    createProjectiveMatrix(rvec, t, fromVector);
    // Given the rotation vector or its Rodrigues matrix, the call builds the same 4x4 result.
    createProjectiveMatrix(R, t, fromMatrix);
    const cv::Mat expected = (cv::Mat_<double>(4, 4) << 0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1);
    EXPECT_LT(cv::norm(fromVector, expected, cv::NORM_INF), 1e-15);
    EXPECT_LT(cv::norm(fromMatrix, expected, cv::NORM_INF), 1e-15);
    EXPECT_EQ(fromVector.type(), CV_64FC1);
}

TEST(GeometryProjectiveMatrix, CopiesANonOrthogonalMatrixUnchanged) {
    // Twice the identity is not a rotation, yet it is copied into the top-left block unchanged, so
    // createProjectiveMatrix itself does not test orthogonality.
    const cv::Mat twice = 2.0 * cv::Mat::eye(3, 3, CV_64FC1);
    cv::Mat P;
    createProjectiveMatrix(twice, col3(0, 0, 0), P);
    EXPECT_EQ(cv::norm(P(cv::Rect(0, 0, 3, 3)), twice, cv::NORM_INF), 0.0);
}

TEST(GeometryProjectiveMatrix, WritesAMatchingOutputInPlaceAndReallocatesOthers) {
    cv::Mat output(4, 4, CV_64FC1, cv::Scalar(7));
    // sharing refers to the same buffer as output, so it shows whether the call wrote into an
    // existing 4x4 double buffer instead of allocating.
    const cv::Mat sharing = output;
    createProjectiveMatrix(cv::Mat::eye(3, 3, CV_64FC1), col3(4, 5, 6), output);
    EXPECT_EQ(output.data, sharing.data);
    const cv::Mat expected = (cv::Mat_<double>(4, 4) << 1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1);
    EXPECT_EQ(cv::norm(sharing, expected, cv::NORM_INF), 0.0);

    // A 3x3 output has the wrong size, so the call must allocate a new 4x4 buffer.
    cv::Mat small(3, 3, CV_64FC1, cv::Scalar(7));
    const cv::Mat oldSmall = small;
    createProjectiveMatrix(cv::Mat::eye(3, 3, CV_64FC1), col3(4, 5, 6), small);
    EXPECT_NE(small.data, oldSmall.data);
    EXPECT_EQ(cv::norm(small, expected, cv::NORM_INF), 0.0);
}

TEST(GeometryProjectiveMatrix, RefusesNonDoubleInputsAndLeavesTheOutput) {
    // Every element is 7, so any write made before an assertion fires would show in the final
    // count.
    cv::Mat output(4, 4, CV_64FC1, cv::Scalar(7));
    expectAssertion([&] { createProjectiveMatrix(cv::Mat::eye(3, 3, CV_32FC1), col3(0, 0, 0), output); },
                    "R.type() == " + kDoubleType, "createProjectiveMatrix");
    expectAssertion([&] { createProjectiveMatrix(cv::Mat::eye(3, 3, CV_64FC1), cv::Mat::zeros(3, 1, CV_32FC1), output); },
                    "t.type() == " + kDoubleType, "createProjectiveMatrix");
    // A 1x3 row is refused: the translation must be a 3x1 column.
    expectAssertion([&] { createProjectiveMatrix(cv::Mat::eye(3, 3, CV_64FC1), cv::Mat::zeros(1, 3, CV_64FC1), output); },
                    "t.rows == 3 && t.cols == 1", "createProjectiveMatrix");
    // output != 7 is a mask of changed elements; a zero count means none of the three refused
    // calls wrote anything.
    EXPECT_EQ(cv::countNonZero(output != 7), 0);
}

TEST(GeometryProjectiveMatrix, RvecTvecFromDoubleSingleAndOddLastRow) {
    const cv::Mat rvec = col3(0.1, -0.2, 0.3);
    cv::Mat P;
    createProjectiveMatrix(rvec, col3(1, 2, 3), P);

    cv::Mat r, t;
    // Round trip: the rotation vector comes back within 1e-12 and the translation exactly.
    getRvecTvec(P, r, t);
    EXPECT_LT(cv::norm(r, rvec, cv::NORM_INF), 1e-12);
    EXPECT_EQ(cv::norm(t, col3(1, 2, 3), cv::NORM_INF), 0.0);

    cv::Mat single;
    // Single-precision input is accepted and both outputs still come out as double, with precision
    // down to about 1e-6.
    P.convertTo(single, CV_32F);
    cv::Mat rs, ts;
    getRvecTvec(single, rs, ts);
    EXPECT_EQ(rs.type(), CV_64FC1);
    EXPECT_EQ(ts.type(), CV_64FC1);
    EXPECT_LT(cv::norm(rs, rvec, cv::NORM_INF), 1e-6);

    cv::Mat oddLastRow = P.clone();
    // The last row is ignored: replacing (0, 0, 0, 1) with (1, 2, 3, 4) gives exactly the same
    // rotation and translation.
    oddLastRow.row(3) = (cv::Mat_<double>(1, 4) << 1, 2, 3, 4) * 1.0;
    cv::Mat ro, to;
    getRvecTvec(oddLastRow, ro, to);
    EXPECT_EQ(cv::norm(ro, r, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(to, t, cv::NORM_INF), 0.0);
}

TEST(GeometryProjectiveMatrix, RvecTvecAcceptsAReflectionBlock) {
    cv::Mat P = cv::Mat::eye(4, 4, CV_64FC1);
    // Negating one diagonal entry gives a reflection with determinant -1; the orthogonality check
    // accepts it, so getRvecTvec does not throw.
    P.at<double>(2, 2) = -1;
    cv::Mat r, t;
    EXPECT_NO_THROW(getRvecTvec(P, r, t));
}

TEST(GeometryProjectiveMatrix, RvecTvecRefusalsLeaveOutputsUntouched) {
    // The outputs start with known values, so the checks at the end show that no refused call
    // touched them.
    cv::Mat r = col3(9, 9, 9), t = col3(8, 8, 8);
    expectAssertion([&] { getRvecTvec(cv::Mat::eye(3, 4, CV_64FC1), r, t); },
                    "projectiveMatrix.rows == 4 && projectiveMatrix.cols == 4", "getRvecTvec");
    // Twice the identity fails the orthogonality check before anything is converted.
    cv::Mat scaled = 2.0 * cv::Mat::eye(4, 4, CV_64FC1);
    expectAssertion([&] { getRvecTvec(scaled, r, t); }, "isRotationMatrixOrthogonal(rotation)", "getRvecTvec");
    // Neither double nor single: it reaches the type assertion of the orthogonality test.
    expectAssertion([&] { getRvecTvec(cv::Mat::eye(4, 4, CV_32SC1), r, t); },
                    "rotationMatrix.type() == " + kDoubleType, "isRotationMatrixOrthogonal");
    EXPECT_EQ(cv::norm(r, col3(9, 9, 9), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(t, col3(8, 8, 8), cv::NORM_INF), 0.0);
}

TEST(GeometryProjectiveMatrix, OrthogonalityBoundAndRefusals) {
    struct Case {
        double scale;
        bool orthogonal;
    };
    // Scale 1.0001 passes and 1.0003 fails, so the accepted deviation lies between the two; NaN is
    // refused rather than passing the bound.
    for (const Case& c : {Case{1.0, true}, Case{1.0001, true}, Case{1.0003, false},
                          Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
        EXPECT_EQ(isRotationMatrixOrthogonal(c.scale * cv::Mat::eye(3, 3, CV_64FC1)), c.orthogonal) << c.scale;
    }
    cv::Mat reflection = cv::Mat::eye(3, 3, CV_64FC1);
    reflection.at<double>(0, 0) = -1;
    EXPECT_TRUE(isRotationMatrixOrthogonal(reflection));

    // Wrong shape or type is asserted, not answered with false.
    expectAssertion([] { isRotationMatrixOrthogonal(cv::Mat::eye(2, 3, CV_64FC1)); }, "rotationMatrix.rows == dim",
                    "isRotationMatrixOrthogonal");
    expectAssertion([] { isRotationMatrixOrthogonal(cv::Mat::eye(3, 2, CV_64FC1)); }, "rotationMatrix.cols == dim",
                    "isRotationMatrixOrthogonal");
    expectAssertion([] { isRotationMatrixOrthogonal(cv::Mat::eye(3, 3, CV_32FC1)); },
                    "rotationMatrix.type() == " + kDoubleType, "isRotationMatrixOrthogonal");
}

TEST(GeometryProjectiveMatrix, TransformationMatrixConjugates) {
    const cv::Mat r1 = col3(0.3, 0.1, -0.4), t1 = col3(1, -2, 0.5);
    const cv::Mat r2 = col3(-0.2, 0.5, 0.1), t2 = col3(0.3, 0.2, 0.1);
    cv::Mat P1, P2;
    createProjectiveMatrix(r1, t1, P1);
    createProjectiveMatrix(r2, t2, P2);

    cv::Mat viaIdentity;
    // With the identity as the conjugating pose, the result is just the pose built from r2 and t2.
    getTransformationMatrix(cv::Mat::eye(4, 4, CV_64FC1), r2, t2, viaIdentity);
    EXPECT_LT(cv::norm(viaIdentity, P2, cv::NORM_INF), 1e-12);

    cv::Mat ofIdentity;
    // Conjugating the identity by any pose gives the identity again: P1 * I * P1^-1 = I.
    getTransformationMatrix(P1, cv::Mat::eye(3, 3, CV_64FC1), col3(0, 0, 0), ofIdentity);
    EXPECT_LT(cv::norm(ofIdentity, cv::Mat::eye(4, 4, CV_64FC1), cv::NORM_INF), 1e-12);

    cv::Mat conjugated;
    // The vector form builds both matrices itself and returns P1 * P2 * P1^-1.
    getTransformationMatrix(r1, t1, r2, t2, conjugated);
    const cv::Mat expected = P1 * P2 * P1.inv();
    EXPECT_LT(cv::norm(conjugated, expected, cv::NORM_INF), 1e-12);
}

TEST(GeometryProjectiveMatrix, RotationTranslationAreDeepCopiesInTheInputType) {
    // A float matrix whose translation column is (4, 8, 12).
    cv::Mat P = (cv::Mat_<float>(4, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1);
    cv::Mat R, t;
    // The outputs keep the input type. After P is zeroed they still hold the old values, so they
    // are copies rather than views into P.
    getRotationTranslation(P, R, t);
    EXPECT_EQ(R.type(), CV_32FC1);
    EXPECT_EQ(t.size(), cv::Size(1, 3));
    EXPECT_EQ(t.at<float>(2), 12.0f);
    P.setTo(0);
    EXPECT_EQ(R.at<float>(1, 1), 6.0f);
}

TEST(GeometryVectorOperations, ComponentWiseRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cv::Vec3f a(1, nan, 3), b(2, 5, 3);
    // The NaN at index 1 of the first argument passes through both max and min, while the other
    // components are compared normally.
    const cv::Vec3f hi = max(a, b), lo = min(a, b);
    EXPECT_EQ(hi[0], 2.0f);
    EXPECT_TRUE(std::isnan(hi[1]));
    EXPECT_EQ(hi[2], 3.0f);
    EXPECT_EQ(lo[0], 1.0f);
    EXPECT_TRUE(std::isnan(lo[1]));
    EXPECT_EQ(lo[2], 3.0f);
    // The first argument wins when the second is NaN.
    EXPECT_EQ(max(cv::Vec3f(1, 1, 1), cv::Vec3f(nan, nan, nan)), cv::Vec3f(1, 1, 1));

    // Plain per-component division: 1/2 is 0.5, 0/0 is NaN and -1/0 is negative infinity.
    const cv::Vec3f q = cv::Vec3f(1, 0, -1) / cv::Vec3f(2, 0, 0);
    EXPECT_EQ(q[0], 0.5f);
    EXPECT_TRUE(std::isnan(q[1]));
    EXPECT_TRUE(std::isinf(q[2]) && q[2] < 0);
}

TEST(GeometryVectorOperations, ArgmaxPrefersTheSmallestIndexAndRefusesNaN) {
    struct Case {
        float a, b, c;
        int index;
    };
    // On ties the smallest index wins: (1, 1, 0) gives 0, (0, 2, 2) gives 1, and three equal
    // values give 0.
    for (const Case& c : {Case{3, 1, 2, 0}, Case{1, 3, 2, 1}, Case{1, 2, 3, 2}, Case{1, 1, 0, 0}, Case{0, 2, 2, 1},
                          Case{-1, -1, -1, 0}}) {
        EXPECT_EQ(argmax(c.a, c.b, c.c), c.index) << c.a << " " << c.b << " " << c.c;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    try {
        // All-NaN input has no maximum, so argmax raises a check failure with no extra text
        // instead of returning an index.
        argmax(nan, nan, nan);
        FAIL() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: false ");
    }
}

TEST(GeometryVectorOperations, SafeAcosClampsNearTheEnds) {
    // Values about 5e-7 from either end are clamped to exactly 0 and float pi; 0.999999, 1e-6
    // away, is not, so the threshold lies between the two.
    EXPECT_EQ(safeAcos(0.9999995f), 0.0f);
    EXPECT_EQ(safeAcos(-0.9999995f), 3.14159274f);
    EXPECT_EQ(safeAcos(0.5f), std::acos(0.5f));
    // Just inside the threshold the true arc cosine is used (about 0.0014).
    EXPECT_GT(safeAcos(0.999999f), 0.001f);
    // NaN is not clamped and propagates to the result.
    EXPECT_TRUE(std::isnan(safeAcos(std::numeric_limits<float>::quiet_NaN())));
}
