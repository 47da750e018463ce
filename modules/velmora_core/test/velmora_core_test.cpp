/*
 * Tests the C interface of the mesh library: creating mesh handles from files or from a pixel
 * buffer, saving them by extension, releasing them, and reading the last-error message. Each test
 * writes its inputs into a fresh temporary folder, mostly through the Square fixture, then reads
 * them back through the handle functions. Failure paths are checked by status and by the exact
 * last-error text, which is produced by message(code). Calls that might crash run in child
 * processes, so a crash fails one expectation instead of ending the whole run. A final test loads
 * the built shared library with dlopen to check that the functions are exported.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "velmora_core.h"

#include "ondrel/core/mesh.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/utils/lastError.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// Checks only that stat succeeds, so a directory also counts as existing.
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Reads the whole file in binary mode. A missing file yields an empty string rather than an error,
// so a later find simply fails to match.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The exact last-error text the library is expected to hold for a given status code. For example,
// code -2 gives "...Error code: -2".
std::string message(int code) { return "Error occurred in native library. Error code: " + std::to_string(code); }

// A square of two triangles with texture coordinates, saved by extension.
struct Square {
    std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Faces faces{{0, 1, 2}, {0, 2, 3}};
    UvMapping uv{{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};

    // The file format is chosen from the extension of path. Returning path lets callers save and
    // use the name in one expression.
    std::string save(const std::string& path) const {
        ondrel::saveModel(path, &vertices, nullptr, &faces, &uv, "", nullptr, nullptr, nullptr, PhysicalUnits(1), false,
                          nullptr, nullptr, nullptr, nullptr);
        return path;
    }
};

// Both PLY and OBJ inputs are covered, each with a null and an empty texture path, giving four
// handles in total. Both texture cases must load the mesh and leave the texture empty.
TEST(CapiMesh, CreatesFromAMeshFileWithNullOrEmptyTexturePath) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const Square square;
    for (const std::string& path : {square.save(dir + "/s.ply"), square.save(dir + "/s.obj")}) {
        for (const char* texturePath : {static_cast<const char*>(nullptr), ""}) {
            SCOPED_TRACE(path + (texturePath ? " empty texture path" : " null texture path"));
            vorlune_Mesh* mesh = createMeshObject(path.c_str(), "", texturePath);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->vertices, square.vertices);
            EXPECT_EQ(mesh->faces, square.faces);
            ASSERT_EQ(mesh->parametrization.uvMapping.size(), square.uv.size());
            for (size_t f = 0; f < square.uv.size(); ++f)
                for (size_t k = 0; k < 3; ++k) {
                    // Coordinates are compared with a tolerance because they pass through a text
                    // or float file format.
                    EXPECT_NEAR(mesh->parametrization.uvMapping[f][k].x, square.uv[f][k].x, 1e-6);
                    EXPECT_NEAR(mesh->parametrization.uvMapping[f][k].y, square.uv[f][k].y, 1e-6);
                }
            EXPECT_TRUE(mesh->parametrization.texture.empty());
            EXPECT_TRUE(mesh->verticesNormals.empty());
            // A release status of 0 is part of the contract, not just cleanup.
            EXPECT_EQ(releaseMeshObject(mesh), 0);
        }
    }
}

// The second path overrides topology. Vertices come from shape.ply, while the single reversed quad
// and its four UVs come from uv.obj, and the image comes from the texture path.
TEST(CapiMesh, SecondFileSuppliesFacesAndTextureCoordinatesAndTexturePathTheImage) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const Square square;
    square.save(dir + "/shape.ply");
    Square other;
    other.vertices = {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {5, 6, 5}};
    other.faces = {{3, 2, 1, 0}};
    other.uv = {{{0.5, 0.5}, {0.25, 0.5}, {0.25, 0.25}, {0.5, 0.25}}};
    other.save(dir + "/uv.obj");
    // The image has 3 rows and 5 columns, so its cv::Size is (5, 3). This checks that width and
    // height are not swapped.
    const cv::Mat image(3, 5, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::imwrite(dir + "/t.png", image);

    vorlune_Mesh* mesh = createMeshObject((dir + "/shape.ply").c_str(), (dir + "/uv.obj").c_str(),
                                          (dir + "/t.png").c_str());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices, square.vertices);
    EXPECT_EQ(mesh->faces, other.faces);
    ASSERT_EQ(mesh->parametrization.uvMapping.size(), 1u);
    EXPECT_NEAR(mesh->parametrization.uvMapping[0][1].x, 0.25, 1e-9);
    ASSERT_EQ(mesh->parametrization.texture.size(), image.size());
    // An infinity-norm distance of 0 means every channel of every pixel matches, so the PNG round
    // trip is lossless.
    EXPECT_EQ(cv::norm(mesh->parametrization.texture, image, cv::NORM_INF), 0);
    releaseMeshObject(mesh);
}

TEST(CapiMesh, MeshFilesThatGiveNoVerticesAreRefusedAndAnEmptyPathGivesAnEmptyMesh) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    std::ofstream(dir + "/empty.obj") << "# nothing\n";
    // A missing file, an unsupported extension, a directory and an OBJ with no vertex lines all
    // take the same path: a null handle and code -2, even though the texture file is also missing.
    for (const std::string& path : {dir + "/missing.ply", dir + "/missing.obj", dir + "/mesh.xyz", dir, dir + "/empty.obj"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(createMeshObject(path.c_str(), "", (dir + "/missing.png").c_str()), nullptr);
        EXPECT_EQ(getLibraryError(), message(-2));
    }
    // A null mesh path is refused with -1, as the death tests confirm. Running it first fixes the
    // last-error text, so the next line can prove that an empty path leaves it untouched.
    createMeshObject(nullptr, "", nullptr);  // a known message to compare against
    const std::string before = getLibraryError();
    vorlune_Mesh* mesh = createMeshObject("", "", nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(mesh->faces.empty());
    EXPECT_EQ(getLibraryError(), before);
    releaseMeshObject(mesh);
    // Releasing null is allowed and reports success.
    EXPECT_EQ(releaseMeshObject(nullptr), 0);
}

TEST(CapiMesh, PixelBufferBecomesABgraTextureWithRowsFlipped) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const std::string path = Square().save(dir + "/s.ply");
    // The buffer holds two pixels in one row, four bytes per pixel.
    const unsigned char wide[] = {10, 20, 30, 40, 50, 60, 70, 80};
    vorlune_Mesh* mesh = createMeshObjectWithTexture(path.c_str(), "", wide, 2, 1);
    ASSERT_NE(mesh, nullptr);
    const cv::Mat& texture = mesh->parametrization.texture;
    ASSERT_EQ(texture.type(), CV_8UC4);
    ASSERT_EQ(texture.size(), cv::Size(2, 1));
    // The first three bytes are reversed and the fourth is kept. For example, 10,20,30,40 becomes
    // BGRA (30,20,10,40), which is RGBA input stored as BGRA.
    EXPECT_EQ(texture.at<cv::Vec4b>(0, 0), cv::Vec4b(30, 20, 10, 40));
    EXPECT_EQ(texture.at<cv::Vec4b>(0, 1), cv::Vec4b(70, 60, 50, 80));
    EXPECT_EQ(mesh->faces.size(), 2u);
    releaseMeshObject(mesh);

    // The buffer is 1 pixel wide and 2 rows tall. Because rows are flipped, row 0 of the texture
    // comes from row Q.
    std::vector<unsigned char> tall = {1, 2, 3, 4, 5, 6, 7, 8};  // row P, then row Q
    mesh = createMeshObjectWithTexture(path.c_str(), "", tall.data(), 1, 2);
    ASSERT_NE(mesh, nullptr);
    tall.assign(tall.size(), 0);  // the library must hold its own copy
    // Row Q is 5,6,7,8, which becomes (7,6,5,8) after the channel swap. This works only if the
    // library copied the buffer before it was zeroed.
    EXPECT_EQ(mesh->parametrization.texture.at<cv::Vec4b>(0, 0), cv::Vec4b(7, 6, 5, 8));
    EXPECT_EQ(mesh->parametrization.texture.at<cv::Vec4b>(1, 0), cv::Vec4b(3, 2, 1, 4));
    releaseMeshObject(mesh);
}

TEST(CapiMesh, SavesByLowerCaseExtension) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    vorlune_Mesh* mesh = createMeshObjectWithTexture(Square().save(dir + "/s.ply").c_str(), "", pixels, 2, 2);
    ASSERT_NE(mesh, nullptr);

    EXPECT_EQ(saveMeshToObj(mesh, (dir + "/out.obj").c_str(), (dir + "/skin.png").c_str()), 0);
    // The face line uses the same 1-based index for the vertex and the texture coordinate.
    EXPECT_NE(readText(dir + "/out.obj").find("\nf 1/1 2/2 3/3\n"), std::string::npos);
    // The material file is named after the full OBJ name, and it points to the texture by bare
    // file name.
    EXPECT_NE(readText(dir + "/out.obj.mtl").find("map_Kd skin.png\n"), std::string::npos);
    EXPECT_EQ(cv::imread(dir + "/skin.png", cv::IMREAD_UNCHANGED).size(), cv::Size(2, 2));

    EXPECT_EQ(saveMeshToObj(mesh, (dir + "/out.ply").c_str(), (dir + "/skin2.png").c_str()), 0);
    // An rfind at position 0 that returns 0 means the file begins with a binary PLY header.
    EXPECT_EQ(readText(dir + "/out.ply").rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);

    // Extension matching is case-sensitive. Upper-case names and unknown formats get -2, no file,
    // and exactly one logged "Unknown data format!" error each.
    for (const char* unknown : {"/upper.OBJ", "/upper.PLY", "/points.xyz"}) {
        velmora_test::LogCapture log(google::GLOG_ERROR);
        EXPECT_EQ(saveMeshToObj(mesh, (dir + unknown).c_str(), ""), -2) << unknown;
        EXPECT_FALSE(exists(dir + unknown));
        EXPECT_EQ(log.count("Unknown data format!"), 1u) << unknown;
    }

    // A known extension either gets its file or a failure status, never a silent success.
    for (const char* extension : {".wrl", ".vrml", ".gltf", ".stl"}) {
        const std::string path = dir + "/out" + extension;
        const int status = saveMeshToObj(mesh, path.c_str(), "");
        // The acceptable outcomes are success with a file, or -2 or -3 with no file left behind.
        EXPECT_TRUE(status == 0 ? exists(path) : (status == -2 || status == -3) && !exists(path))
            << extension << " " << status;
    }
    releaseMeshObject(mesh);
}

TEST(CapiMesh, OpensAndSavesVrmlSmdAndStl) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const Square square;
    vorlune::BonesData bones;
    bones.links.resize(square.vertices.size());
    // The SMD writer is given one bone link entry per vertex.
    ondrel::saveModelToSMD(dir + "/s.smd", &square.vertices, nullptr, &square.faces, &square.uv, nullptr, &bones,
                           nullptr, false);
    // STL facets keep their own corners.
    const std::pair<std::string, size_t> files[] = {
        {square.save(dir + "/s.wrl"), 4}, {dir + "/s.smd", 4}, {square.save(dir + "/s.stl"), 6}};
    for (const auto& file : files) {
        vorlune_Mesh* mesh = createMeshObject(file.first.c_str(), "", nullptr);
        ASSERT_NE(mesh, nullptr) << file.first;
        EXPECT_EQ(mesh->faces.size(), 2u) << file.first;
        // Four vertices are shared by both triangles in VRML and SMD. STL gives 2 facets × 3
        // corners = 6.
        EXPECT_EQ(mesh->vertices.size(), file.second) << file.first;
        releaseMeshObject(mesh);
    }

    // The STL mesh has no texture coordinates: its VRML file has none either.
    vorlune_Mesh* bare = createMeshObject((dir + "/s.stl").c_str(), "", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(saveMeshToObj(bare, (dir + "/bare.wrl").c_str(), ""), 0);
    // No texCoord node is written when the handle has no UV mapping.
    EXPECT_EQ(readText(dir + "/bare.wrl").find("texCoord"), std::string::npos);
    releaseMeshObject(bare);

    // Quads cannot be STL facets: a failure status and no file.
    std::ofstream(dir + "/quad.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    vorlune_Mesh* quad = createMeshObject((dir + "/quad.obj").c_str(), "", nullptr);
    ASSERT_NE(quad, nullptr);
    // Only a nonzero status is required here, not a specific code.
    EXPECT_NE(saveMeshToObj(quad, (dir + "/quad.stl").c_str(), ""), 0);
    EXPECT_FALSE(exists(dir + "/quad.stl"));
    releaseMeshObject(quad);
}

// Runs check() in a child process: a crash or exit there fails the test instead of ending it.
void expectInChild(const char* label, const std::function<bool()>& check) {
    // The statement runs in a child process. std::_Exit skips destructors and stdio flushing, so
    // fflush(nullptr) pushes any buffered output out first. The empty regex accepts any stderr.
    EXPECT_EXIT(
        {
            const bool ok = check();
            std::fflush(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << label;
}

bool expectStatus(int status, int expected) {
    const std::string text = getLibraryError();
    // For a nonzero expected code, the last-error text must also match exactly. For 0, only the
    // status is compared.
    if (status == expected && (expected == 0 || text == message(expected))) return true;
    std::cerr << "status " << status << " (wanted " << expected << "), last error \"" << text << "\"\n";
    return false;
}

bool expectNullHandle(vorlune_Mesh* mesh, int expected) {
    if (mesh != nullptr) {
        std::cerr << "a handle where none was expected\n";
        return false;
    }
    // The expected code is passed as the status, so only the null check and the message are really
    // tested.
    return expectStatus(expected, expected);
}

TEST(CapiMeshDeathTest, HostileArgumentsAreRefusedWithStatusAndMessage) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const std::string ply = Square().save(dir + "/s.ply");
    const char* path = ply.c_str();
    const unsigned char pixel[4] = {1, 2, 3, 4};
    // A vertex line with only two coordinates.
    std::ofstream(dir + "/short.obj") << "v 1 2\n";
    std::ofstream(dir + "/bad-face.obj") << "v 0 0 0\nf 1 2 5\n";  // the square has four vertices
    const std::string shortObj = dir + "/short.obj", badFace = dir + "/bad-face.obj";

    expectInChild("null mesh path", [&] { return expectNullHandle(createMeshObject(nullptr, "", nullptr), -1); });
    expectInChild("null second path", [&] { return expectNullHandle(createMeshObject(path, nullptr, nullptr), -1); });
    expectInChild("malformed OBJ", [&] { return expectNullHandle(createMeshObject(shortObj.c_str(), "", nullptr), -2); });
    expectInChild("face index past the vertices", [&] {
        return expectNullHandle(createMeshObject(path, badFace.c_str(), nullptr), -2);
    });
    expectInChild("null pixels", [&] {
        return expectNullHandle(createMeshObjectWithTexture(path, "", nullptr, 1, 1), -1);
    });
    expectInChild("zero width", [&] { return expectNullHandle(createMeshObjectWithTexture(path, "", pixel, 0, 1), -1); });
    expectInChild("negative height", [&] {
        return expectNullHandle(createMeshObjectWithTexture(path, "", pixel, 1, -1), -1);
    });
    // 4 bytes × INT_MAX × INT_MAX does not fit in an int. The size check must refuse it before any
    // allocation or read.
    expectInChild("byte size overflow", [&] {
        return expectNullHandle(createMeshObjectWithTexture(path, "", pixel, INT_MAX, INT_MAX), -1);
    });
    expectInChild("pixels with a null mesh path", [&] {
        return expectNullHandle(createMeshObjectWithTexture(nullptr, "", pixel, 1, 1), -1);
    });
    expectInChild("save a null handle", [&] { return expectStatus(saveMeshToObj(nullptr, "x.obj", ""), -1); });
    expectInChild("save to a null path", [&] {
        // The handle is not released; the child exits right after.
        vorlune_Mesh* mesh = createMeshObject(path, "", nullptr);
        return expectStatus(saveMeshToObj(mesh, nullptr, ""), -1);
    });
    expectInChild("save with a null texture name", [&] {
        vorlune_Mesh* mesh = createMeshObject(path, "", nullptr);
        return expectStatus(saveMeshToObj(mesh, (dir + "/n.obj").c_str(), nullptr), -1);
    });
    expectInChild("save into a missing folder", [&] {
        vorlune_Mesh* mesh = createMeshObject(path, "", nullptr);
        return expectStatus(saveMeshToObj(mesh, (dir + "/none/x.obj").c_str(), ""), -2);
    });
    // Both OBJ and VRML saves refuse a texture name without an image extension with -3.
    for (const char* model : {"/t.obj", "/t.wrl"}) {
        expectInChild((std::string("save a texture under a name without image extension beside ") + model).c_str(),
                      [&] {
                          vorlune_Mesh* mesh = createMeshObjectWithTexture(path, "", pixel, 1, 1);
                          return expectStatus(
                              saveMeshToObj(mesh, (dir + model).c_str(), (dir + "/t.nothing").c_str()), -3);
                      });
    }
}

TEST(CapiMeshDeathTest, CorruptMeshFilesNeverEndTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    // Corrupt inputs are derived from valid files: halves, a header with no data, a header
    // claiming four billion vertices, 0xFF bytes, and OBJ text with control bytes.
    const std::string whole = readText(Square().save(dir + "/whole.ply"));
    const std::string wholeObj = readText(Square().save(dir + "/whole.obj"));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"half.ply", whole.substr(0, whole.size() / 2)},
        {"header-only.ply", whole.substr(0, whole.find("end_header\n") + 11)},
        {"huge-count.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
                           "property float y\nproperty float z\nend_header\n"},
        {"garbage.ply", std::string(64, '\xff')},
        {"half.obj", wholeObj.substr(0, wholeObj.size() / 2)},
        {"binary.obj", std::string("v \x01\x02 f 1/\xff/ 9\n\0\0\0", 17)},
    };
    for (const auto& file : files) {
        const std::string path = dir + "/" + file.first;
        std::ofstream(path, std::ios::binary) << file.second;
        expectInChild(file.first.c_str(), [&] {
            vorlune_Mesh* mesh = createMeshObject(path.c_str(), "", nullptr);
            // Refusal is acceptable only with a last-error text carrying a negative code. A
            // returned handle is released and also passes.
            if (mesh == nullptr) return getLibraryError().rfind("Error occurred in native library. Error code: -", 0) == 0;
            releaseMeshObject(mesh);
            return true;
        });
    }
}

#ifdef VELMORA_CORE_LIBRARY
// The shared library a host loads exports the C functions under their plain names, and a fresh
// copy of it starts with an empty last-error message.
TEST(CapiExports, SharedLibraryExportsTheCFunctionsAndTheLastErrorReader) {
    // RTLD_LOCAL with a fresh load gives this copy its own last-error state, separate from the one
    // linked into the test.
    void* library = dlopen(VELMORA_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"createMeshObject", "createMeshObjectWithTexture", "releaseMeshObject", "saveMeshToObj"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    using GetError = std::string (*)();
    using Create = vorlune_Mesh* (*)(const char*, const char*, const char*);
    // Unlike the four C functions, the error reader is found under a mangled C++ symbol. Calling
    // it through GetError depends on that signature matching exactly.
    const auto getError = reinterpret_cast<GetError>(dlsym(library, "_Z15getLibraryErrorB5cxx11v"));
    const auto create = reinterpret_cast<Create>(dlsym(library, "createMeshObject"));
    ASSERT_NE(getError, nullptr);
    ASSERT_NE(create, nullptr);
    // A freshly loaded copy starts with an empty message, and a refused call then sets the -1
    // text.
    EXPECT_EQ(getError(), "");
    EXPECT_EQ(create(nullptr, "", nullptr), nullptr);
    EXPECT_EQ(getError(), message(-1));
    dlclose(library);
}
#endif

}  // namespace
