/*
 * Tests the copy constructor, assignment, swap and clear of the mesh container, and construction
 * from an empty filename. filledMesh gives every member a value, so each operation's effect on
 * each member can be seen. expectSameGeometryAndCaches compares the geometry, the parametrization
 * and the derived caches of two meshes; each test then checks the flags and blendshapes itself,
 * since these are what the operations treat differently. A LogCapture is created just before the
 * step under test, so only that step's log lines are counted.
 */
#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"

namespace {

using meshtest::LogCapture;

// A mesh with something in every member, so each special member's effect on each is visible.
vorlune::Mesh filledMesh() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(mesh);
    mesh.verticesNormals.assign(4, cv::Point3f(0, 0, 1));
    mesh.parametrization.uvMapping = {{{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 0}, {1, 1}}};
    mesh.parametrization.texture = cv::Mat(2, 2, CV_8UC3, cv::Scalar(10, 20, 30));
    // Only one patch exists (index 0), so the second face maps to SIZE_MAX, a value no patch has;
    // the table must carry that value through unchanged.
    mesh.parametrization.faceIndex2patchIndex = {0, SIZE_MAX};
    mesh.parametrization.patches.resize(1);
    mesh.parametrization.camera = PinholeCamera(60.f, cv::Size(32, 16));
    // The vertex-to-faces and edge caches are built from the faces just set, so the tests can see
    // whether the derived caches travel with the geometry.
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    mesh.isWatertight = true;  // not what the faces say: lets the tests see where the flag comes from
    mesh.encrypt = true;
    mesh.physicalUnits = PHYSICAL_UNITS_MILLIMETERS;
    // The blendshape is a copy of the current vertex positions; a non-empty map lets the tests
    // tell which operations carry blendshapes and which drop them.
    mesh.blendshapes["smile"] = mesh.vertices;
    return mesh;
}

// The texture is compared by data pointer, not by pixel values, so a match also means both meshes
// share one pixel buffer. Patches are compared only by count and the camera only by its image
// size.
void expectSameGeometryAndCaches(const vorlune::Mesh& a, const vorlune::Mesh& b) {
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.verticesNormals, b.verticesNormals);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.parametrization.uvMapping, b.parametrization.uvMapping);
    EXPECT_EQ(a.parametrization.faceIndex2patchIndex, b.parametrization.faceIndex2patchIndex);
    EXPECT_EQ(a.parametrization.patches.size(), b.parametrization.patches.size());
    EXPECT_EQ(a.parametrization.camera.imageSize, b.parametrization.camera.imageSize);
    EXPECT_EQ(a.parametrization.texture.data, b.parametrization.texture.data);
    EXPECT_EQ(a.edges, b.edges);
    EXPECT_EQ(a.vertex2faces, b.vertex2faces);
    EXPECT_EQ(a.neighboringFaces, b.neighboringFaces);
}

TEST(MeshContainer, EmptyFilenameGivesAnEmptyMeshWhateverTheSwitches) {
    // The counter runs from 0 to 7, and its bits 1, 2 and 4 feed the three boolean arguments, so
    // every combination is tried; the texture-name string must come back unwritten each time.
    for (int switches = 0; switches < 8; ++switches) {
        std::string textureName = "untouched";
        vorlune::Mesh mesh("", switches & 1, switches & 2, switches & 4, &textureName);
        EXPECT_TRUE(mesh.vertices.empty() && mesh.verticesNormals.empty() && mesh.faces.empty());
        EXPECT_TRUE(mesh.parametrization.uvMapping.empty() && mesh.parametrization.texture.empty());
        EXPECT_TRUE(mesh.edges.empty() && mesh.vertex2faces.empty() && mesh.neighboringFaces.empty());
        EXPECT_TRUE(mesh.blendshapes.empty());
        EXPECT_FALSE(mesh.encrypt);
        EXPECT_EQ(mesh.physicalUnits, PHYSICAL_UNITS_METERS);
        EXPECT_EQ(textureName, "untouched");
    }
}

TEST(MeshContainer, CopyConstructionKeepsAllButBlendshapesAndLogsOnce) {
    const vorlune::Mesh source = filledMesh();
    LogCapture log;
    const vorlune::Mesh copy(source);
    // Copy construction logs exactly one INFO line, while assignment further down logs nothing.
    EXPECT_EQ(log.count(google::GLOG_INFO, "Mesh object copied"), 1u);
    expectSameGeometryAndCaches(copy, source);
    EXPECT_TRUE(copy.isWatertight);
    EXPECT_TRUE(copy.encrypt);
    EXPECT_EQ(copy.physicalUnits, PHYSICAL_UNITS_MILLIMETERS);
    // A copy keeps every flag but starts with no blendshapes.
    EXPECT_TRUE(copy.blendshapes.empty());
}

