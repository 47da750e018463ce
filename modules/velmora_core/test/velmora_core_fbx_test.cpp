/*
 * Checks the saveMeshToFbx entry point from the host's side. A successful export is parsed again
 * with the FBX document reader to check its version, its deformer and channel names, its embedded
 * texture and its model name. An empty texture path must write no image and no material, and
 * spoiled meshes, bad paths or null arguments must return a status code with the matching
 * last-error text and leave no file. Shared-library builds also check that the function is
 * exported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "velmora_core.h"

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/lastError.hpp"
#include "utils/test/testSupport.hpp"
#include "velmora_core/test/sharedLibraryExports.hpp"
#include "velmora_core/test/texturedSquareHandle.hpp"

namespace {

using fbxexport_test::objectName;
using fbxexport_test::objects;
using velmora_test::TempFolder;

// Releases the handle through releaseMeshObject when the unique_ptr leaves scope, so a failing
// ASSERT that returns early still frees it.
struct HandleReleaser {
    void operator()(vorlune_Mesh* mesh) const { releaseMeshObject(mesh); }
};
using Handle = std::unique_ptr<vorlune_Mesh, HandleReleaser>;

// Builds the last-error text expected for a status, e.g. -2 gives "Error occurred in native
// library. Error code: -2".
std::string errorText(int code) { return "Error occurred in native library. Error code: " + std::to_string(code); }

// The road of a host: mesh and texture from files, blendshapes loaded, export with the image.
TEST(CapiFbx, ExportsAHandleWithTextureImageAndBlendshapesInOneDeformer) {
    TempFolder dir;
    Handle mesh(velmora_test::texturedSquareHandle(dir));
    ASSERT_NE(mesh, nullptr);
    // Normals are cleared so the check after the export can show that saveMeshToFbx computed them
    // and stored them back in the handle.
    mesh->verticesNormals.clear();

    const std::string texturePath = dir / "out.png";
    ASSERT_EQ(saveMeshToFbx(mesh.get(), (dir / "head.fbx").c_str(), texturePath.c_str()), 0);
    EXPECT_EQ(mesh->verticesNormals.size(), mesh->vertices.size()) << "the handle keeps the computed normals";
    // The infinity norm of the difference is zero only if every pixel of the saved PNG equals the
    // handle's texture exactly.
    EXPECT_EQ(cv::norm(cv::imread(texturePath), mesh->parametrization.texture, cv::NORM_INF), 0.0);

    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(dir / "head.fbx");
    EXPECT_EQ(doc.version, 7500u);
    std::vector<std::string> deformers, channels;
    for (const auto* d : objects(doc, "Deformer", "BlendShape")) deformers.push_back(objectName(*d));
    for (const auto* d : objects(doc, "Deformer", "BlendShapeChannel")) channels.push_back(objectName(*d));
    EXPECT_EQ(deformers, std::vector<std::string>{"blendshapes"});
    // Vector equality makes the channel order count as well as the names.
    EXPECT_EQ(channels, (std::vector<std::string>{"blink", "smile"}));
    // The texture record carries both a file name and embedded bytes; the bytes must equal the PNG
    // written beside the FBX.
    const auto [fileName, embedded] = velmora_test::textureFileNameAndContent(doc);
    EXPECT_EQ(fileName, texturePath);
    EXPECT_EQ(embedded, velmora_test::readFile(texturePath));
    const ondrel::fbx::Record* node = nullptr;
    // Keeps the last Model record under Objects; its name must be "Head".
    for (const ondrel::fbx::Record& o : doc.find("Objects")->children)
        if (o.name == "Model") node = &o;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(objectName(*node), "Head");
}

TEST(CapiFbx, EmptyTexturePathWritesNoImageAndNoMaterial) {
    TempFolder dir;
    vorlune::Mesh mesh = fbxexport_test::squareMesh();
    // A texture is present, so the empty path alone must be what suppresses the image.
    mesh.parametrization.texture = cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(7));
    ASSERT_EQ(saveMeshToFbx(&mesh, (dir / "a.fbx").c_str(), ""), 0);
    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(dir / "a.fbx");
    for (const ondrel::fbx::Record& o : doc.find("Objects")->children) {
        EXPECT_NE(o.name, "Material");
        EXPECT_NE(o.name, "Texture");
    }
    // Exactly one directory entry, a.fbx itself, shows that no image file was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Bad handles and paths come back as status codes with the last-error message; no file is left.
TEST(CapiFbx, FailuresReturnAStatusAndLeaveNoFile) {
    // Each case damages a fresh square mesh through spoil and names the FBX path it writes to and
    // the status it must get.
    struct Case {
        const char* what;
        void (*spoil)(vorlune::Mesh&);
        const char* fbxName;
        int status;
    };
    // "missing/a.fbx" points into a subfolder that does not exist, and resizing "smile" to 3
    // vertices gives it a count unlike the mesh's; all four cases expect -2.
    const std::vector<Case> cases = {
        {"unwritable path", [](vorlune::Mesh&) {}, "missing/a.fbx", -2},
        {"no texture coordinates", [](vorlune::Mesh& m) { m.parametrization.uvMapping.clear(); }, "a.fbx", -2},
        {"no vertices", [](vorlune::Mesh& m) { m = vorlune::Mesh(""); }, "a.fbx", -2},
        {"blendshape of another size", [](vorlune::Mesh& m) { m.blendshapes["smile"].resize(3); }, "a.fbx", -2},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorlune::Mesh mesh = fbxexport_test::squareMesh();
        c.spoil(mesh);
        // The error is reset first, so the check below proves that this call set it.
        setLibraryError("");
        // Anything the library prints is captured and thrown away to keep it out of the test log.
        testing::internal::CaptureStdout();
        const int status = saveMeshToFbx(&mesh, (dir / c.fbxName).c_str(), "");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(getLibraryError(), errorText(c.status));
        EXPECT_FALSE(std::filesystem::exists(dir / c.fbxName));
    }
    vorlune::Mesh mesh = fbxexport_test::squareMesh();
    // Each null argument is refused with -1, and no file appears; these calls do not check the
    // error text.
    EXPECT_EQ(saveMeshToFbx(nullptr, (dir / "a.fbx").c_str(), ""), -1);
    EXPECT_EQ(saveMeshToFbx(&mesh, nullptr, ""), -1);
    EXPECT_EQ(saveMeshToFbx(&mesh, (dir / "a.fbx").c_str(), nullptr), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.fbx"));
}

#ifdef VELMORA_CORE_LIBRARY
TEST(CapiFbx, SharedLibraryExportsSaveMeshToFbx) { velmora_test::expectSharedLibraryExports({"saveMeshToFbx"}); }
#endif

}  // namespace
