/*
 * Runs only where Assimp is available. It writes a hand-built single-triangle document at 7400 and
 * at 7500 with writeFbxDocument into a temporary folder, then reads each file back with Assimp's
 * importer. Each read must find one mesh with three vertices and one three-corner face at the
 * written coordinates. singleTriangleDocument builds the tree, and objectName forms the object
 * names inside it.
 */
#ifdef VELMORA_HAVE_ASSIMP

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "fbx_sdk/test/fbxTestFiles.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using ondrel::fbx::Document;
using ondrel::fbx::Property;
using ondrel::fbx::Record;

// Joins an object's name and its class with the two bytes NUL and 0x01 between them, for example
// "Triangle" then "Model"; the length constructor keeps the NUL.
std::string objectName(const std::string& name, const std::string& objectClass) {
    return name + std::string("\0\1", 2) + objectClass;
}

// The least a scene document needs for an importer to find one triangle: the header extension
// with its version, global settings, one mesh model with its geometry, and their connections.
Document singleTriangleDocument(std::uint32_t version) {
    Document document;
    document.version = version;
    Record& header = document.add("FBXHeaderExtension");
    header.add("FBXHeaderVersion", {Property::int32(1003)});
    header.add("FBXVersion", {Property::int32(int(version))});
    header.add("EncryptionType", {Property::int32(0)});
    Record& settings = document.add("GlobalSettings");
    settings.add("Version", {Property::int32(1000)});
    settings.add("Properties70");

    Record& objects = document.add("Objects");
    // The ids 1000 and 2000 are the ones the connections below refer to.
    Record& model = objects.add("Model", {Property::int64(1000), Property::string(objectName("Triangle", "Model")),
                                          Property::string("Mesh")});
    model.add("Version", {Property::int32(232)});
    model.add("Properties70");
    Record& geometry = objects.add("Geometry", {Property::int64(2000),
                                                Property::string(objectName("Triangle", "Geometry")),
                                                Property::string("Mesh")});
    geometry.add("Vertices", {Property::doubleArray({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    // The last index -3 is ~2: the third corner, complemented to close the polygon.
    geometry.add("PolygonVertexIndex", {Property::int32Array({0, 1, -3})});
    geometry.add("GeometryVersion", {Property::int32(124)});

    Record& connections = document.add("Connections");
    // The model is connected to 0 and the geometry to the model, both as "OO" connections.
    connections.add("C", {Property::string("OO"), Property::int64(1000), Property::int64(0)});
    connections.add("C", {Property::string("OO"), Property::int64(2000), Property::int64(1000)});
    return document;
}

TEST(FbxDocumentAssimp, ImporterOpensAHandBuiltTriangleInBothVersions) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    for (std::uint32_t version : {7400u, 7500u}) {
        const std::string path = folder + "/triangle" + std::to_string(version) + ".fbx";
        ondrel::fbx::writeFbxDocument(singleTriangleDocument(version), path);
        Assimp::Importer importer;
        // Flags 0 request no post-processing, so the mesh arrives as written.
        const aiScene* scene = importer.ReadFile(path, 0);
        ASSERT_NE(scene, nullptr) << version << ": " << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u) << version;
        EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 3u);
        ASSERT_EQ(scene->mMeshes[0]->mNumFaces, 1u);
        EXPECT_EQ(scene->mMeshes[0]->mFaces[0].mNumIndices, 3u);
        // Vertices 1 and 2 must keep the x = 1 and y = 1 they were written with.
        EXPECT_FLOAT_EQ(scene->mMeshes[0]->mVertices[1].x, 1.0f);
        EXPECT_FLOAT_EQ(scene->mMeshes[0]->mVertices[2].y, 1.0f);
    }
}

}  // namespace

#endif  // VELMORA_HAVE_ASSIMP
