/*
 * Tests Pose, a pose made of several rigid parts separated by planes, with one cut per plane.
 * Going from global to local coordinates, a point is moved by the inverse rigid pose of its part
 * and then wrapped by the cut of its nearest plane, so that parts torn apart by their different
 * motions meet again at the plane. The tests cover construction and its checks, the choice of
 * plane and side, non-finite points, round trips, changes of coordinates, normals, camera
 * projection, use from many threads and the logged self-test. Shared helpers build a three-part
 * pose, a sample cloud on a tilted plane and a one-point transform.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/core/utility.hpp>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "utils/test/expectNear.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::expectNear;
using velmora_test::LogCapture;
using velmora_test::makePose;

// NaN and infinity for the non-finite cases.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Three parts along x: part 0 beyond x = 0.5, part 1 between, part 2 below x = -0.5. The outer
// parts are turned a little and pulled outwards, so in local coordinates each plane tears open
// into a gap with an in-plane slip, the situation the cuts close.
Pose threePartPose() {
    // The middle part is the identity, so its local and global coordinates agree.
    const std::vector<PoseRT> parts = {makePose(0.02, -0.03, 0.02, -0.05, 0.02, -0.01), makePose(0, 0, 0, 0, 0, 0),
                                       makePose(-0.02, 0.02, -0.03, 0.05, 0.01, 0.03)};
    // The first plane is given with a normal of length 2: init rescales it.
    return Pose(parts, {cv::Vec4f(2, 0, 0, -1), cv::Vec4f(1, 0, 0, 0.5f)});
}

// A grid on the plane z = 0.3x - 0.2, with x in steps of 0.4 across all three parts and y at -0.5,
// 0 and 0.5.
std::vector<cv::Point3f> sampleCloud() {
    std::vector<cv::Point3f> cloud;
    for (float x = -1.6f; x <= 1.6f; x += 0.4f) {
        for (float y = -0.5f; y <= 0.5f; y += 0.5f) {
            cloud.emplace_back(x, y, 0.3f * x - 0.2f);
        }
    }
    return cloud;
}

bool allNaN(const cv::Point3f& p) { return std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z); }

// Wraps project3dPoints for a single point.
cv::Point3f apply(const PoseRT& pose, const cv::Point3f& p) {
    std::vector<cv::Point3f> out;
    project3dPoints(std::vector<cv::Point3f>{p}, pose, out);
    return out[0];
}

TEST(CamerasPose, OnePartPoseIsItsRigidPose) {
    const PoseRT rigid = makePose(0.3, -0.1, 0.2, 1, -2, 0.5);
    // A single rigid pose gives no planes and no cuts.
    const Pose pose(rigid);
    EXPECT_TRUE(pose.separatingPlanes.empty());
    EXPECT_TRUE(pose.planeCuts.empty());
    const std::vector<cv::Point3f> points = {{0, 0, 0}, {1, 2, 3}, {-5, 0.5f, 2}, {nan, 1, 1}};

    std::vector<cv::Point3f> local, global, expectedLocal, expectedGlobal;
    pose.transformPointsFromGlobalToLocalCoordinateSystem(points, local);
    project3dPoints(points, rigid.inv(), expectedLocal);
    pose.transformPointsFromLocalToGlobalCoordinateSystem(points, global);
    project3dPoints(points, rigid, expectedGlobal);
    ASSERT_EQ(local.size(), points.size());
    ASSERT_EQ(global.size(), points.size());
    // Every point but the last, the NaN one, must match project3dPoints exactly; the NaN point
    // only has to come out all NaN.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        EXPECT_EQ(local[i], expectedLocal[i]);
        EXPECT_EQ(global[i], expectedGlobal[i]);
    }
    EXPECT_TRUE(allNaN(local.back()));
    EXPECT_TRUE(allNaN(global.back()));

    EXPECT_FALSE(pose.isIdentityPose(1e-6));
    // The identity test passes through to the rigid pose, with the same strict tolerance as in
    // PoseRT.
    EXPECT_TRUE(Pose(makePose(0, 0, 0, 0, 0, 1e-16)).isIdentityPose(1e-15));
    EXPECT_FALSE(Pose(PoseRT()).isIdentityPose(0));
}

TEST(CamerasPose, ConstructionNormalisesPlanesAndBuildsOneCutPerPlane) {
    const Pose pose = threePartPose();
    ASSERT_EQ(pose.planeCuts.size(), 2u);
    // The normal (2,0,0) with offset -1 is divided by its length 2, giving (1,0,0,-0.5), the plane
    // x = 0.5.
    EXPECT_EQ(pose.separatingPlanes[0], cv::Vec4f(1, 0, 0, -0.5f));
    EXPECT_EQ(pose.getMeanRigidPose().getTvec().at<double>(0), -0.05);
}

TEST(CamerasPose, InitRefusesMismatchedCountsAndKeepsTheLastGoodCuts) {
    struct Case {
        std::vector<PoseRT> poses;
        std::vector<cv::Vec4f> planes;
        const char* message;
    };
    // The counts must satisfy parts = planes + 1, and the message shows both sides of the
    // comparison.
    const Case cases[] = {
        {{}, {}, "Check failed: rigidPoses.size() == separatingPlanes.size() + 1 (0 vs. 1) "},
        {{PoseRT(), PoseRT()}, {}, "Check failed: rigidPoses.size() == separatingPlanes.size() + 1 (2 vs. 1) "},
        {{PoseRT()}, {cv::Vec4f(1, 0, 0, 0)}, "Check failed: rigidPoses.size() == separatingPlanes.size() + 1 (1 vs. 2) "},
    };
    for (const Case& c : cases) {
        try {
            // The constructor runs the check, so it throws before the failure can be added.
            Pose pose(c.poses, c.planes);
            ADD_FAILURE() << c.message;
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A zero normal cannot be cut.
    EXPECT_THROW(Pose({PoseRT(), PoseRT()}, {cv::Vec4f(0, 0, 0, 1)}), vorlune::CheckFailedException);

    Pose pose = threePartPose();
    // Dropping a part after construction leaves two parts for two planes, which init refuses.
    pose.rigidPoses.pop_back();
    EXPECT_THROW(pose.init(), vorlune::CheckFailedException);
    // The failed init keeps the cuts from construction, one per plane.
    EXPECT_EQ(pose.planeCuts.size(), pose.separatingPlanes.size());
    // Transforms refuse the edited pose instead of reading past its lists.
    std::vector<cv::Point3f> local;
    EXPECT_THROW(pose.transformPointsFromGlobalToLocalCoordinateSystem({{0, 0, 0}}, local), vorlune::CheckFailedException);
}

TEST(CamerasPose, PointsGoThroughTheCutOfTheNearestPlane) {
    const Pose pose = threePartPose();
    struct Case {
        cv::Point3f point;
        size_t cut;
        size_t side;
    };
    // Side 0 takes the part whose index equals the cut, and side 1 the next part. A point exactly
    // on a plane counts with the next part, and at x = 0, 0.5 from both planes, plane 0 is chosen.
    const Case cases[] = {
        {{0.9f, 0.1f, 0.2f}, 0, 0},    // part 0
        {{0.5f, 0.1f, 0.2f}, 0, 1},    // on plane 0: the next part
        {{0.45f, 0.1f, 0.2f}, 0, 1},   // part 1, near plane 0
        {{0.0f, 0.1f, 0.2f}, 0, 1},    // part 1, as far from both planes: the lower one decides
        {{-0.3f, 0.1f, 0.2f}, 1, 0},   // part 1, near plane 1
        {{-0.5f, 0.1f, 0.2f}, 1, 1},   // on plane 1
        {{-1.2f, 0.1f, 0.2f}, 1, 1},   // part 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        std::vector<cv::Point3f> local;
        pose.transformPointsFromGlobalToLocalCoordinateSystem({c.point}, local);
        // The expected value is built the way the pose maps a point: through the inverse rigid
        // pose of part cut+side, then the cut's wrap.
        const cv::Point3f inPart = apply(pose.rigidPoses[c.cut + c.side].inv(), c.point);
        EXPECT_EQ(local.at(0), pose.planeCuts[c.cut].wrapPoint(inPart, c.side));
    }
}

TEST(CamerasPose, TiesBetweenPlanesGoToTheLowerPlane) {
    // Planes 0.1 apart so the tie point is within the in-plane shift of both cuts; each cut
    // then wraps it differently.
    const Pose pose({makePose(0, 0, 0, 0, -0.03, 0), PoseRT(), makePose(0, 0, 0, 0, 0, 0.04)},
                    {cv::Vec4f(1, 0, 0, -0.05f), cv::Vec4f(1, 0, 0, 0.05f)});
    const cv::Point3f tie(0, 0.2f, 0.3f);
    const cv::Point3f inPart1 = apply(pose.rigidPoses[1].inv(), tie);
    const cv::Point3f viaLower = pose.planeCuts[0].wrapPoint(inPart1, 1);
    const cv::Point3f viaUpper = pose.planeCuts[1].wrapPoint(inPart1, 0);
    // Guards that the two cuts really disagree here, so the test can tell which one was used.
    ASSERT_GT(cv::norm(viaLower - viaUpper), 1e-3);
    std::vector<cv::Point3f> local;
    pose.transformPointsFromGlobalToLocalCoordinateSystem({tie}, local);
    EXPECT_EQ(local.at(0), viaLower);
}

TEST(CamerasPose, NonFinitePointsFollowTheSideRules) {
    const Pose pose = threePartPose();
    std::vector<cv::Point3f> local;
    pose.transformPointsFromGlobalToLocalCoordinateSystem({{nan, 1, 2}, {0.7f, 0.1f, 0.1f}}, local);
    ASSERT_EQ(local.size(), 2u);
    // The NaN point comes back with y and z unchanged and x still NaN.
    EXPECT_TRUE(std::isnan(local[0].x));
    EXPECT_EQ(local[0].y, 1.0f);
    EXPECT_EQ(local[0].z, 2.0f);

    // Back from local space a NaN point goes through part 0 and comes out NaN.
    std::vector<cv::Point3f> global;
    pose.transformPointsFromLocalToGlobalCoordinateSystem({{nan, 1, 2}}, global);
    EXPECT_TRUE(allNaN(global.at(0)));

    try {
        // An infinite coordinate leaves no plane nearest, so the lookup index runs past the list
        // and the check reports it.
        pose.transformPointsFromGlobalToLocalCoordinateSystem({{inf, 0, 0}}, local);
        FAIL() << "an infinite point has no nearest plane";
    } catch (const vorlune::CheckFailedException& e) {
        // Only the start of the message is compared, since the rest carries numbers.
        EXPECT_EQ(std::string(e.what()).rfind("Check failed: nearestPlaneIndex < separatingPlanes.size() (", 0), 0u)
            << e.what();
    }
}

TEST(CamerasPose, LocalToGlobalInvertsGlobalToLocalAwayFromThePlanes) {
    const Pose pose = threePartPose();
    const std::vector<cv::Point3f> cloud = sampleCloud();
    std::vector<cv::Point3f> local, back;
    pose.transformPointsFromGlobalToLocalCoordinateSystem(cloud, local);
    pose.transformPointsFromLocalToGlobalCoordinateSystem(local, back);
    ASSERT_EQ(back.size(), cloud.size());
    for (size_t i = 0; i < cloud.size(); ++i) {
        // Distance in x to the nearer plane: only points more than 0.15 from both planes must come
        // back within 1e-4, because the wrap near a plane need not be inverted exactly.
        const float toPlane = std::min(std::fabs(cloud[i].x - 0.5f), std::fabs(cloud[i].x + 0.5f));
        if (toPlane > 0.15f) {
            expectNear(back[i], cloud[i], 1e-4);
        }
    }
}

TEST(CamerasPose, PartsMeetAtThePlane) {
    const Pose pose = threePartPose();
    for (float y : {-0.4f, 0.0f, 0.35f}) {
        for (float z : {-0.3f, 0.25f}) {
            SCOPED_TRACE(cv::format("y=%g z=%g", y, z));
            const cv::Point3f onPlane(0.5f, y, z);
            // The torn images of the plane point in the two neighbouring parts...
            const cv::Point3f torn0 = apply(pose.rigidPoses[0].inv(), onPlane);
            const cv::Point3f torn1 = apply(pose.rigidPoses[1].inv(), onPlane);
            // Guards that the tear is large enough for the joining check below to mean something.
            ASSERT_GT(cv::norm(torn0 - torn1), 0.01);
            // ...are joined: points just either side of the plane land close together.
            std::vector<cv::Point3f> local;
            pose.transformPointsFromGlobalToLocalCoordinateSystem(
                {onPlane + cv::Point3f(1e-4f, 0, 0), onPlane - cv::Point3f(1e-4f, 0, 0)}, local);
            // Two points 2e-4 apart must land closer together than a tenth of the tear.
            EXPECT_LT(cv::norm(local[0] - local[1]), 0.1 * cv::norm(torn0 - torn1));
        }
    }
}

TEST(CamerasPose, OutputsMayBeTheInputs) {
    const Pose pose = threePartPose();
    const std::vector<cv::Point3f> cloud = sampleCloud();
    std::vector<cv::Point3f> expected;
    pose.transformPointsFromGlobalToLocalCoordinateSystem(cloud, expected);
    std::vector<cv::Point3f> inPlace = cloud;
    // Using one vector as both input and output must give the same results as separate vectors, in
    // both directions.
    pose.transformPointsFromGlobalToLocalCoordinateSystem(inPlace, inPlace);
    EXPECT_EQ(inPlace, expected);
    pose.transformPointsFromLocalToGlobalCoordinateSystem(expected, expected);
    std::vector<cv::Point3f> back;
    pose.transformPointsFromLocalToGlobalCoordinateSystem(inPlace, back);
    EXPECT_EQ(expected, back);
}

TEST(CamerasPose, TransformPoseWithIdentitiesKeepsThePose) {
    const Pose pose = threePartPose();
    // Identity transforms on both sides must leave the parts, the planes, the cut count and the
    // mean pose as they were.
    const Pose same = pose.transformPose(PoseRT(), PoseRT());
    ASSERT_EQ(same.rigidPoses.size(), pose.rigidPoses.size());
    for (size_t i = 0; i < pose.rigidPoses.size(); ++i) {
        EXPECT_LT(cv::norm(same.rigidPoses[i].getRvec(), pose.rigidPoses[i].getRvec()), 1e-12);
        EXPECT_LT(cv::norm(same.rigidPoses[i].getTvec(), pose.rigidPoses[i].getTvec()), 1e-12);
    }
    for (size_t i = 0; i < pose.separatingPlanes.size(); ++i) {
        EXPECT_LT(cv::norm(same.separatingPlanes[i] - pose.separatingPlanes[i]), 1e-6);
    }
    ASSERT_EQ(same.planeCuts.size(), pose.planeCuts.size());
    EXPECT_LT(cv::norm(same.getMeanRigidPose().getTvec(), pose.getMeanRigidPose().getTvec()), 1e-12);
}

TEST(CamerasPose, ChangingCoordinatesCarriesTheWholeMapping) {
    const Pose pose = threePartPose();
    const PoseRT transform = makePose(0.4, -0.7, 0.2, 3, -1, 2);
    // changeCoordinateSystem returns a new Pose; the source is checked at the end to be unchanged.
    const Pose moved = pose.changeCoordinateSystem(transform);
    // Global point T x maps to T applied to the local image of x, near the planes too.
    std::vector<cv::Point3f> cloud = sampleCloud();
    // Two extra points on or near the planes, where the cuts matter most.
    cloud.emplace_back(0.5f, 0.1f, 0.2f);
    cloud.emplace_back(-0.52f, -0.3f, 0.1f);
    std::vector<cv::Point3f> local, movedCloud, movedLocal;
    pose.transformPointsFromGlobalToLocalCoordinateSystem(cloud, local);
    project3dPoints(cloud, transform, movedCloud);
    moved.transformPointsFromGlobalToLocalCoordinateSystem(movedCloud, movedLocal);
    for (size_t i = 0; i < cloud.size(); ++i) {
        SCOPED_TRACE(i);
        // Moving the global points by T and mapping them with the moved pose must equal mapping
        // them first and then applying T.
        expectNear(movedLocal[i], apply(transform, local[i]), 1e-4);
    }
    // The original pose is untouched.
    EXPECT_EQ(pose.separatingPlanes[0], cv::Vec4f(1, 0, 0, -0.5f));
}

TEST(CamerasPose, NormalsFollowTheirPoints) {
    const PoseRT rigid = makePose(0, 0, CV_PI / 2, 1, 2, 3);
    const Pose pose(rigid);
    std::vector<cv::Point3f> localPoints, localNormals;
    // The normals are a unit x normal, a zero normal and a normal of length 5 along z.
    pose.transformPointsWithNormalsFromGlobalToLocalCoordinateSystem({{1, 1, 1}, {0, 0, 0}, {2, 0, 1}},
                                                                     {{1, 0, 0}, {0, 0, 0}, {0, 0, 5}}, localPoints,
                                                                     localNormals);
    ASSERT_EQ(localNormals.size(), 3u);
    // The inverse of a quarter turn about z turns x into -y; lengths come out as 1.
    expectNear(localNormals[0], cv::Point3f(0, -1, 0), 1e-3);
    // A zero normal cannot be normalised and comes out NaN.
    EXPECT_TRUE(allNaN(localNormals[1]));
    // The length-5 normal comes out with length 1, and a turn about z leaves its direction along
    // z.
    expectNear(localNormals[2], cv::Point3f(0, 0, 1), 1e-3);
    expectNear(localPoints[0], apply(rigid.inv(), cv::Point3f(1, 1, 1)), 1e-6);

    std::vector<cv::Point3f> points, normals;
    pose.transformPointsWithNormalsFromLocalToGlobalCoordinateSystem(localPoints, localNormals, points, normals);
    expectNear(normals[0], cv::Point3f(1, 0, 0), 1e-3);
    EXPECT_TRUE(allNaN(normals[1]));  // a NaN normal stays NaN
}

TEST(CamerasPose, NormalsOfAnotherLengthAreRefusedWithALogLine) {
    const Pose pose = threePartPose();
    LogCapture log;
    std::vector<cv::Point3f> localPoints, localNormals = {{1, 2, 3}};
    // Two points are given but only one normal.
    pose.transformPointsWithNormalsFromGlobalToLocalCoordinateSystem({{1, 0, 0}, {-1, 0, 0}}, {{0, 0, 1}}, localPoints,
                                                                     localNormals);
    EXPECT_EQ(localPoints.size(), 2u);
    // The points are still mapped, but the normal output is cleared and exactly one error line is
    // logged.
    EXPECT_TRUE(localNormals.empty());
    const std::vector<LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, google::GLOG_ERROR);
    EXPECT_EQ(lines[0].text, "Wrong data size!");
}

TEST(CamerasPose, ProjectsThroughTheLocalFrameIntoTheCamera) {
    const Pose pose = threePartPose();
    // Focal length 300, principal point (160,120), no distortion, and a camera pose translated by
    // 4 along z.
    const PinholeCamera camera((cv::Mat_<double>(3, 3) << 300, 0, 160, 0, 300, 120, 0, 0, 1), cv::Mat(),
                               makePose(0, 0, 0, 0, 0, 4), cv::Size(320, 240));
    const std::vector<cv::Point3f> cloud = sampleCloud();
    std::vector<cv::Point2f> projections;
    std::vector<cv::Point3f> localPoints;
    pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(cloud, camera, projections, &localPoints);

    std::vector<cv::Point3f> expectedLocal;
    pose.transformPointsFromGlobalToLocalCoordinateSystem(cloud, expectedLocal);
    std::vector<cv::Point2f> expected;
    // The expected projection maps the points to local coordinates and then projects them with an
    // identity extra pose.
    camera.projectPoints(expectedLocal, PoseRT(), expected, cv::noArray());
    EXPECT_EQ(localPoints, expectedLocal);
    EXPECT_EQ(projections, expected);

    // Empty input with no local-point output must clear the projections.
    pose.projectPointsFromGlobalCoordinateSystemToLocalCamera({}, camera, projections, nullptr);
    EXPECT_TRUE(projections.empty());
}

TEST(CamerasPose, ParallelProjectionsMatchSerialOnes) {
    // The texture-coordinate fill projects faces through one pose and camera from many threads.
    const Pose pose = threePartPose();
    const PinholeCamera camera((cv::Mat_<double>(3, 3) << 300, 0, 160, 0, 300, 120, 0, 0, 1),
                               (cv::Mat_<double>(5, 1) << 0.01, 0, 0, 0, 0), makePose(0.1, 0, 0, 0, 0, 4),
                               cv::Size(320, 240));
    std::vector<std::vector<cv::Point3f>> faces;
    // 2000 small triangles with x from -1.5 to 1.5, so the faces fall in all three parts.
    for (int i = 0; i < 2000; ++i) {
        const float x = -1.5f + 3.0f * static_cast<float>(i) / 2000;
        faces.push_back({{x, 0.1f, 0.2f}, {x + 0.01f, 0.2f, 0.1f}, {x, -0.1f, 0.3f}});
    }
    std::vector<std::vector<cv::Point2f>> serial(faces.size()), parallel(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(faces[f], camera, serial[f], nullptr);
    }
    // parallel_for_ splits the face range across threads; each face writes only its own slot, so
    // the results can be compared with the serial ones exactly.
    cv::parallel_for_(cv::Range(0, static_cast<int>(faces.size())), [&](const cv::Range& range) {
        for (int f = range.start; f < range.end; ++f) {
            pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(faces[f], camera, parallel[f], nullptr);
        }
    });
    EXPECT_EQ(parallel, serial);
}

TEST(CamerasPose, TestTransformsLogsTheLargestRoundTripError) {
    const Pose pose = threePartPose();
    LogCapture log;
    // An empty list logs a maximum error of 0.
    pose.testTransforms({});
    // With one finite point and one NaN point, the logged maximum must still parse as a number
    // below 1e-5.
    pose.testTransforms({{1.2f, 0, 0}, {nan, 0, 0}});
    const std::vector<LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, google::GLOG_INFO);
    EXPECT_EQ(lines[0].text, "maxError : 0");
    // The number follows " : " in the log line.
    const double error = std::stod(lines[1].text.substr(lines[1].text.find(" : ") + 3));
    EXPECT_LT(error, 1e-5);
}

}  // namespace
