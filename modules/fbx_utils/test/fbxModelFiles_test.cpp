/*
 * Tests saveModelToFbx. An untextured mesh gets normals computed into the caller's mesh and is
 * written as a version 7500 file with no material, texture or blend-shape deformer, and no image
 * beside it. A textured mesh whose image cannot be written, or that has no image path, is refused
 * with std::runtime_error before any FBX file is created.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using fbxexport_test::objects;
using fbxexport_test::squareMesh;
using velmora_test::TempFolder;

// Counts the Objects children named kind; each comparison adds 1 or 0.
std::size_t objectCount(const ondrel::fbx::Document& doc, const char* kind) {
    std::size_t n = 0;
    for (const ondrel::fbx::Record& o : doc.find("Objects")->children) n += o.name == kind;
    return n;
}

TEST(FbxModelFiles, MeshWithoutTextureGetsNormalsAndNoMaterial) {
    TempFolder dir;
    vorlune::Mesh mesh = squareMesh();
    ondrel::saveModelToFbx(dir / "plain.fbx", mesh, "");
    EXPECT_EQ(mesh.verticesNormals.size(), mesh.vertices.size());
    // The square lies in z = 0, so vertex 0 gets the +z normal.
    EXPECT_EQ(mesh.verticesNormals[0], cv::Point3f(0, 0, 1));

    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(dir / "plain.fbx");
    EXPECT_EQ(doc.version, 7500u);
    EXPECT_EQ(objectCount(doc, "Material"), 0u);
    EXPECT_EQ(objectCount(doc, "Texture"), 0u);
    EXPECT_TRUE(objects(doc, "Deformer", "BlendShape").empty()) << "model files carry no blendshapes";
    // The folder must hold nothing but plain.fbx.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no image written";
}

TEST(FbxModelFiles, FailedImageWriteIsReportedAndWritesNoFbx) {
    TempFolder dir;
    vorlune::Mesh mesh = squareMesh();
    mesh.parametrization.texture = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_THROW(ondrel::saveModelToFbx(dir / "a.fbx", mesh, dir / "missing/skin.png"), std::runtime_error);
    // A mesh that has a texture but an empty image path is refused too.
    EXPECT_THROW(ondrel::saveModelToFbx(dir / "b.fbx", mesh, ""), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.fbx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.fbx"));

    const std::vector<cv::Point3f> vertices = mesh.vertices;
    // The pointer form, given only vertices and null for the rest, is also refused.
    EXPECT_THROW(ondrel::saveModelToFbx(dir / "c.fbx", &vertices, nullptr, nullptr, "", nullptr),
                 std::runtime_error);
}

}  // namespace
