/*
 * Checks how vorlune meshes are moved and re-posed: project3d under a PoseRT, getCanonicPose and
 * projectToCanonicPose turning a direction or plane onto a target, projectToMeshlabSystem,
 * getFacesOnPlaneOrBelow, and scaleModel with meanPoint. Where a pose is not worked by hand, the
 * expected points and planes are rebuilt from the returned pose with project3dPoints and
 * transformPlane. A local expectNear compares points per component under a label.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

using meshtest::LogCapture;

vorlune::Mesh tetrahedronWithNormals() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTetrahedron(mesh);
    // Normal 0 has length 2, so the turn can be seen to keep lengths; the blendshape and UV map
    // show what project3d carries over untouched.
    mesh.verticesNormals = {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.blendshapes["open"] = mesh.vertices;
    mesh.parametrization.uvMapping = {{{1, 2}}};
    return mesh;
}

PoseRT makePose(double rx, double ry, double rz, double tx, double ty, double tz) {
    PoseRT pose;
    pose.setRvec(rx, ry, rz);
    pose.setTvec(tx, ty, tz);
    return pose;
}

void expectNear(const cv::Point3f& a, const cv::Point3f& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(Project3d, MovesVerticesTurnsNormalsKeepsBlendshapes) {
    const vorlune::Mesh mesh = tetrahedronWithNormals();
    vorlune::Mesh moved = meshtest::emptyMesh();
    mesh.project3d(PoseRT(), moved);
    EXPECT_EQ(moved.vertices, mesh.vertices);
    EXPECT_EQ(moved.verticesNormals, mesh.verticesNormals);

    // Translation alone: vertex 1 goes from (1,0,0) to (2,2,3), while normals stay as they were.
    mesh.project3d(makePose(0, 0, 0, 1, 2, 3), moved);
    EXPECT_EQ(moved.vertices[1], cv::Point3f(2, 2, 3));
    EXPECT_EQ(moved.verticesNormals, mesh.verticesNormals);

    // A quarter turn about z, then 1 along x: (1,0,0) turns to (0,1,0) and lands at (1,1,0); the
    // normal turns without the shift and keeps length 2.
    mesh.project3d(makePose(0, 0, CV_PI / 2, 1, 0, 0), moved);
    expectNear(moved.vertices[1], {1, 1, 0}, 1e-6f, "vertex");
    expectNear(moved.verticesNormals[1], {0, 1, 0}, 1e-6f, "normal");
    EXPECT_NEAR(cv::norm(moved.verticesNormals[0]), 2.0, 1e-6);
    EXPECT_EQ(moved.blendshapes, mesh.blendshapes);
    EXPECT_EQ(moved.parametrization.uvMapping, mesh.parametrization.uvMapping);

    vorlune::Mesh inPlace = mesh;
    inPlace.blendshapes = mesh.blendshapes;
    inPlace.project3d(makePose(0, 0, CV_PI / 2, 1, 0, 0));
    EXPECT_EQ(inPlace.vertices, moved.vertices);
    EXPECT_EQ(inPlace.blendshapes, mesh.blendshapes);
}

TEST(GetCanonicPose, NormalisesOnlyTheFirstDirection) {
    const vorlune::Mesh mesh = tetrahedronWithNormals();
    // Lengths 1 and 2 of the first direction give identical poses.
    const PoseRT unit = mesh.getCanonicPose({0, 0, 1}, {0, 1, 0});
    const PoseRT longer = mesh.getCanonicPose({0, 0, 2}, {0, 1, 0});
    EXPECT_EQ(cv::norm(unit.rvec, longer.rvec), 0.0);
    EXPECT_EQ(cv::norm(unit.tvec, longer.tvec), 0.0);
    // The turn brings z onto y and the mean onto the origin.
    cv::Point3f z;
    // The vertex mean plus one unit along z: moved to the origin and turned, it lands on y.
    project3dPoints(cv::Point3f(0.25f, 0.25f, 1.25f), unit, z);
    expectNear(z, {0, 1, 0}, 1e-6f, "direction");
}

TEST(GetCanonicPose, ParallelAndOppositeDirections) {
    const vorlune::Mesh mesh = tetrahedronWithNormals();
    const PoseRT same = mesh.getCanonicPose({0, 0, 3}, {0, 0, 1});
    EXPECT_EQ(cv::norm(same.rvec), 0.0);
    // Opposite directions need a half turn, a rotation vector of norm pi.
    const PoseRT opposite = mesh.getCanonicPose({0, 0, 1}, {0, 0, -1});
    EXPECT_NEAR(cv::norm(opposite.rvec), CV_PI, 1e-6);
    cv::Point3f up;
    project3dPoints(cv::Point3f(0.25f, 0.25f, 1.25f), opposite, up);
    expectNear(up, {0, 0, -1}, 1e-6f, "turned");
    // Rounding that puts v·w past 1 is clamped, not NaN.
    const PoseRT nearlySame = mesh.getCanonicPose({0.6, 0.8, 0}, {0.6000000001, 0.8, 0});
    EXPECT_FALSE(std::isnan(cv::norm(nearlySame.rvec)));

    try {
        // A first direction of length 1e-7 fails the eps assertion.
        mesh.getCanonicPose({0, 0, 1e-7}, {0, 1, 0});
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.err, "norm(currentVerticalDirection) > eps");
        EXPECT_EQ(e.func, "getCanonicPose");
    }
    EXPECT_THROW(meshtest::emptyMesh().getCanonicPose({0, 0, 1}, {0, 1, 0}), cv::Exception);
}

TEST(ProjectToCanonicPose, PlaneLandsOnTheTarget) {
    vorlune::Mesh mesh = tetrahedronWithNormals();
    const vorlune::Mesh before = mesh;
    // 2z - 1 = 0 is the plane z = 0.5; the target y + 0.5 = 0 is y = -0.5.
    const cv::Vec4f plane(0, 0, 2, -1), target(0, 1, 0, 0.5f);
    LogCapture log(google::GLOG_ERROR);
    const PoseRT pose = mesh.projectToCanonicPose(plane, target);
    const cv::Vec4f moved = transformPlane(plane, pose);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved[i], target[i], 1e-6) << i;
    std::vector<cv::Point3f> expected;
    // The mesh is moved in place by exactly the pose returned.
    project3dPoints(before.vertices, pose, expected);
    for (size_t v = 0; v < expected.size(); ++v) expectNear(mesh.vertices[v], expected[v], 1e-5f, "vertex");
    EXPECT_EQ(log.count("Invalid transform to canonic plane"), 0u);

    // This target is not reached; one error naming the input plane is logged and the call still
    // returns.
    mesh.projectToCanonicPose(plane, cv::Vec4f(0, 2, 0, 0));
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Invalid transform to canonic plane: [0, 0, 2, -1] --> "), 1u);
}

TEST(ProjectToMeshlabSystem, CentresTheMeshAndReportsThePose) {
    vorlune::Mesh mesh = tetrahedronWithNormals();
    mesh.projectToMeshlabSystem(DEVICE_ORIENTATION_PORTRAIT, nullptr, nullptr);
    expectNear(mesh.getCentroid(false), {0, 0, 0}, 1e-6f, "centroid");

    vorlune::Mesh other = tetrahedronWithNormals();
    cv::Vec4f plane(0, 0, 1, 0);
    PoseRT pose;
    // With both outputs given, the plane is rewritten through the reported pose and the vertices
    // equal the originals moved by it.
    other.projectToMeshlabSystem(DEVICE_ORIENTATION_LANDSCAPE_LEFT, &plane, &pose);
    EXPECT_EQ(plane, transformPlane(cv::Vec4f(0, 0, 1, 0), pose));
    std::vector<cv::Point3f> expected;
    project3dPoints(tetrahedronWithNormals().vertices, pose, expected);
    EXPECT_EQ(other.vertices, expected);
}

TEST(GetFacesOnPlaneOrBelow, StrictThresholdAndAllOrAny) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 0}, {1, 0, -1}, {0, 1, 1}, {1, 1, 1}};
    mesh.faces = {{0, 2, 3}, {1, 2, 3}, {0, 1, 2}};
    const cv::Vec4f plane(0, 0, 1, 0);
    std::vector<bool> any, all;
    vorlune::Mesh subMesh = meshtest::emptyMesh();
    // Vertex z values are 0, -1, 1, 1; at threshold 0 a vertex at exactly 0 is not below, so face
    // 0 fails even the any-test and no face passes the all-test.
    mesh.getFacesOnPlaneOrBelow(plane, &any, &subMesh, 0.f, false);
    mesh.getFacesOnPlaneOrBelow(plane, &all, nullptr, 0.f, true);
    EXPECT_EQ(any, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(all, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(subMesh.faces, (std::vector<std::vector<size_t>>{{1, 2, 3}, {0, 1, 2}}));
    // At 1.5 every vertex is below, and the mesh serves as its own sub-mesh output.
    mesh.getFacesOnPlaneOrBelow(plane, &all, &mesh, 1.5f, true);
    EXPECT_EQ(all, (std::vector<bool>{true, true, true}));
    mesh.faces[0][0] = 9;
    EXPECT_THROW(mesh.getFacesOnPlaneOrBelow(plane, &all, nullptr, 0.f, true), std::exception);
}

TEST(ScaleModel, AboutTheMeanOrSkipped) {
    const std::vector<cv::Point3f> points = {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}};
    // Scales within rounding of 1 are skipped, and zero, negative or NaN ones refused; each leaves
    // the points untouched and logs its line once.
    const struct {
        float scale;
        const char* log;
    } unchanged[] = {{1.0000005f, "Scaling can be skipped!"}, {0.f, "Wrong scale: 0"}, {-1.f, "Wrong scale: -1"},
                     {NAN, "Wrong scale: nan"}};
    for (const auto& c : unchanged) {
        std::vector<cv::Point3f> scaled = points;
        LogCapture log;
        vorlune::scaleModel(scaled, c.scale);
        EXPECT_EQ(scaled, points) << c.scale;
        EXPECT_EQ(log.count(c.log), 1u) << c.scale;
    }
    std::vector<cv::Point3f> doubled = points;
    // Scaling is about the mean (1, 1, 0): (0,0) goes to 1 + 2·(0 - 1) = -1 on each axis, and the
    // mean stays put.
    vorlune::scaleModel(doubled, 2.f);
    EXPECT_EQ(doubled, (std::vector<cv::Point3f>{{-1, -1, 0}, {3, -1, 0}, {1, 5, 0}}));
    EXPECT_EQ(vorlune::meanPoint(doubled), vorlune::meanPoint(points));

    LogCapture log;
    EXPECT_EQ(vorlune::meanPoint({}), cv::Point3d(0, 0, 0));
    EXPECT_EQ(log.count(google::GLOG_WARNING, "Could not find mean point of empty set of points!"), 1u);
    std::vector<cv::Point3f> none;
    // An empty set is left alone without logging: the one line counted is meanPoint's warning.
    vorlune::scaleModel(none, 2.f);
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
