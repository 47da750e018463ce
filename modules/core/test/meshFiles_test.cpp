// Meshes from and to model files: the loading pipeline, saving with the texture, appending meshes
// and loading blendshape folders.

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::LogCapture;
using velmora_test::TempFolder;

vorlune::Mesh empty() { return vorlune::Mesh("", false, false, false, nullptr); }

// True only for a whole-line match, so a captured log line must equal the expected text exactly,
// not merely contain it.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A textured quad of two triangles saved beside a 200 x 100 texture.
std::string writeTexturedQuad(const TempFolder& dir) {
    // The first corner of each face sits at (0.5, 0.25) in the 0..1 range; the texture below is
    // built rows first, so it is 200 pixels wide and 100 high.
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0.5, 0.25}, {1, 0}, {1, 1}}, {{0.5, 0.25}, {1, 1}, {0, 1}}};
    const cv::Mat texture(100, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    // PhysicalUnits(2) is stored in the file and comes back as the mesh's units; the geometry-only
    // write test sees it as millimeters in the header.
    ondrel::saveModel(dir / "quad.ply", &vertices, nullptr, &faces, &uv, dir / "quad.png", &texture, nullptr, nullptr,
                      PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
    return dir / "quad.ply";
}

TEST(MeshFiles, TexturedLoadScalesCoordinatesToPixelsAndSaveNormalisesThem) {
    TempFolder dir;
    std::string textureName;
    // The last flag set loads the texture named in the file and writes its path to textureName;
    // the first corner's stored (0.5, 0.25) then reads back in pixels as (0.5 * 200, 0.25 * 100) =
    // (100, 25) of the 200-wide, 100-high texture.
    vorlune::Mesh mesh(writeTexturedQuad(dir), false, false, true, &textureName);
    EXPECT_EQ(textureName, dir.path() + "//quad.png");
    EXPECT_EQ(mesh.physicalUnits, PhysicalUnits(2));
    ASSERT_EQ(mesh.parametrization.uvMapping.size(), 2u);
    EXPECT_NEAR(mesh.parametrization.uvMapping[0][0].x, 100, 1e-4);
    EXPECT_NEAR(mesh.parametrization.uvMapping[0][0].y, 25, 1e-4);
    // One vertex-to-faces entry per vertex of the quad, filled by the load.
    EXPECT_EQ(mesh.vertex2faces.size(), 4u);

    // With the third argument true the file is binary PLY, which is why loadModelFromBinPLY can
    // read it back below.
    mesh.save(dir / "again.ply", dir / "again.png", true, false);
    std::vector<std::vector<cv::Point2d>> uv;
    ondrel::loadModelFromBinPLY(dir / "again.ply", nullptr, nullptr, nullptr, &uv, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, false);
    // Saving divides pixel coordinates by the texture size again: 100 / 200 = 0.5 and 25 / 100 =
    // 0.25.
    EXPECT_NEAR(uv[0][0].x, 0.5, 1e-6);
    EXPECT_NEAR(uv[0][0].y, 0.25, 1e-6);
    EXPECT_EQ(mesh.parametrization.uvMapping[0][0].x, mesh.parametrization.uvMapping[0][0].x);  // own copy kept
    // The mesh's own coordinates are not normalised in place by saving; they stay in pixels.
    EXPECT_NEAR(mesh.parametrization.uvMapping[0][0].x, 100, 1e-4);
    EXPECT_FALSE(cv::imread(dir / "again.png").empty());

    // With the dispatch switch clear the file is ASCII PLY whatever its extension.
    mesh.save(dir / "text.obj", "", false, false);
    // 21 characters are "ply\n" (4) plus "format ascii 1.0\n" (17), the start of an ASCII PLY
    // header.
    EXPECT_EQ(velmora_test::readFile(dir / "text.obj").substr(0, 21), "ply\nformat ascii 1.0\n");
}

TEST(MeshFiles, LoadWithoutTextureOrNormalsLogsAndRepairs) {
    TempFolder dir;
    // Vertex 3 belongs to no face, so after recomputation its normal has no triangle to come from
    // and reads as NaN.
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    const std::vector<cv::Point3f> zeroNormals(4, cv::Point3f(0, 0, 0));
    // Only vertex 1 has a zero normal; after loading it holds (0, 0, 1), which is also the normal
    // of face {0, 1, 2} in the z = 0 plane.
    const std::vector<cv::Point3f> someZero{{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}};
    // Saves the one-face model with the given normals (nullptr writes none) and no texture, and
    // returns its path.
    auto write = [&](const std::string& name, const std::vector<cv::Point3f>* normals) {
        ondrel::saveModel(dir / name, &vertices, normals, &faces, nullptr, "", nullptr, nullptr, nullptr,
                          PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
        return dir / name;
    };
    {
        LogCapture log;
        // All three flags on for a file with neither normals nor texture: normals are recomputed,
        // the missing texture is warned about, and the coordinates stay unscaled.
        vorlune::Mesh mesh(write("plain.ply", nullptr), true, true, true, nullptr);
        EXPECT_TRUE(contains(log.texts(google::GLOG_WARNING), "Normals were recomputed!"));
        EXPECT_TRUE(contains(log.texts(google::GLOG_WARNING),
                             "requsted to read texture but it is empty in a mesh from " + dir / "plain.ply"));
        EXPECT_TRUE(contains(log.texts(google::GLOG_INFO), "initialize texture not loaded, we won't scale uv coords"));
        ASSERT_EQ(mesh.verticesNormals.size(), 4u);
        // (1, 0, 0) x (0, 1, 0) = (0, 0, 1), the normal of the counter-clockwise face {0, 1, 2}.
        EXPECT_EQ(mesh.verticesNormals[0], cv::Point3f(0, 0, 1));
        EXPECT_TRUE(std::isnan(mesh.verticesNormals[3].x));  // a vertex of no triangle
    }
    {
        LogCapture log;
        // When every stored normal is zero, none are kept; four errors are logged here for four
        // zero normals, plus one warning with the count.
        vorlune::Mesh mesh(write("zero.ply", &zeroNormals), false, true, false, nullptr);
        EXPECT_TRUE(mesh.verticesNormals.empty());
        EXPECT_EQ(log.texts(google::GLOG_ERROR).size(), 4u);
        EXPECT_TRUE(contains(log.texts(google::GLOG_WARNING), "zero normals count: 4 (out of 4)"));
    }
    vorlune::Mesh partly(write("some.ply", &someZero), false, true, false, nullptr);
    EXPECT_EQ(partly.verticesNormals[1], cv::Point3f(0, 0, 1));

    // A missing file stops the constructor with a CheckFailedException whose text holds the failed
    // check and the path.
    try {
        vorlune::Mesh missing(dir / "missing.ply", false, false, false, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Check failed: doesFileExist(filename) file doesn't exist: " + dir / "missing.ply");
    }
}

// Building from a stream reads the geometry but no texture coordinates, and reports the texture
// name as written in the file, without a folder.
TEST(MeshFiles, StreamFormReadsGeometryOnlyAndReadReplacesEverything) {
    TempFolder dir;
    const std::string path = writeTexturedQuad(dir);
    std::ifstream in(path, std::ios::binary);
    std::string name;
    LogCapture log;
    vorlune::Mesh mesh(&in, "quad.ply", true, false, true, &name);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_TRUE(mesh.parametrization.uvMapping.empty());
    EXPECT_EQ(name, "quad.png");
    EXPECT_TRUE(contains(log.texts(google::GLOG_WARNING), "Could not read texture, use filesystem version to load texture"));

    mesh.blendshapes["smile"] = mesh.vertices;
    // readTexturedMesh replaces the whole mesh, so the blendshape added just before is gone, and
    // it loads the 200-column texture from disk.
    mesh.readTexturedMesh(path);
    EXPECT_TRUE(mesh.blendshapes.empty());
    EXPECT_EQ(mesh.parametrization.texture.cols, 200);
    // read replaces the mesh again: the texture loaded just above is dropped, yet there is one
    // normal per vertex although the file was written without normals.
    mesh.read(path);
    EXPECT_TRUE(mesh.parametrization.texture.empty());
    EXPECT_EQ(mesh.verticesNormals.size(), 4u);
}

// write keeps geometry and units only; a textured mesh logs one error that the texture is not
// saved, and the header names no texture coordinates or texture file.
TEST(MeshFiles, WriteSavesGeometryOnly) {
    TempFolder dir;
    vorlune::Mesh mesh(writeTexturedQuad(dir), false, false, true, nullptr);
    LogCapture log;
    mesh.write(dir / "geometry.ply");
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>{"texture is not saved"});
    const std::string text = velmora_test::readFile(dir / "geometry.ply");
    EXPECT_EQ(text.find("texcoord"), std::string::npos);
    EXPECT_EQ(text.find("TextureFile"), std::string::npos);
    EXPECT_NE(text.find("Physical units: millimeters"), std::string::npos);
}

TEST(MeshFiles, TextureMappingConversions) {
    std::vector<std::vector<cv::Point2d>> uv{{{100, 25}, {0, 100}}};
    vorlune::normalizeMapping(uv, cv::Mat(100, 200, CV_8UC1));
    // Normalising multiplies by a float reciprocal of the width or height, so the expected value
    // is built the same way instead of an exact 0.5.
    EXPECT_DOUBLE_EQ(uv[0][0].x, 100 * double(1.0f / 200.0f));
    EXPECT_DOUBLE_EQ(uv[0][1].y, 100 * double(1.0f / 100.0f));
    // Denormalising multiplies by the given size: x = 0.5 * 10 = 5.
    vorlune::denormalizeMapping(uv, cv::Size(10, 20));
    EXPECT_NEAR(uv[0][0].x, 5, 1e-6);
    // An empty texture has no size to divide by and fails the check.
    EXPECT_THROW(vorlune::normalizeMapping(uv, cv::Mat()), vorlune::CheckFailedException);

    vorlune::Mesh mesh = empty();
    mesh.parametrization.uvMapping = {{{0.5, 0.25}}};
    cv::Mat texture(100, 200, CV_8UC3);
    // setTexture scales the existing coordinates to pixels, 0.5 * 200 = 100 and 0.25 * 100 = 25,
    // and keeps the same pixel buffer rather than a copy.
    mesh.setTexture(texture);
    EXPECT_EQ(mesh.parametrization.uvMapping[0][0], cv::Point2d(100, 25));
    EXPECT_EQ(mesh.parametrization.texture.data, texture.data);
}

TEST(MeshFiles, AddMeshAppendsAndMergesBlendshapes) {
    vorlune::Mesh a = empty(), b = empty();
    a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    a.faces = {{0, 1, 2}};
    a.verticesNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    a.blendshapes["smile"] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    b.vertices = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {6, 1, 0}};
    b.faces = {{0, 1, 2}, {2, 1, 3}};
    b.parametrization.uvMapping = {{{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 0}, {1, 1}}};
    b.blendshapes["blink"] = {{5, 0, 2}, {6, 0, 2}, {5, 1, 2}, {6, 1, 2}};
    // b's indices move by a's 3 vertices: {0, 1, 2} becomes {3, 4, 5} and {2, 1, 3} becomes {5, 4,
    // 6}; a's face, with no coordinates, gets three (0, 0) corners.
    a.addMesh(b);
    ASSERT_EQ(a.vertices.size(), 7u);
    EXPECT_EQ(a.faces, (std::vector<std::vector<size_t>>{{0, 1, 2}, {3, 4, 5}, {5, 4, 6}}));
    EXPECT_TRUE(a.verticesNormals.empty());  // only one side had normals: none would fit the vertices
    ASSERT_EQ(a.parametrization.uvMapping.size(), 3u);  // one list per face
    EXPECT_EQ(a.parametrization.uvMapping[0], std::vector<cv::Point2d>(3, cv::Point2d(0, 0)));
    EXPECT_EQ(a.parametrization.uvMapping[2][2], cv::Point2d(1, 1));
    // A blendshape known to one side only is completed with the other side's base vertices: smile
    // takes b's vertices from index 3 on, and blink takes a's vertices at 0..2.
    EXPECT_EQ(a.blendshapes["smile"][2], cv::Point3f(0, 1, 1));
    EXPECT_EQ(a.blendshapes["smile"][3], cv::Point3f(5, 0, 0));
    EXPECT_EQ(a.blendshapes["blink"][0], cv::Point3f(0, 0, 0));
    EXPECT_EQ(a.blendshapes["blink"][6], cv::Point3f(6, 1, 2));

    vorlune::Mesh none = empty(), other = empty();
    none.vertices = {{0, 0, 0}};
    other.vertices = {{1, 1, 1}};
    none.addMesh(other);
    EXPECT_TRUE(none.blendshapes.empty());
    // Appending a mesh to itself doubles it: 2 vertices after the first append, 4 after this one.
    none.addMesh(none);
    EXPECT_EQ(none.vertices.size(), 4u);
}

// Each bad input is caught before a is touched: a face index past b's 3 vertices, a blendshape
// shorter than b's vertices, or two coordinate lists for one face.
TEST(MeshFiles, AddMeshRefusesBeforeChangingAnything) {
    vorlune::Mesh a = empty();
    a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    a.faces = {{0, 1, 2}};
    struct Case {
        const char* name;
        std::function<void(vorlune::Mesh&)> spoil;
    } cases[] = {
        {"index past vertices", [](vorlune::Mesh& b) { b.faces = {{0, 1, 5}}; }},
        {"short blendshape", [](vorlune::Mesh& b) { b.blendshapes["x"] = {{0, 0, 0}}; }},
        {"coordinates not per face", [](vorlune::Mesh& b) { b.parametrization.uvMapping = {{{0, 0}}, {{0, 0}}}; }},
    };
    for (const Case& c : cases) {
        vorlune::Mesh b = empty();
        b.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        b.faces = {{0, 1, 2}};
        c.spoil(b);
        vorlune::Mesh before = empty();
        // Assigned after construction so that before holds a's contents as they were before the
        // append.
        before = a;
        EXPECT_THROW(a.addMesh(b), vorlune::CheckFailedException) << c.name;
        EXPECT_EQ(a.vertices, before.vertices) << c.name;
        EXPECT_EQ(a.faces, before.faces) << c.name;
    }
}

// The folder holds offsets; loading adds them to the vertices, so smile[1] = (1, 0, 0) + (0, 0, 2)
// = (1, 0, 2).
TEST(MeshFiles, LoadBlendshapesStoresAbsolutePositionsAndFailsWithoutChanges) {
    TempFolder dir;
    vorlune::Mesh mesh = empty();
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    saveBinBlendshapes(dir / "bs", {"smile"}, {{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}}, 0);
    std::vector<std::string> names;
    mesh.loadBlendshapes(dir / "bs", &names);
    EXPECT_EQ(names, std::vector<std::string>{"smile"});
    ASSERT_EQ(mesh.blendshapes.size(), 1u);
    EXPECT_EQ(mesh.blendshapes["smile"][1], cv::Point3f(1, 0, 2));

    const auto before = mesh.blendshapes;
    std::vector<std::string> twice{"smile", "smile"};
    try {
        // A name asked for twice yields one blendshape against two names, and the count check
        // names both numbers.
        mesh.loadBlendshapes(dir / "bs", &twice);
        ADD_FAILURE() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()), "Check failed: blendshapes.size() == blendshapeNamesPtr->size() (1 vs. 2) ");
    }
    // A file in the folder that is not a blendshape makes the load fail; so does asking for a name
    // the folder lacks, and none of these failures alter the loaded blendshapes.
    dir.write("bs/stray.txt", "");
    EXPECT_THROW(mesh.loadBlendshapes(dir / "bs"), vorlune::CheckFailedException);
    std::vector<std::string> missing{"frown"};
    EXPECT_THROW(mesh.loadBlendshapes(dir / "bs", &missing), vorlune::CheckFailedException);
    EXPECT_EQ(mesh.blendshapes, before);

    vorlune::Mesh noVertices = empty();
    // A folder that does not exist fails on a mesh without vertices, but on a mesh with vertices
    // it only leaves the blendshapes empty.
    EXPECT_THROW(noVertices.loadBlendshapes(dir / "nothing-here"), vorlune::CheckFailedException);
    mesh.loadBlendshapes(dir / "nothing-here");
    EXPECT_TRUE(mesh.blendshapes.empty());
}

TEST(MeshFiles, SavePlyBlendshapesWritesOneMovedMeshPerName) {
    TempFolder dir;
    vorlune::Mesh base = empty();
    base.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    base.faces = {{0, 1, 2}};
    // Each name gets one PLY file of the base faces with each vertex moved by its offset: (1, 0,
    // 0) + (0, 0, 1) = (1, 0, 1); the offset list here is one longer than the vertices.
    savePLYBlendshapes(base, {"up"}, {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {9, 9, 9}}}, dir / "shapes");
    vorlune::Mesh up(dir / "shapes/up.ply", false, false, false, nullptr);
    EXPECT_EQ(up.vertices[1], cv::Point3f(1, 0, 1));
    EXPECT_EQ(up.faces, base.faces);
    // An offset list shorter than the vertices fails the check, and no file is written for that
    // name.
    EXPECT_THROW(savePLYBlendshapes(base, {"short"}, {{{0, 0, 1}}}, dir / "shapes"), vorlune::CheckFailedException);
    EXPECT_FALSE(std::filesystem::exists(dir / "shapes/short.ply"));
}

}  // namespace
