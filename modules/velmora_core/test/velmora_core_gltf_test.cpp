// Hosts saving a mesh handle as ".gltf" through saveMeshToObj.

#include <gtest/gtest.h>

#include <filesystem>

#include "velmora_core.h"

#include "io/test/gltfNodeChecks.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::TempFolder;

// Writes a unit square made of two triangles to path, with per-face texture coordinates only when
// withCoordinates is set, and returns path so the call can be nested.
std::string saveSquare(const std::string& path, bool withCoordinates) {
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    ondrel::saveModel(path, &vertices, nullptr, &faces, withCoordinates ? &uv : nullptr, "", nullptr, nullptr, nullptr,
                      PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    return path;
}

TEST(CapiGltf, SavesTexturedAndUntexturedMeshesAndRefusesMissingCoordinates) {
    const TempFolder dir;
    // Sixteen bytes: a 2 x 2 image with four channels per pixel.
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    vorlune_Mesh* textured =
        createMeshObjectWithTexture(saveSquare(dir / "s.ply", true).c_str(), "", pixels, 2, 2);
    // Loads s.ply again without pixels, so this mesh has coordinates but no image.
    vorlune_Mesh* plain = createMeshObject((dir / "s.ply").c_str(), "", "");
    vorlune_Mesh* bare = createMeshObject(saveSquare(dir / "bare.ply", false).c_str(), "", "");
    ASSERT_TRUE(textured && plain && bare);

    // A ".gltf" extension selects glTF output in saveMeshToObj; the texture path is not written,
    // as the check for unused.png below shows.
    EXPECT_EQ(saveMeshToObj(textured, (dir / "textured.gltf").c_str(), "unused.png"), 0);
    EXPECT_EQ(saveMeshToObj(plain, (dir / "plain.gltf").c_str(), ""), 0);
    // Without texture coordinates the save fails and must not leave bare.gltf behind.
    EXPECT_NE(saveMeshToObj(bare, (dir / "bare.gltf").c_str(), ""), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "bare.gltf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "unused.png"));
    for (vorlune_Mesh* mesh : {textured, plain, bare}) releaseMeshObject(mesh);

    // Runs the Node checks on both files and returns their results keyed by file name; a null
    // value means they printed nothing.
    const Json::Value checks = gltf_test::nodeChecks({dir / "textured.gltf", dir / "plain.gltf"});
    ASSERT_FALSE(checks.isNull()) << "the Node checks printed nothing";
    EXPECT_EQ(checks["textured.gltf"]["validator"]["errors"].asInt(), 0) << checks["textured.gltf"];
    EXPECT_EQ(checks["textured.gltf"]["validator"]["images"][0]["width"].asInt(), 2);
    EXPECT_EQ(checks["plain.gltf"]["validator"]["errors"].asInt(), 0) << checks["plain.gltf"];
    // Six indices: two triangles of three corners each.
    EXPECT_EQ(checks["plain.gltf"]["three"]["meshes"][0]["indexCount"].asInt(), 6);
}

}  // namespace