TEST(MeshContainer, AssignmentCopiesEveryMemberSilently) {
    const vorlune::Mesh source = filledMesh();
    vorlune::Mesh target = meshtest::emptyMesh();
    // The target's own "blink" entry must be gone afterwards: assignment replaces the blendshape
    // map rather than merging into it.
    target.blendshapes["blink"] = {};
    LogCapture log;
    target = source;
    EXPECT_EQ(log.size(), 0u);
    expectSameGeometryAndCaches(target, source);
    EXPECT_TRUE(target.isWatertight);
    EXPECT_EQ(target.blendshapes, source.blendshapes);

    vorlune::Mesh& alias = target;
    // Self-assignment through a reference must leave every member, blendshapes included, as it
    // was.
    target = alias;
    expectSameGeometryAndCaches(target, source);
    EXPECT_EQ(target.blendshapes, source.blendshapes);
}

TEST(MeshContainer, CopiesShareTexturePixelsUntilANewImageIsAssigned) {
    vorlune::Mesh source = filledMesh();
    vorlune::Mesh copy(source);
    // cv::Mat copies share pixels, so a write through the copy's texture shows in the source.
    copy.parametrization.texture.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
    EXPECT_EQ(source.parametrization.texture.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));

    // Assigning a new Mat detaches the copy; the source's pixel at (1, 1) keeps its filled value
    // (10, 20, 30).
    copy.parametrization.texture = cv::Mat(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
    copy.parametrization.texture.at<cv::Vec3b>(1, 1) = cv::Vec3b(9, 9, 9);
    EXPECT_EQ(source.parametrization.texture.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 20, 30));
}

TEST(MeshContainer, SwapExchangesAllButBlendshapesAndWatertightness) {
    vorlune::Mesh a = filledMesh();
    vorlune::Mesh reference = meshtest::emptyMesh();
    reference = a;  // shares a's texture pixels, so b can be seen to take them over
    vorlune::Mesh b = meshtest::emptyMesh();
    b.blendshapes["blink"] = {cv::Point3f(1, 1, 1)};
    b.isWatertight = false;
    const auto bBlendshapes = b.blendshapes;

    // After the swap, b holds a's geometry, caches, encrypt flag and units, but keeps its own
    // blendshapes and isWatertight false. a receives b's empty contents, yet keeps "smile" and
    // isWatertight true.
    a.swap(b);
    expectSameGeometryAndCaches(b, reference);
    EXPECT_TRUE(b.encrypt);
    EXPECT_EQ(b.physicalUnits, PHYSICAL_UNITS_MILLIMETERS);
    EXPECT_FALSE(b.isWatertight);
    EXPECT_EQ(b.blendshapes, bBlendshapes);

    EXPECT_TRUE(a.vertices.empty() && a.faces.empty() && a.edges.empty() && a.parametrization.texture.empty());
    EXPECT_TRUE(a.parametrization.patches.empty());
    // (-1, -1) is the image size of the camera in an empty mesh's parametrization.
    EXPECT_EQ(a.parametrization.camera.imageSize, cv::Size(-1, -1));
    EXPECT_FALSE(a.encrypt);
    EXPECT_EQ(a.physicalUnits, PHYSICAL_UNITS_METERS);
    EXPECT_TRUE(a.isWatertight);
    EXPECT_EQ(a.blendshapes, reference.blendshapes);
}

TEST(MeshContainer, ClearEmptiesGeometryAndCachesButKeepsFlagsAndBlendshapes) {
    vorlune::Mesh mesh = filledMesh();
    const auto blendshapes = mesh.blendshapes;
    // clear resets geometry, parametrization and caches, but leaves isWatertight, encrypt,
    // physicalUnits and blendshapes untouched.
    mesh.clear();
    EXPECT_TRUE(mesh.vertices.empty() && mesh.verticesNormals.empty() && mesh.faces.empty());
    EXPECT_TRUE(mesh.parametrization.uvMapping.empty() && mesh.parametrization.texture.empty());
    EXPECT_TRUE(mesh.parametrization.patches.empty() && mesh.parametrization.faceIndex2patchIndex.empty());
    EXPECT_EQ(mesh.parametrization.camera.imageSize, cv::Size(-1, -1));
    EXPECT_TRUE(mesh.edges.empty() && mesh.vertex2faces.empty() && mesh.neighboringFaces.empty());
    EXPECT_EQ(mesh.blendshapes, blendshapes);
    EXPECT_TRUE(mesh.isWatertight);
    EXPECT_TRUE(mesh.encrypt);
    EXPECT_EQ(mesh.physicalUnits, PHYSICAL_UNITS_MILLIMETERS);
}

}  // namespace
