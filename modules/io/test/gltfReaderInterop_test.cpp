#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include "ondrel/io/gltfLoad.hpp"
#include "ondrel/io/gltfReader.hpp"
#include "utils/test/testSupport.hpp"

// glTF files that other authors' tools make at test time from one textured OBJ grid read with
// the triangle count and coordinates of their source.

namespace {

using velmora_test::TempFolder;
using Point = std::tuple<float, float, float>;

constexpr int kGrid = 4;  // 4 x 4 vertices, 18 triangles
constexpr size_t kTriangles = 2 * (kGrid - 1) * (kGrid - 1);

struct SourceGrid {
    std::string obj;
    std::set<Point> positions;
};

// A grid in the z = 0.5 plane with texture coordinates x / 3, y / 3 and a PNG texture.
SourceGrid writeGrid(const TempFolder& folder) {
    SourceGrid grid;
    std::string obj = "mtllib grid.mtl\nusemtl skin\n";
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            obj += "v " + std::to_string(x * 0.25) + " " + std::to_string(y * 0.5) + " 0.5\n";
            obj += "vt " + std::to_string(x / 3.0) + " " + std::to_string(y / 3.0) + "\n";
            grid.positions.insert({x * 0.25f, y * 0.5f, 0.5f});
        }
    for (int y = 0; y + 1 < kGrid; ++y)
        for (int x = 0; x + 1 < kGrid; ++x) {
            const int a = y * kGrid + x + 1, b = a + 1, c = a + kGrid, d = c + 1;
            for (const auto& [p, q, r] : {std::tuple{a, b, d}, std::tuple{a, d, c}})
                obj += "f " + std::to_string(p) + "/" + std::to_string(p) + " " + std::to_string(q) + "/" +
                       std::to_string(q) + " " + std::to_string(r) + "/" + std::to_string(r) + "\n";
        }
    folder.write("grid.mtl", "newmtl skin\nKd 1 1 1\nmap_Kd grid.png\n");
    cv::imwrite(folder / "grid.png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)));
    grid.obj = folder.write("grid.obj", obj);
    return grid;
}

// Reads `path` and checks triangles, coordinates, texture coordinate count and the texture (a file,
// or a buffer view as embedding exporters store it) against the grid.
void expectGrid(const std::string& path, const SourceGrid& grid, bool withUv) {
    SCOPED_TRACE(path);
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    cv::Mat texture;
    try {
        vorlune::GltfReader(path).GetMesh(&xyz, &faces, &uv, &texture, nullptr, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    EXPECT_EQ(faces.size(), kTriangles);
    ASSERT_EQ(xyz.size() % 3, 0u);
    for (size_t i = 0; i < xyz.size(); i += 3) {
        bool found = false;
        for (const Point& p : grid.positions)
            found = found || (std::abs(std::get<0>(p) - xyz[i]) < 1e-4f && std::abs(std::get<1>(p) - xyz[i + 1]) < 1e-4f &&
                              std::abs(std::get<2>(p) - xyz[i + 2]) < 1e-4f);
        EXPECT_TRUE(found) << xyz[i] << " " << xyz[i + 1] << " " << xyz[i + 2];
    }
    if (withUv) {
        EXPECT_EQ(uv.size(), 6 * kTriangles);
    }
    EXPECT_EQ(texture.size(), cv::Size(8, 8));
}

TEST(GltfReaderInterop, GltfpackFilesReadWithoutQuantizationAndAreRefusedWithIt) {
    ASSERT_TRUE(velmora_test::haveTool("gltfpack")) << "gltfpack (Debian package gltfpack) is not installed";
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    ASSERT_EQ(velmora_test::runTool({"gltfpack", "-noq", "-i", grid.obj, "-o", folder / "plain.gltf"}), 0);
    expectGrid(folder / "plain.gltf", grid, false);
    ASSERT_EQ(velmora_test::runTool({"gltfpack", "-i", grid.obj, "-o", folder / "quantized.gltf"}), 0);
    try {
        vorlune::GltfReader reader(folder / "quantized.gltf");
        ADD_FAILURE() << "a quantized file read";
    } catch (const vorlune::GltfReaderError& error) {
        EXPECT_NE(std::string(error.what()).find("KHR_mesh_quantization"), std::string::npos) << error.what();
    }
}

TEST(GltfReaderInterop, Obj2gltfFilesRead) {
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    const std::string tool = std::string(VELMORA_SOURCE_DIR) + "/tests/node/node_modules/obj2gltf/bin/obj2gltf.js";
    ASSERT_EQ(velmora_test::runTool({"node", tool, "-i", grid.obj, "-o", folder / "embedded.gltf"}), 0)
        << "npm obj2gltf missing: run npm ci --prefix tests/node";
    expectGrid(folder / "embedded.gltf", grid, true);
    ASSERT_EQ(velmora_test::runTool({"node", tool, "--separate", "-i", grid.obj, "-o", folder / "separate.gltf"}), 0);
    expectGrid(folder / "separate.gltf", grid, true);
}

TEST(GltfReaderInterop, BlenderExportsRead) {
    if (!velmora_test::haveTool("blender")) GTEST_SKIP() << "Blender is not installed";
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    // Both export formats in one Blender process; no axis conversion either way, because node
    // transforms are not applied to the vertices read.
    const std::string script = "import bpy\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_scene.obj(filepath=r'" + grid.obj + "', axis_forward='Y', axis_up='Z')\n"
                               "for f in ('GLTF_SEPARATE', 'GLTF_EMBEDDED'):\n"
                               "    bpy.ops.export_scene.gltf(filepath=r'" + folder.path() +
                               "/' + f + '.gltf', export_format=f, export_yup=False)\n";
    ASSERT_EQ(velmora_test::runTool({"blender", "-b", "--factory-startup", "--python-expr", script}, folder / "log"), 0);
    expectGrid(folder / "GLTF_SEPARATE.gltf", grid, true);
    expectGrid(folder / "GLTF_EMBEDDED.gltf", grid, true);
}

#ifdef VELMORA_HAVE_ASSIMP
// Assimp's glTF2 exporter; its own import of the same file stores 1 - v.
TEST(GltfReaderInterop, AssimpExportsMatchAssimpsImport) {
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    Assimp::Importer importer;
    const aiScene* source = importer.ReadFile(grid.obj, 0);
    ASSERT_NE(source, nullptr);
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(source, "gltf2", folder / "assimp.gltf"), aiReturn_SUCCESS);
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    vorlune::GltfReader(folder / "assimp.gltf").GetMesh(&xyz, &faces, &uv, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
    Assimp::Importer again;
    const aiScene* scene = again.ReadFile(folder / "assimp.gltf", 0);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    ASSERT_EQ(xyz.size(), 3u * mesh->mNumVertices);
    ASSERT_EQ(faces.size(), mesh->mNumFaces);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned v = mesh->mFaces[f].mIndices[k];
            ASSERT_EQ(faces[f][k], v);
            EXPECT_FLOAT_EQ(xyz[3 * v], mesh->mVertices[v].x);
            EXPECT_FLOAT_EQ(xyz[3 * v + 2], mesh->mVertices[v].z);
            EXPECT_FLOAT_EQ(uv[6 * f + 2 * k], mesh->mTextureCoords[0][v].x);
            EXPECT_NEAR(uv[6 * f + 2 * k + 1], 1.0f - mesh->mTextureCoords[0][v].y, 1e-6);
        }
    expectGrid(folder / "assimp.gltf", grid, false);
}
#endif

}  // namespace
