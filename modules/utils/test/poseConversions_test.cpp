/*
 * Tests the pose-frame conversions between depth and colour sequences, the field-of-view and angle
 * helpers, and the device-orientation poses. Fixed sequences are built once and compared pose by
 * pose through expectSamePose. Each frame conversion is checked against the conjugation of its
 * input by the depth-to-colour pose. The reverse conversion is then applied to that result, which
 * must give the original sequence back.
 */
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/test/poseFixtures.hpp"
#include "ondrel/utils/conversions.hpp"

namespace {

using velmora_test::makePose;

// Rotation vectors and translation vectors are compared separately, each by its largest component
// difference, so a single component off by more than the tolerance fails the check.
void expectSamePose(const PoseRT& got, const PoseRT& expected, double tolerance = 1e-9) {
    EXPECT_LT(cv::norm(got.getRvec(), expected.getRvec(), cv::NORM_INF), tolerance);
    EXPECT_LT(cv::norm(got.getTvec(), expected.getTvec(), cv::NORM_INF), tolerance);
}

// Three poses with different rotations and translations, so each element of a converted sequence
// is checked against a different expected value; element 0 is the reference for the cube
// conversions.
const std::vector<PoseRT> kSequence = {makePose(0.1, 0.2, 0.3, 1, 2, 3), makePose(-0.2, 0.4, 0.1, 0, 1, -1),
                                       makePose(0.5, -0.1, 0.2, 2, -2, 0.5)};
// A small rotation with a translation of a few hundredths, not the identity, so conjugating by it
// changes every pose measurably.
const PoseRT kDepthToColour = makePose(0.02, -0.01, 0.03, 0.025, 0.001, -0.002);

}  // namespace

TEST(ConversionsPoseFrames, EmptySequencesStayEmpty) {
    // The output starts with two elements, so each call must clear it rather than leave stale
    // poses when the input is empty.
    std::vector<PoseRT> out(2);
    convert_depth2firstDepth_to_bgr2firstBgr({}, kDepthToColour, out);
    EXPECT_TRUE(out.empty());
    out.resize(2);
    convert_bgr2firstBgr_to_depth2firstDepth({}, kDepthToColour, out);
    EXPECT_TRUE(out.empty());
    out.resize(2);
    convert_depth2cube_to_bgr2firstBgr({}, kDepthToColour, out);
    EXPECT_TRUE(out.empty());
    out.resize(2);
    // This direction takes an extra pose, here the identity; with an empty input it still yields
    // an empty output.
    convert_bgr2firstBgr_to_depth2cube({}, kDepthToColour, PoseRT(), out);
    EXPECT_TRUE(out.empty());
}

TEST(ConversionsPoseFrames, ConjugatesByTheDepthToColourPose) {
    std::vector<PoseRT> colour, back;
    convert_depth2firstDepth_to_bgr2firstBgr(kSequence, kDepthToColour, colour);
    ASSERT_EQ(colour.size(), kSequence.size());
    for (size_t i = 0; i < kSequence.size(); ++i)
        expectSamePose(colour[i], kDepthToColour * kSequence[i] * kDepthToColour.inv());

    // Applying the reverse conversion to the converted sequence gives back the input within the
    // default 1e-9, so the two directions are inverses.
    convert_bgr2firstBgr_to_depth2firstDepth(colour, kDepthToColour, back);
    for (size_t i = 0; i < kSequence.size(); ++i) expectSamePose(back[i], kSequence[i]);

    // The identity leaves the poses as they are; in place works for both directions.
    std::vector<PoseRT> same = kSequence;
    convert_depth2firstDepth_to_bgr2firstBgr(same, PoseRT(), same);
    convert_bgr2firstBgr_to_depth2firstDepth(same, PoseRT(), same);
    for (size_t i = 0; i < kSequence.size(); ++i) expectSamePose(same[i], kSequence[i]);
}

