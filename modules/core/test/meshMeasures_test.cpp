/*
 * Checks the vorlune mesh measures against small hand-built shapes: face centres and planes,
 * barycentric weights, 2D projection masks, signed volume and centre of mass, centroids, height
 * along a direction and bounding boxes. Each test builds its shape from meshtest fixtures or
 * literal vertex lists and compares results with values worked out by hand. Failures are checked
 * by exception type and message. Logged diagnostics are counted through meshtest::LogCapture,
 * which collects the glog lines emitted while it is alive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/expectNear.hpp"

namespace {

using velmora_test::expectNear;

// Right angle at the origin, unit legs on x and y in z = 0, wound counter-clockwise seen from +z:
// area 0.5, normal (0, 0, 1).
const std::vector<cv::Point3f> rightTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(MeshMeasures, FaceCentresAndPlanes) {
    EXPECT_EQ(vorlune::computeFaceCenter(rightTriangle, {}), cv::Point3f(0, 0, 0));
    // Indices are averaged as listed, so a repeated one counts twice: x = (0+1+0+1)/4 = 0.5, y =
    // (0+0+1+0)/4 = 0.25.
    expectNear(vorlune::computeFaceCenter(rightTriangle, {0, 1, 2, 1}), cv::Point3f(0.5f, 0.25f, 0));

    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(mesh);
    // Five stale entries: the output is resized to one centre per face, not appended to.
    std::vector<cv::Point3f> centers(5, cv::Point3f(9, 9, 9));
    vorlune::computeFaceCenters(mesh, centers);
    ASSERT_EQ(centers.size(), 2u);
    expectNear(centers[1], cv::Point3f(2.f / 3, 2.f / 3, 0));

    EXPECT_EQ(vorlune::face2plane(rightTriangle, {0, 1, 2}), cv::Vec4f(0, 0, 1, 0));
    const std::vector<cv::Point3f> raised = {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}};
    // Reversed winding at z = 2 flips the normal to -z, and d = 2 makes -z + 2 vanish on the face.
    EXPECT_EQ(vorlune::face2plane(raised, {0, 1, 2}), cv::Vec4f(0, 0, -1, 2));
    // All three indices name one vertex, so there is no normal and every component is NaN.
    const cv::Vec4f degenerate = vorlune::face2plane({{1, 1, 1}}, {0, 0, 0});
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isnan(degenerate[k]));
    EXPECT_THROW(vorlune::face2plane(rightTriangle, {0, 1}), vorlune::CheckFailedException);
}

TEST(MeshMeasures, BarycentricWeightsAndPointsOffThePlane) {
    expectNear(vorlune::findBarycentricCoordinates(rightTriangle, {0, 1, 2}, cv::Point3f(0.25f, 0.25f, 0)),
               cv::Point3f(0.5f, 0.25f, 0.25f));
    {
        meshtest::LogCapture log;
        try {
            // One unit above the face's plane: normal, distance and area are logged at INFO before
            // a CV_Assert(false) fails, hence err "false".
            vorlune::findBarycentricCoordinates(rightTriangle, {0, 1, 2}, cv::Point3f(0.25f, 0.25f, 1));
            FAIL();
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, "false");
            EXPECT_EQ(e.func, "findBarycentricCoordinates");
        }
        EXPECT_EQ(log.count(google::GLOG_INFO, "face normal: [0, 0, 1]"), 1u);
        EXPECT_EQ(log.count(google::GLOG_INFO, "does belong to the plane (distance): 1"), 1u);
        EXPECT_EQ(log.count(google::GLOG_INFO, "face area: 0.5"), 1u);
    }
    try {
        vorlune::findBarycentricCoordinates(rightTriangle, {0, 1}, cv::Point3f());
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: face.size() == dim (2 vs. 3) ");
    }
}

TEST(MeshMeasures, ProjectionMaskOfATriangle) {
    const std::vector<cv::Point2f> projected = {{0.4f, 0.4f}, {3.6f, 0.4f}, {0.4f, 2.5f}, {100, 100}};
    cv::Mat mask(1, 1, CV_8UC1, cv::Scalar(7));
    cv::Point offset(-1, -1);
    double ratio = 0;
    // The corners round to (0,0), (4,0), (0,2), so offset is their minimum and the mask spans
    // columns 0..4 and rows 0..2 inclusive; ratio gets perimeter over area, about 2.618.
    vorlune::computeFaceProjectionMask({0, 1, 2}, projected, mask, offset, &ratio);
    EXPECT_EQ(offset, cv::Point(0, 0));
    ASSERT_EQ(mask.size(), cv::Size(5, 3));
    EXPECT_EQ(mask.type(), CV_8UC1);
    // The first row is the triangle's long side; the far corner of the box lies outside.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(mask.at<uchar>(0, c), 255) << c;
    EXPECT_EQ(mask.at<uchar>(1, 0), 255);
    EXPECT_EQ(mask.at<uchar>(2, 0), 255);
    EXPECT_EQ(mask.at<uchar>(1, 4), 0);
    EXPECT_EQ(mask.at<uchar>(2, 4), 0);
    // Polygon (0,0), (4,0), (0,2): perimeter 6 + sqrt(20), area 4.
    EXPECT_NEAR(ratio, (6 + std::sqrt(20.0)) / 4, 1e-6);

    // Points 3 and 1 give offset (4, 0), the smaller of each coordinate; the ratio output may be
    // left out.
    vorlune::computeFaceProjectionMask({3, 1}, projected, mask, offset);
    EXPECT_EQ(offset, cv::Point(4, 0));
    EXPECT_THROW(vorlune::computeFaceProjectionMask({0, 9}, projected, mask, offset), vorlune::CheckFailedException);
}

TEST(MeshMeasures, CentreOfMassAndVolumeOfClosedMeshes) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    cv::Point3f center;
    float volume = 0;
    vorlune::calcCenterOfMass(cube.vertices, cube.faces, center, &volume);
    EXPECT_FLOAT_EQ(volume, 1.f);
    expectNear(center, cv::Point3f(0.5f, 0.5f, 0.5f));

    // Swapping the second and third index reverses every face: the volume turns negative while the
    // centre stays.
    for (auto& f : cube.faces) std::swap(f[1], f[2]);
    vorlune::calcCenterOfMass(cube.vertices, cube.faces, center, &volume);
    EXPECT_FLOAT_EQ(volume, -1.f);
    expectNear(center, cv::Point3f(0.5f, 0.5f, 0.5f));

    vorlune::Mesh tetra = meshtest::emptyMesh();
    meshtest::makeTetrahedron(tetra);
    // The four-index face is reported once as an error and skipped: the volume and centre below
    // are those of the tetrahedron alone.
    tetra.faces.push_back({0, 1, 2, 3});
    meshtest::LogCapture log;
    vorlune::calcCenterOfMass(tetra.vertices, tetra.faces, center, &volume);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Wrong data structure!"), 1u);
    EXPECT_FLOAT_EQ(volume, 1.f / 6);
    expectNear(center, cv::Point3f(0.25f, 0.25f, 0.25f));
}

TEST(MeshMeasures, CentroidChoosesItsMethodByTheFaces) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    cube.vertices.emplace_back(10, 10, 10);  // unused: moves the vertex mean, not the centre of mass
    // Here false returns the cube's middle, while true averages all nine vertices: the eight
    // corners sum to 4 per axis, plus 10, over 9.
    expectNear(cube.getCentroid(false), cv::Point3f(0.5f, 0.5f, 0.5f));
    expectNear(cube.getCentroid(true), cv::Point3f(14.f / 9, 14.f / 9, 14.f / 9), 1e-5f);

    vorlune::Mesh right = meshtest::emptyMesh();
    right.vertices = rightTriangle;
    right.faces = {{0, 1, 2}};
    // The face's edges at P0, (1,0,0) and (0,1,0), have dot product 0, so the only weight is zero
    // and the vertex mean is returned.
    expectNear(right.getCentroid(false), cv::Point3f(1.f / 3, 1.f / 3, 0));  // weighs 0: the vertex mean
    expectNear(right.getCentroid(true), cv::Point3f(1.f / 3, 1.f / 3, 0));

    // An open mesh with a quad falls back to the vertex mean.
    vorlune::Mesh open = meshtest::emptyMesh();
    open.vertices = {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 2, 0}};
    open.faces = {{0, 1, 2}, {0, 1, 2, 3}};
    meshtest::LogCapture log;
    // The quad is reported as an error and the vertex mean returned: (0+2+1+0)/4 = 0.75 on x,
    // (0+0+1+2)/4 = 0.75 on y.
    expectNear(open.getCentroid(false), cv::Point3f(0.75f, 0.75f, 0));
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Wrong data structure!"), 1u);

    // Weighted centre of an open triangle: weight |(P1-P0).(P2-P0)|.
    open.faces = {{0, 1, 2}};
    // One triangle of weight (2,0,0)·(1,1,0) = 2, so the result is its own centre ((0+2+1)/3,
    // (0+0+1)/3, 0).
    expectNear(open.getCentroid(false), cv::Point3f(1, 1.f / 3, 0));

    const vorlune::Mesh empty = meshtest::emptyMesh();
    try {
        empty.getCentroid(true);
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.err, "!vertices.empty()");
        EXPECT_EQ(e.func, "getCentroid");
    }
}

// Triangles whose edges at P0 are perpendicular weigh nothing; when every weight is zero the
// centroid is the vertex mean, so a re-pose about it moves the mesh instead of writing NaN.
TEST(MeshMeasures, CentroidOfOpenMeshWithoutWeightIsTheVertexMean) {
    struct Case {
        const char* name;
        std::vector<std::vector<size_t>> faces;
    };
    // In the second case each triangle weighs 22·22 = 484; equal weights average their centres
    // (44/3, 22/3) and (22/3, 44/3) to (11, 11) too.
    const Case cases[] = {
        {"square, right angles at P0", {{1, 2, 0}, {3, 0, 2}}},
        {"the same square, corners rotated", {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorlune::Mesh square = meshtest::emptyMesh();
        square.vertices = {{0, 0, 0}, {22, 0, 0}, {22, 22, 0}, {0, 22, 0}};
        square.faces = c.faces;
        expectNear(square.getCentroid(false), cv::Point3f(11, 11, 0));

        square.projectToMeshlabSystem(DEVICE_ORIENTATION_PORTRAIT, nullptr, nullptr);
        for (const cv::Point3f& v : square.vertices) {
            EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) << v;
        }
        expectNear(square.getCentroid(true), cv::Point3f(0, 0, 0), 1e-5f);
    }
}

TEST(MeshMeasures, HeightAlongADirection) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{5, -1, 0}, {0, 3, 7}, {1, 0, 0}};
    // The direction is not normalised: dot products with (0, 2, 0) are -2, 6 and 0, a spread of 8.
    EXPECT_FLOAT_EQ(mesh.getHeight(cv::Vec3f(0, 2, 0)), 8.f);
    EXPECT_FLOAT_EQ(mesh.getHeight(cv::Vec3f(1, 0, 0)), 5.f);

    mesh.vertices.emplace_back(NAN, 0, 0);
    EXPECT_THROW(mesh.getHeight(cv::Vec3f(1, 0, 0)), vorlune::CheckFailedException);

    const vorlune::Mesh empty = meshtest::emptyMesh();
    meshtest::LogCapture log;
    EXPECT_EQ(empty.getHeight(cv::Vec3f(0, 1, 0)), 0.f);
    EXPECT_EQ(log.count(google::GLOG_WARNING, "empty mesh!"), 1u);
}

TEST(MeshMeasures, BoundingBoxes) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    std::reverse(cube.vertices.begin(), cube.vertices.end());
    cv::Point3f low(9, 9, 9), high(9, 9, 9);
    // Two entries that the call replaces by eight corners, ordered by x, then y, then z.
    std::vector<cv::Point3f> corners(2);
    cube.computeBoundingBox(&low, &high, &corners);
    EXPECT_EQ(low, cv::Point3f(0, 0, 0));
    EXPECT_EQ(high, cv::Point3f(1, 1, 1));
    const std::vector<cv::Point3f> expected = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                               {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    EXPECT_EQ(corners, expected);

    // Nothing to measure: every output untouched.
    const vorlune::Mesh empty = meshtest::emptyMesh();
    empty.computeBoundingBox(&low, &high, &corners);
    vorlune::computeBBox({}, &low, &high);
    EXPECT_EQ(low, cv::Point3f(0, 0, 0));
    EXPECT_EQ(corners.size(), 8u);

    // NaN components never replace a value, and either output may be missing.
    vorlune::computeBBox({{1, 2, 3}, {NAN, -5, NAN}, {0, 7, 4}}, &low, nullptr);
    EXPECT_EQ(low, cv::Point3f(0, -5, 3));
    vorlune::computeBBox({{1, 2, 3}, {NAN, -5, NAN}, {0, 7, 4}}, nullptr, &high);
    EXPECT_EQ(high, cv::Point3f(1, 7, 4));
}

}  // namespace
