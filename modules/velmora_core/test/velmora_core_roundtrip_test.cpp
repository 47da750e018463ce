// The host's everyday round trips through the C header: meshes without texture coordinates or
// image save, outputs replace what stands at their path safely, second (uv) files and mistyped
// paths are reported as the header says.

#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "velmora_core.h"

#include "ondrel/core/mesh.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/lastError.hpp"
#include "utils/test/outputPathCases.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::TempFolder;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

std::string message(int code) { return "Error occurred in native library. Error code: " + std::to_string(code); }

// A unit cube of six outward-facing quads, corner i at ((i & 1), (i >> 1) & 1, (i >> 2) & 1).
struct QuadCube {
    std::vector<cv::Point3f> vertices;
    Faces faces{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    UvMapping uv;
    QuadCube() {
        for (int i = 0; i < 8; ++i) vertices.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
        for (size_t f = 0; f < faces.size(); ++f) uv.push_back({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    }
    // Writes the cube to `path` (a ".ply" or ".obj"), with texture coordinates when `textured`.
    std::string save(const std::string& path, bool textured) const {
        ondrel::saveModel(path, &vertices, nullptr, &faces, textured ? &uv : nullptr, "", nullptr, nullptr, nullptr,
                          PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
        return path;
    }
};

bool isRegularNonEmpty(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Untextured meshes (no texture coordinates), meshes with coordinates but no image and meshes with
// a pixel-buffer texture save to every built format that can hold them; FBX needs coordinates.
TEST(CapiRoundTrip, MeshesWithoutTextureCoordinatesOrImageSaveToEveryFormat) {
    TempFolder dir;
    const QuadCube cube;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    struct Source {
        const char* name;
        vorlune_Mesh* mesh;
        bool hasCoordinates;
    };
    const Source sources[] = {
        {"untextured PLY", createMeshObject(cube.save(dir / "plain.ply", false).c_str(), "", nullptr), false},
        {"OBJ without image", createMeshObject(cube.save(dir / "uv.obj", true).c_str(), "", nullptr), true},
        {"RGBA buffer", createMeshObjectWithTexture(cube.save(dir / "uv.ply", true).c_str(), "", pixels, 2, 2), true},
    };
    int index = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_NE(source.mesh, nullptr);
        const std::string stem = dir / ("out" + std::to_string(index++));
        const std::string texture = stem + "-skin.png";
        EXPECT_EQ(saveMeshToObj(source.mesh, (stem + ".ply").c_str(), texture.c_str()), 0) << getLibraryError();
        EXPECT_EQ(saveMeshToObj(source.mesh, (stem + ".obj").c_str(), texture.c_str()), 0) << getLibraryError();
        EXPECT_EQ(saveMeshToFbx(source.mesh, (stem + ".fbx").c_str(), texture.c_str()) == 0, source.hasCoordinates);
        EXPECT_EQ(isRegularNonEmpty(texture), !source.mesh->parametrization.texture.empty());

        // What was saved reads back as the same cube.
        for (const char* extension : {".ply", ".obj"}) {
            vorlune_Mesh* back = createMeshObject((stem + extension).c_str(), "", nullptr);
            ASSERT_NE(back, nullptr) << extension;
            EXPECT_EQ(back->vertices, cube.vertices) << extension;
            EXPECT_EQ(back->faces, cube.faces) << extension;
            EXPECT_EQ(back->parametrization.uvMapping.size(), source.hasCoordinates ? cube.faces.size() : 0u);
            releaseMeshObject(back);
        }
        releaseMeshObject(source.mesh);
    }
}

TEST(CapiRoundTrip, SavingReplacesOnlyRegularFilesAndFollowsLinks) {
    TempFolder scratch;
    const QuadCube cube;
    vorlune_Mesh* mesh = createMeshObject(cube.save(scratch / "cube.ply", true).c_str(), "", nullptr);
    ASSERT_NE(mesh, nullptr);
    for (const char* name : {"saved.ply", "saved.obj"}) {
        SCOPED_TRACE(name);
        velmora_test::expectSafeReplacement(
            scratch, name, "old", [&](const std::string& path) { return saveMeshToObj(mesh, path.c_str(), "") == 0; },
            {std::string(name) + ".mtl"});
    }
    velmora_test::expectSafeReplacement(scratch, "saved.fbx", "old", [&](const std::string& path) {
        return saveMeshToFbx(mesh, path.c_str(), "") == 0;
    });

    // Appending: the file at the path must be a valid export to start from.
    ASSERT_EQ(saveMeshToFbx(mesh, (scratch / "base.fbx").c_str(), ""), 0);
    const std::string exported = velmora_test::readFile(scratch / "base.fbx");
    const float translation[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1};
    velmora_test::expectSafeReplacement(scratch, "appended.fbx", exported, [&](const std::string& path) {
        return addMeshAnimationToFbx(path.c_str(), nullptr, 0, nullptr, translation, rotation, nullptr, 1) == 0;
    });
    releaseMeshObject(mesh);
}

TEST(CapiRoundTrip, SecondFileFacesIndexTheFirstFilesVertices) {
    TempFolder dir;
    const QuadCube cube;
    const std::string shape = cube.save(dir / "shape.ply", false);
    const std::string uvOnly = dir / "uv-only.obj";
    std::ofstream(uvOnly) << "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 8/3 7/2 6/1\n";
    // Its own positions are ignored; only the face indices count.
    const std::string withPositions = dir / "with-positions.obj";
    std::ofstream(withPositions) << "v 9 9 9\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 8/3 7/2 6/1\n";

    for (const std::string& second : {uvOnly, withPositions}) {
        SCOPED_TRACE(second);
        vorlune_Mesh* mesh = createMeshObject(shape.c_str(), second.c_str(), nullptr);
        ASSERT_NE(mesh, nullptr) << getLibraryError();
        EXPECT_EQ(mesh->vertices, cube.vertices);
        EXPECT_EQ(mesh->faces, Faces({{0, 1, 2}, {7, 6, 5}}));
        ASSERT_EQ(mesh->parametrization.uvMapping.size(), 2u);
        EXPECT_EQ(mesh->parametrization.uvMapping[1][0], cv::Point2d(1, 0));  // (u, 1 - v) of "vt 1 1"
        releaseMeshObject(mesh);
    }

    const std::string pastTheEnd = dir / "past.obj";
    std::ofstream(pastTheEnd) << "vt 0 0\nf 1/1 8/1 9/1\n";
    velmora_test::LogCapture log;
    EXPECT_EQ(createMeshObject(shape.c_str(), pastTheEnd.c_str(), nullptr), nullptr);
    EXPECT_EQ(getLibraryError(), message(-2));
}

TEST(CapiRoundTrip, AMissingBlendshapeFolderIsAnErrorAndKeepsTheLoadedOnes) {
    TempFolder dir;
    const QuadCube cube;
    vorlune_Mesh* mesh = createMeshObject(cube.save(dir / "cube.ply", false).c_str(), "", nullptr);
    ASSERT_NE(mesh, nullptr);
    mesh->blendshapes["smile"] = cube.vertices;
    EXPECT_EQ(loadBlendshapesForMeshObject(mesh, (dir / "no-such-folder").c_str()), -2);
    EXPECT_EQ(getLibraryError(), message(-2));
    ASSERT_EQ(mesh->blendshapes.size(), 1u);
    EXPECT_EQ(mesh->blendshapes.begin()->first, "smile");
    releaseMeshObject(mesh);
}

#ifdef VELMORA_HAVE_ASSIMP
// A quad mesh's exported normals point away from its centre at every vertex.
TEST(CapiRoundTrip, QuadMeshesExportOutwardNormals) {
    TempFolder dir;
    const QuadCube cube;
    vorlune_Mesh* mesh = createMeshObject(cube.save(dir / "cube.obj", true).c_str(), "", nullptr);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(saveMeshToFbx(mesh, (dir / "cube.fbx").c_str(), ""), 0) << getLibraryError();
    releaseMeshObject(mesh);

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(dir / "cube.fbx", aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_GE(scene->mNumMeshes, 1u);
    const aiMesh* read = scene->mMeshes[0];
    ASSERT_TRUE(read->HasNormals());
    // The scene is in metres while the file's unit is centimetres: positions may be scaled, and
    // only directions are compared.
    aiVector3D centre(0, 0, 0);
    for (unsigned i = 0; i < read->mNumVertices; ++i) centre += read->mVertices[i];
    centre /= float(read->mNumVertices);
    for (unsigned i = 0; i < read->mNumVertices; ++i) {
        aiVector3D outward = read->mVertices[i] - centre;
        outward.Normalize();
        const aiVector3D& normal = read->mNormals[i];
        // A corner weighs its three faces by their fan triangles at it: near the diagonal.
        EXPECT_GT(normal * outward, 0.9f) << "vertex " << i;
    }
}
#endif

}  // namespace