TEST(ConversionsPoseFrames, CubePosesRoundTrip) {
    std::vector<PoseRT> colour, cube;
    // Cube poses are made relative to the first one: element i becomes D * (P_0^-1 * P_i) * D^-1,
    // so element 0 comes out as the identity.
    convert_depth2cube_to_bgr2firstBgr(kSequence, kDepthToColour, colour);
    ASSERT_EQ(colour.size(), kSequence.size());
    expectSamePose(colour[0], PoseRT());
    expectSamePose(colour[2], kDepthToColour * (kSequence[0].inv() * kSequence[2]) * kDepthToColour.inv());

    // Going back needs the pose relating the first frame to the cube; passing P_0^-1 restores
    // every original cube pose.
    convert_bgr2firstBgr_to_depth2cube(colour, kDepthToColour, kSequence[0].inv(), cube);
    ASSERT_EQ(cube.size(), kSequence.size());
    for (size_t i = 0; i < kSequence.size(); ++i) expectSamePose(cube[i], kSequence[i]);
}

TEST(ConversionsAngles, ExactValues) {
    // The values fit focal = (size - 1) / 2 / tan(fov / 2): 640 / 2 / 1 gives 320, 1919 / 2 gives
    // 959.5 less float rounding, a size of 1 gives 0, and a zero field of view divides by tan(0)
    // and gives infinity.
    EXPECT_EQ(fov2focal(90.0f, 641), 320.0f);
    EXPECT_EQ(fov2focal(90.0f, 1920), 959.4999389648438f);
    EXPECT_EQ(fov2focal(60.0f, 1), 0.0f);
    EXPECT_TRUE(std::isinf(fov2focal(0.0f, 640)));
    // Pi rounded to float; both angle conversions are exact for it.
    const float pi = 3.1415927410125732f;
    EXPECT_EQ(rad2deg(pi), 180.0f);
    EXPECT_EQ(deg2rad(180.0f), pi);
    EXPECT_EQ(deg2rad(0.0f), 0.0f);
}

TEST(ConversionsDeviceOrientation, MeshlabPoses) {
    struct Case {
        int orientation;
        cv::Vec3d rvec;
        bool logged;
    };
    // h is pi / sqrt(2), so {h, -h, 0} and {h, h, 0} are half turns about the diagonals of the x-y
    // plane, and {pi, 0, 0} is a half turn about x.
    const double h = 2.221441469079183, pi = 3.141592653589793;
    // Orientations 1 and 2 get the diagonal half turns, and 3 and 6 get the x half turn silently.
    // 0, 7 and -1 also fall back to the x half turn but log an unknown-orientation message.
    const Case cases[] = {{1, {h, -h, 0}, false}, {2, {h, h, 0}, false}, {3, {pi, 0, 0}, false},
                          {6, {pi, 0, 0}, false}, {0, {pi, 0, 0}, true},  {7, {pi, 0, 0}, true},
                          {-1, {pi, 0, 0}, true}};
    for (const Case& c : cases) {
        // The translation starts at (1, 2, 3) and must come out unchanged, so only the rotation is
        // replaced.
        PoseRT p = makePose(0, 0, 0, 1, 2, 3);
        ::testing::internal::CaptureStderr();
        getMeshlabPose(static_cast<DeviceOrientation>(c.orientation), p);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // The message is expected only for the unhandled orientations; a handled one must print
        // nothing containing that text.
        EXPECT_EQ(log.find("Unknown device orientation") != std::string::npos, c.logged) << c.orientation;
        EXPECT_EQ(cv::norm(p.getRvec(), cv::Mat(c.rvec), cv::NORM_INF), 0.0) << c.orientation;
        EXPECT_EQ(cv::norm(p.getTvec(), cv::Mat(cv::Vec3d(1, 2, 3)), cv::NORM_INF), 0.0);
    }
    // The portrait half turn swaps x and y with a sign: (1, 0, 0) -> (0, -1, 0).
    PoseRT portrait;
    getMeshlabPose(DEVICE_ORIENTATION_PORTRAIT, portrait);
    const cv::Mat moved = portrait.getRotationMatrix(CV_64F) * cv::Mat(cv::Vec3d(1, 0, 0));
    EXPECT_LT(cv::norm(moved, cv::Mat(cv::Vec3d(0, -1, 0)), cv::NORM_INF), 1e-12);
}
