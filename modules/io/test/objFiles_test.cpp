/*
 * Tests the OBJ model writer and reader end to end through real files in temporary folders. Each
 * test makes its own folder with freshFolder and then does one of two things. It either writes a
 * model with saveModelToOBJ, directly or through writeObj, or it writes OBJ and MTL text by hand
 * with writeText. It then reads the result back with loadModelFromOBJ through readObj, or compares
 * the written bytes with readText. Writer tests pin exact file text, refusal of inconsistent input
 * before any file appears, flat-array input and encryption. Reader tests pin accepted statements,
 * number parsing, white space, material and texture lookup, path confinement and error handling.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ondrel/encryption/encryption.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/objFiles.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// Gives each test a new, empty folder, so fixed file names such as m.obj never meet a file left by
// another test or case.
std::string freshFolder() {
    std::string pattern = ::testing::TempDir() + "objXXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed; on failure the test stops with an exception rather than writing into a missing
    // folder.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" and tabs byte for byte, which the carriage-return and white-space
    // tests rely on.
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes, so written text can be compared exactly, including the missing
// final newline after "# End of File".
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for any kind of entry that stat can see, so it also catches a FIFO or folder where no file
// should be.
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Holds every output of loadModelFromOBJ. textureName and units start at values that a test can
// check to see whether the reader ever wrote them.
struct ObjContent {
    std::vector<cv::Point3f> vertices;
    std::vector<cv::Point3f> normals;
    Faces faces;
    UvMapping uv;
    cv::Mat texture;
    std::string textureName = "untouched";
    // LeavesOutputsAloneForFilesItCannotOpen expects this value to survive a read that fails to
    // open the file.
    PhysicalUnits units = PhysicalUnits(4);
};

// Asks the reader for every output at once, so each test sees vertices, normals, faces, uv,
// texture, its name and units together.
ObjContent readObj(const std::string& path) {
    ObjContent c;
    ondrel::loadModelFromOBJ(path, &c.vertices, &c.normals, &c.faces, &c.uv, &c.texture, &c.textureName, &c.units);
    return c;
}

// Writes with no normals, no comments, units PhysicalUnits(1), no encryption and no colours or
// weights. textureNames comes before materials in saveModelToOBJ's argument list, the reverse of
// this helper's order.
void writeObj(const std::string& path, const std::vector<cv::Point3f>* vertices, const Faces* faces,
              const UvMapping* uv, const std::string& textureName = "", const cv::Mat* texture = nullptr,
              const std::vector<int>* materials = nullptr, const std::vector<std::string>* textureNames = nullptr) {
    ondrel::saveModelToOBJ(path, vertices, nullptr, faces, uv, textureName, texture, nullptr, PhysicalUnits(1), false,
                           nullptr, nullptr, textureNames, materials);
}

// A quad and a triangle sharing an edge, with texture coordinates and a 3 x 2 texture.
struct SmallMesh {
    // The coordinates include 0.1f, which is not an exact decimal, as well as a tiny and a huge
    // value, so the round trip tests the printed precision and not just small integers.
    std::vector<cv::Point3f> vertices{{0.1f, 0, 0}, {1, 0, 0}, {1, 1, -2.5e-7f}, {0, 1, 1e9f}, {2, 0.5f, 0}};
    Faces faces{{0, 1, 2, 3}, {1, 4, 2}};
    UvMapping uv{{{0, 0}, {1, 0}, {1, 1}, {0.125, 0.3}}, {{0.5, 0.25}, {0.75, 0.5}, {1, 1}}};
    cv::Mat texture = (cv::Mat_<cv::Vec3b>(2, 3) << cv::Vec3b(1, 2, 3), cv::Vec3b(4, 5, 6), cv::Vec3b(7, 8, 9),
                       cv::Vec3b(10, 11, 12), cv::Vec3b(13, 14, 15), cv::Vec3b(16, 17, 18));
};

TEST(ObjRoundTrip, ReadsBackWhatWasWrittenWithTextureThroughTheMaterialFile) {
    const std::string dir = freshFolder();
    SmallMesh mesh;
    // Passing a texture and a full image path makes the writer save the image and reference it
    // from the material file.
    writeObj(dir + "/head.obj", &mesh.vertices, &mesh.faces, &mesh.uv, dir + "/skin.png", &mesh.texture);

    const ObjContent back = readObj(dir + "/head.obj");
    EXPECT_EQ(back.vertices, mesh.vertices);  // ten digits carry every float exactly
    EXPECT_EQ(back.faces, mesh.faces);
    ASSERT_EQ(back.uv.size(), mesh.uv.size());
    for (size_t f = 0; f < mesh.uv.size(); ++f) {
        ASSERT_EQ(back.uv[f].size(), mesh.uv[f].size());
        for (size_t k = 0; k < mesh.uv[f].size(); ++k) {
            EXPECT_NEAR(back.uv[f][k].x, mesh.uv[f][k].x, 1e-7);
            EXPECT_NEAR(back.uv[f][k].y, mesh.uv[f][k].y, 1e-7);
        }
    }
    EXPECT_EQ(back.units, PhysicalUnits(1));
    EXPECT_EQ(back.textureName, dir + "//skin.png");
    ASSERT_EQ(back.texture.size(), mesh.texture.size());
    // An infinity-norm of zero means every byte of every pixel came back unchanged.
    EXPECT_EQ(cv::norm(back.texture, mesh.texture, cv::NORM_INF), 0);
}

TEST(ObjWriter, WritesTheExactTextOfObjAndMtl) {
    const std::string dir = freshFolder();
    // 0.1f and 1e-12f fix the ten-significant-digit output: 0.1f prints as 0.1000000015 and 1e-12f
    // as 9.99999996e-13, while whole numbers print bare.
    const std::vector<cv::Point3f> vertices{{0.1f, -2, 1e-12f}, {3, 4, 5}, {6, 7, 8}};
    // Four triangles give 4 x 3 = 12 texture points, one "vt" per corner in face order. So face 1
    // {2, 1, 0} is written as "f 3/4 2/5 1/6": 1-based vertex numbers and texture numbers that
    // keep counting.
    const Faces faces{{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}};
    const UvMapping uv{{{0, 0}, {1, 0}, {0.5, 0.25}}, {{0, 0}, {0, 0}, {0, 0}}, {{1, 1}, {1, 1}, {1, 1}},
                       {{0, 0.5}, {0, 0.5}, {0, 0.5}}};
    // Material 0 is used twice, material 1 once and -1 once. The -1 comes out as "usemtl
    // material_unknown", whose material block has no map_Kd.
    const std::vector<int> materials{0, 0, 1, -1};
    // Only the base name goes into the material file: "a/left.png" is written as "map_Kd
    // left.png".
    const std::vector<std::string> textureNames{"a/left.png", "right.png"};
    const std::vector<std::string> comments{"scan 7"};
    ondrel::saveModelToOBJ(dir + "/m.obj", &vertices, nullptr, &faces, &uv, "", nullptr, &comments,
                           PhysicalUnits(2), false, nullptr, nullptr, &textureNames, &materials);
    // The texture v is flipped on output. For example, uv (0.5, 0.25) becomes "vt 0.5 0.75" and
    // (0, 0) becomes "vt 0 1". A "usemtl" line appears only where the material changes from the
    // previous face.
    EXPECT_EQ(readText(dir + "/m.obj"),
              "# Created by Vorlune\n# Physical units: millimeters\n# scan 7\n# Vertices: 3\n# Faces: 4\n"
              "# Texture points: 12\nmtllib ./m.obj.mtl\n"
              "v 0.1000000015 -2 9.99999996e-13\nv 3 4 5\nv 6 7 8\n"
              "usemtl material_0\nvt 0 1\nvt 1 1\nvt 0.5 0.75\nf 1/1 2/2 3/3\n"
              "vt 0 1\nvt 0 1\nvt 0 1\nf 3/4 2/5 1/6\n"
              "usemtl material_1\nvt 1 0\nvt 1 0\nvt 1 0\nf 1/7 3/8 2/9\n"
              "usemtl material_unknown\nvt 0 0.5\nvt 0 0.5\nvt 0 0.5\nf 2/10 3/11 1/12\n"
              "# End of File");
    // Every material gets the same fixed lighting block; only its name and any map_Kd line differ.
    const std::string block = "Ka 1.000000 0.000000 0.000000\nKd 1.000000 1.000000 1.000000\n"
                              "Ks 0.000000 0.000000 0.000000\nTr 0.000000\nillum 0\nNs 0.000000\n";
    EXPECT_EQ(readText(dir + "/m.obj.mtl"), "# Created by Vorlune\n\nnewmtl material_0\n" + block +
                                                "map_Kd left.png\n\nnewmtl material_1\n" + block +
                                                "map_Kd right.png\n\nnewmtl material_unknown\n" + block);
}

// Without faces there is no "# Faces" line and no "vt". An empty texture writes neither a material
// file nor an image, although the mtllib line is still written.
TEST(ObjWriter, WithoutUvOrFacesWritesNoTextureCoordinatesAndNoMaterialFile) {
    const std::string dir = freshFolder();
    const std::vector<cv::Point3f> vertices{{1, 2, 3}};
    const std::vector<cv::Point3f> normals{{0, 0, 1}};
    const UvMapping none;
    const cv::Mat emptyTexture;
    ondrel::saveModelToOBJ(dir + "/p.obj", &vertices, &normals, nullptr, &none, dir + "/t.png", &emptyTexture,
                           nullptr, PhysicalUnits(0), false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(readText(dir + "/p.obj"),
              "# Created by Vorlune\n# Physical units: unknown\n# Vertices: 1\nmtllib ./p.obj.mtl\n"
              "v 1 2 3\nvn 0 0 1\n# End of File");
    EXPECT_FALSE(exists(dir + "/p.obj.mtl"));
    EXPECT_FALSE(exists(dir + "/t.png"));

    // A single degenerate face is enough to make the writer emit a material and a face line.
    const Faces faces{{0, 0, 0}};
    writeObj(dir + "/q.obj", &vertices, &faces, &none, "", &emptyTexture);  // a mesh without uv hands over []
    EXPECT_EQ(readText(dir + "/q.obj").find("vt"), std::string::npos);
    // Without uv the face line holds bare vertex numbers, here "f 1 1 1" for vertex 0 three times.
    EXPECT_NE(readText(dir + "/q.obj").find("usemtl material_0\nf 1 1 1\n"), std::string::npos);
}

// The image library raises for images PNG has no encoder for; the model is written all the same.
TEST(ObjWriter, SkipsATextureImageTheImageLibraryCannotWrite) {
    const std::string dir = freshFolder();
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Faces faces{{0, 1, 2}};
    // A two-channel image is used to make the image library raise.
    const cv::Mat twoChannels(4, 4, CV_8UC2, cv::Scalar(7, 9));
    EXPECT_NO_THROW(writeObj(dir + "/m.obj", &vertices, &faces, nullptr, dir + "/t.png", &twoChannels));
    // The face line in the OBJ shows that the model was written even though the image was not.
    EXPECT_NE(readText(dir + "/m.obj").find("f 1 2 3"), std::string::npos);
    EXPECT_FALSE(exists(dir + "/t.png"));
}

// Each case must throw before creating either the OBJ file or its material file. Every case here
// is otherwise writable, so the refusal comes from the inconsistency alone.
TEST(ObjWriter, RefusesInconsistentInputBeforeWritingAnything) {
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Faces faces{{0, 1, 2}, {0, 2, 1}};
    // A uv entry for only one face while two faces are given.
    const UvMapping oneEntry{{{0, 0}, {1, 0}, {0, 1}}};
    // The second face has three corners but only one texture point.
    const UvMapping shortCorner{{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}}};
    const std::vector<int> oneMaterial{0};
    const std::vector<cv::Vec4b> colors(3);
    const std::vector<float> weights(3);
    const cv::Mat texture(2, 2, CV_8UC3, cv::Scalar::all(9));
    // A label for SCOPED_TRACE and a callback that performs one refused save into a given path.
    struct Case {
        const char* label;
        std::function<void(const std::string&)> save;
    };
    const Case cases[] = {
        {"colours", [&](const std::string& p) {
             ondrel::saveModelToOBJ(p, &vertices, nullptr, &faces, nullptr, "", nullptr, nullptr, PhysicalUnits(1),
                                    false, &colors, nullptr, nullptr, nullptr);
         }},
        {"weights", [&](const std::string& p) {
             ondrel::saveModelToOBJ(p, &vertices, nullptr, &faces, nullptr, "", nullptr, nullptr, PhysicalUnits(1),
                                    false, nullptr, &weights, nullptr, nullptr);
         }},
        {"normals without vertices", [&](const std::string& p) {
             ondrel::saveModelToOBJ(p, nullptr, &vertices, &faces, nullptr, "", nullptr, nullptr, PhysicalUnits(1),
                                    false, nullptr, nullptr, nullptr, nullptr);
         }},
        {"uv without faces", [&](const std::string& p) { writeObj(p, &vertices, nullptr, &oneEntry); }},
        {"uv for fewer faces", [&](const std::string& p) { writeObj(p, &vertices, &faces, &oneEntry); }},
        {"uv corner count", [&](const std::string& p) { writeObj(p, &vertices, &faces, &shortCorner); }},
        {"material count", [&](const std::string& p) {
             writeObj(p, &vertices, &faces, nullptr, "", nullptr, &oneMaterial);
         }},
        {"texture without image name", [&](const std::string& p) {
             // A texture is given with the name p + ".nothing".
             writeObj(p, &vertices, &faces, nullptr, p + ".nothing", &texture);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder per case, so no file left by an earlier case can hide a file written by
        // this one.
        const std::string dir = freshFolder();
        EXPECT_ANY_THROW(c.save(dir + "/x.obj"));
        EXPECT_FALSE(exists(dir + "/x.obj"));
        EXPECT_FALSE(exists(dir + "/x.obj.mtl"));
    }
}

// saveFloatModelToOBJ takes vertices as x, y, z triples and uv as u, v pairs, one pair per face
// corner in order. Its output must match the point-array writer byte for byte.
TEST(ObjWriter, FlatArraysGiveTheSameFileAsPointArrays) {
    const std::string dir = freshFolder();
    const std::vector<float> flatVertices{0, 0, 0, 1, 0, 0, 0, 1, 0.5f};
    const std::vector<float> flatUv{0, 0, 1, 0, 0.25f, 1};
    const Faces faces{{0, 1, 2}};
    // Both files are named m.obj, in different folders, so their "mtllib ./m.obj.mtl" lines agree
    // and the texts can be compared whole.
    const std::string other = freshFolder();
    ondrel::saveFloatModelToOBJ(dir + "/m.obj", &flatVertices, &faces, &flatUv, "", nullptr, nullptr,
                                PhysicalUnits(1), false);
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}};
    const UvMapping uv{{{0, 0}, {1, 0}, {0.25, 1}}};
    writeObj(other + "/m.obj", &vertices, &faces, &uv);
    EXPECT_EQ(readText(dir + "/m.obj"), readText(other + "/m.obj"));

    // Four values are not a whole number of triples.
    const std::vector<float> notTriples{0, 0, 0, 1};
    EXPECT_THROW(ondrel::saveFloatModelToOBJ(dir + "/bad.obj", &notTriples, nullptr, nullptr, "", nullptr, nullptr,
                                             PhysicalUnits(1), false),
                 std::runtime_error);
    // Three values cannot cover three corners, which need 3 x 2 = 6.
    const std::vector<float> shortUv{0, 0, 1};
    EXPECT_THROW(ondrel::saveFloatModelToOBJ(dir + "/bad.obj", &flatVertices, &faces, &shortUv, "", nullptr,
                                             nullptr, PhysicalUnits(1), false),
                 std::runtime_error);
    // Both refused saves target bad.obj, and neither may leave it behind.
    EXPECT_FALSE(exists(dir + "/bad.obj"));
}

// The OBJ file is written plain first, then overwritten with the encrypted save. Its decrypted
// bytes must equal a plain file of the same mesh except for the mtllib name.
TEST(ObjWriter, EncryptsTheObjFileAsAWholeAndLeavesTheMaterialFilePlain) {
    const std::string dir = freshFolder();
    const unsigned char key[32] = {1, 2, 3};
    const unsigned char iv[16] = {4, 5, 6};
    SmallMesh mesh;
    writeObj(dir + "/plain.obj", &mesh.vertices, &mesh.faces, &mesh.uv);
    ondrel::saveModelToOBJ(dir + "/secret.obj", &mesh.vertices, nullptr, &mesh.faces, &mesh.uv, "", nullptr, nullptr,
                           PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    vorlune::EncryptionKeyManager::getInstance()->setKey(key, iv);
    ondrel::saveModelToOBJ(dir + "/secret.obj", &mesh.vertices, nullptr, &mesh.faces, &mesh.uv, "", nullptr, nullptr,
                           PhysicalUnits(1), true, nullptr, nullptr, nullptr, nullptr);
    vorlune::EncryptionKeyManager::getInstance()->resetToDefault();
    const std::string cipher = readText(dir + "/secret.obj");
    std::string plain;
    // Decrypts the whole file in one call with the same key and iv, which shows the file was
    // encrypted as one piece.
    vorlune::decryptSymmetric(cipher.data(), int(cipher.size()), plain, key, iv);
    std::string expected = readText(dir + "/plain.obj");
    const std::string mtllib = "mtllib ./plain.obj.mtl";
    // The mtllib line names the OBJ file's own material file, so the only expected difference is
    // plain.obj versus secret.obj.
    expected.replace(expected.find(mtllib), mtllib.size(), "mtllib ./secret.obj.mtl");
    EXPECT_EQ(plain, expected);
    // The material file of the encrypted save must be byte-equal to the plain one, so it is not
    // encrypted.
    EXPECT_EQ(readText(dir + "/secret.obj.mtl"), readText(dir + "/plain.obj.mtl"));
}

// Lines a reader must understand, each against a minimal file.
TEST(ObjReader, ReadsTheStatementFormsItUnderstands) {
    const std::string vertices3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Each case gives a file's text and the faces and uv it must read back as; an empty uv means
    // no texture coordinates at all.
    struct Case {
        const char* label;
        std::string text;
        Faces faces;
        UvMapping uv;
    };
    // Worked cases. "vt 0.5 0.25" reads as (0.5, 0.75) because v is flipped. "vt 1 0 0" drops its
    // third number. "f 1//1" gives no uv. A bare "f" adds no face. A six-number "v" line is
    // accepted. A commented-out "f 9 9 9" and an "l" line are ignored.
    const Case cases[] = {
        {"flipped texture coordinate", vertices3 + "vt 0.5 0.25\nf 1/1 2/1 3/1\n", {{0, 1, 2}},
         {{{0.5, 0.75}, {0.5, 0.75}, {0.5, 0.75}}}},
        {"carriage returns", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 1 1\r\nf 1/1 2/1 3/1 \r\n", {{0, 1, 2}},
         {{{1, 0}, {1, 0}, {1, 0}}}},
        {"vertex texture normal", vertices3 + "vt 0 1\nvt 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/1/1\n", {{0, 1, 2}},
         {{{0, 0}, {1, 1}, {0, 0}}}},
        {"empty texture fields", vertices3 + "vn 0 0 1\nf 1//1 2//1 3//1\n", {{0, 1, 2}}, {}},
        {"quad without texture", vertices3 + "v 1 1 0\nf 4 3 2 1\n", {{3, 2, 1, 0}}, {}},
        {"runs of blanks separate once", vertices3 + "f  1  2\t3\n", {{0, 1, 2}}, {}},
        {"texture coordinate with w", vertices3 + "vt 1 0 0\nf 1/1 2/1 3/1\n", {{0, 1, 2}},
         {{{1, 1}, {1, 1}, {1, 1}}}},
        {"vertex colours ignored", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {{0, 1, 2}}, {}},
        {"other statements ignored", "o x\ng y\ns 1\n" + vertices3 + "usemtl m\n# f 9 9 9\nf 3 2 1\nl 1 2\n",
         {{2, 1, 0}}, {}},
        {"empty face line", vertices3 + "f\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = freshFolder();
        writeText(dir + "/a.obj", c.text);
        const ObjContent back = readObj(dir + "/a.obj");
        // Only the quad case adds a fourth "v" line; every other case has exactly three vertices.
        EXPECT_EQ(back.vertices.size(), c.text.find("v 1 1 0") != std::string::npos ? 4u : 3u);
        EXPECT_EQ(back.faces, c.faces);
        ASSERT_EQ(back.uv.size(), c.uv.size());
        // uv is compared exactly, point by point, and the stream output names the face and corner
        // that differ.
        for (size_t f = 0; f < c.uv.size(); ++f)
            for (size_t k = 0; k < c.uv[f].size(); ++k) EXPECT_EQ(back.uv[f][k], c.uv[f][k]) << f << " " << k;
    }
}

TEST(ObjReader, NumbersReadLikeTheCLibraryWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma-decimal locale, when installed
    const std::string dir = freshFolder();
    // strtod semantics: "+2" reads as 2, "0x10" as 16, "1.5e400" overflows to infinity, "nan" to
    // NaN, "1e-50" rounds to float zero, ".25" reads as 0.25, and "7x" stops at the letter and
    // reads as 7.
    writeText(dir + "/n.obj", "v 0.5 -1e3 +2\nv 0x10 1.5e400 nan\nv 1e-50 .25 7x\n");
    const ObjContent back = readObj(dir + "/n.obj");
    // setlocale returns null when the locale is not installed; only a locale that was actually set
    // is put back.
    if (previous) std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(back.vertices.size(), 3u);
    EXPECT_EQ(back.vertices[0], cv::Point3f(0.5f, -1000, 2));
    EXPECT_EQ(back.vertices[1].x, 16);
    EXPECT_TRUE(std::isinf(back.vertices[1].y));
    EXPECT_TRUE(std::isnan(back.vertices[1].z));
    EXPECT_EQ(back.vertices[2], cv::Point3f(0, 0.25f, 7));
}

// Plain decimals take a short road; at and past its limits (15 significant digits, 22 decimals)
// and in its odd forms every field must still give what strtod gives.
TEST(ObjReader, PlainDecimalsReadExactlyAsStrtodAtTheEdgesOfTheirForm) {
    // The fields probe the short path's limits: signed zeros, a missing integer or fraction part,
    // leading zeros, 15 versus 16 significant digits, 22 versus 23 decimals, the largest float and
    // values halfway between two floats.
    const char* fields[] = {"0.1",
                            "-0",
                            "-0.0",
                            "5.",
                            ".5",
                            "-.5",
                            "000000000000000000001.25",
                            "123456789012345",
                            "1234567890123456",
                            "0.000000000000000000000123456789012345",
                            "0.1234567890123456789012",
                            "0.12345678901234567890123",
                            "3.4028235677973366e38",
                            "340282356779733661637539395458142568447.9",
                            "-1.00000005960464477539062",
                            "1.000000059604644775390625",
                            "16777217",
                            "0.30000001192092896"};
    // One "v" line per field, with the field as x, so vertex i holds field i.
    std::string text;
    for (const char* field : fields) text += std::string("v ") + field + " 0 0\n";
    const std::string dir = freshFolder();
    writeText(dir + "/d.obj", text);
    const ObjContent back = readObj(dir + "/d.obj");
    ASSERT_EQ(back.vertices.size(), sizeof(fields) / sizeof(fields[0]));
    for (size_t i = 0; i < back.vertices.size(); ++i) {
        // The float is rounded from strtod's double, the same value the reader must give.
        const float expected = static_cast<float>(std::strtod(fields[i], nullptr));
        // A byte comparison tells -0 from 0, which == would take as equal, so "-0" must yield
        // negative zero.
        EXPECT_EQ(0, std::memcmp(&expected, &back.vertices[i].x, sizeof(float)))
            << fields[i] << ": " << back.vertices[i].x << " instead of " << expected;
    }
}

// OBJ and MTL separate tokens by white space: a file spaced with tabs reads as its space-separated
// twin, in every statement the reader reads.
TEST(ObjReader, TabsSeparateTokensAsSpacesDo) {
    // Both versions share the image and differ only in their separators, so any field that differs
    // was read differently.
    const std::string dir = freshFolder();
    cv::imwrite(dir + "/t.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    writeText(dir + "/spaces.mtl", "newmtl a\nmap_Kd t.png\n");
    writeText(dir + "/spaces.obj",
              "# Physical units: centimetres\nmtllib spaces.mtl\nv 0 0 0\nv 1.5 0 0\nv 0 1 -2\nvt 0.5 0.25\n"
              "vt 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/1/1\n");
    // Tabs also appear inside the material statements newmtl and map_Kd.
    writeText(dir + "/tabs.mtl", "newmtl\ta\nmap_Kd\tt.png\n");
    writeText(dir + "/tabs.obj",
              "#\tPhysical units:\tcentimetres\nmtllib\ttabs.mtl\nv\t0\t0\t0\nv\t1.5 0\t0\nv\t0 1\t-2\n"
              "vt\t0.5\t0.25\nvt 1\t0\nvn\t0\t0\t1\nf\t1/1/1\t2/2/1 \t3/1/1\n");
    const ObjContent spaces = readObj(dir + "/spaces.obj");
    const ObjContent tabs = readObj(dir + "/tabs.obj");
    ASSERT_EQ(spaces.vertices.size(), 3u);
    ASSERT_EQ(spaces.faces.size(), 1u);
    EXPECT_EQ(tabs.vertices, spaces.vertices);
    EXPECT_EQ(tabs.normals, spaces.normals);
    EXPECT_EQ(tabs.faces, spaces.faces);
    EXPECT_EQ(tabs.uv, spaces.uv);
    // "centimetres" in the units comment reads as PhysicalUnits(3).
    EXPECT_EQ(spaces.units, PhysicalUnits(3));
    EXPECT_EQ(tabs.units, spaces.units);
    // The texture is found through a material file whose statements use tabs, which shows that
    // map_Kd was parsed.
    EXPECT_EQ(tabs.textureName, dir + "//t.png");
    EXPECT_FALSE(tabs.texture.empty());
}

// A run of blanks, whatever its mix of spaces and tabs, separates two tokens once: each statement
// spaced by such runs (between its tokens, or before its first and after its last) reads as its
// single-spaced twin, the line-count pass that sizes the arrays included.
TEST(ObjReader, AnyRunOfBlanksSeparatesTokensOnce) {
    const std::vector<std::string> objLines{"# Physical units: centimetres",
                                            "mtllib m.mtl",
                                            "v 0 0 0",
                                            "v 1.5 0 0",
                                            "v 0 1 -2",
                                            "vt 0.5 0.25",
                                            "vt 1 0",
                                            "vn 0 0 1",
                                            "f 1/1/1 2/2/1 3/1/1",
                                            "f 3/1/1 2/2/1 1/1/1"};
    // The reader skips the map_Kd options "-s 1 1" and takes t.png as the image name.
    const std::vector<std::string> mtlLines{"newmtl a", "map_Kd -s 1 1 t.png"};
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    };
    // Replaces every space in a line with the given run, leaving all other characters alone.
    const auto everySpace = [](const char* run) {
        return [run](const std::string& line) {
            std::string out;
            for (char c : line) out += c == ' ' ? std::string(run) : std::string(1, c);
            return out;
        };
    };
    // A label and a function that respaces one line.
    struct Run {
        const char* label;
        std::function<std::string(const std::string&)> respace;
    };
    const Run runs[] = {
        {"tab then space", everySpace("\t ")},
        {"space then tab", everySpace(" \t")},
        {"tabs", everySpace("\t\t\t")},
        {"spaces", everySpace("   ")},
        {"mixed", everySpace(" \t \t")},
        {"leading and trailing",
         [](const std::string& line) {
             // Inserts a blank run after the statement keyword's space and appends one at the end,
             // giving leading and trailing blanks around the tokens.
             std::string out = line;
             return out.insert(out.find(' ') + 1, "\t \t") + " \t";
         }},
    };

    const std::string dir = freshFolder();
    cv::imwrite(dir + "/t.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    writeText(dir + "/m.mtl", joined(mtlLines));
    writeText(dir + "/twin.obj", joined(objLines));
    const ObjContent twin = readObj(dir + "/twin.obj");
    ASSERT_EQ(twin.vertices.size(), 3u);
    ASSERT_EQ(twin.normals.size(), 3u);
    ASSERT_EQ(twin.faces.size(), 2u);
    // The twin is read from single-spaced text and is the reference for every respaced variant.
    ASSERT_EQ(twin.uv.size(), 2u);
    ASSERT_EQ(twin.units, PhysicalUnits(3));
    ASSERT_EQ(twin.textureName, dir + "//t.png");

    for (const Run& run : runs) {
        // One statement respaced at a time, so a failure names the statement.
        for (size_t i = 0; i < objLines.size() + mtlLines.size(); ++i) {
            // Only line i is respaced: indices past the OBJ lines select a material-file line.
            std::vector<std::string> obj = objLines, mtl = mtlLines;
            std::string& line = i < obj.size() ? obj[i] : mtl[i - obj.size()];
            line = run.respace(line);
            SCOPED_TRACE(std::string(run.label) + ": " + line);
            const std::string folder = freshFolder();
            cv::imwrite(folder + "/t.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
            writeText(folder + "/m.mtl", joined(mtl));
            writeText(folder + "/a.obj", joined(obj));
            ObjContent back;
            // A throw is recorded as a failure and the loop moves on, so one bad statement does
            // not hide the rest.
            try {
                back = readObj(folder + "/a.obj");
            } catch (const std::runtime_error& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_EQ(back.vertices, twin.vertices);
            // Equal capacity shows that the counting pass, which sizes the arrays before filling
            // them, counted the respaced line as it counted the twin's.
            EXPECT_EQ(back.vertices.capacity(), twin.vertices.capacity());
            EXPECT_EQ(back.normals, twin.normals);
            EXPECT_EQ(back.faces, twin.faces);
            EXPECT_EQ(back.faces.capacity(), twin.faces.capacity());
            EXPECT_EQ(back.uv, twin.uv);
            EXPECT_EQ(back.units, twin.units);
            EXPECT_EQ(back.textureName, folder + "//t.png");
            EXPECT_FALSE(back.texture.empty());
        }
    }
}

// The first units line decides; a second one with other units is ignored.
TEST(ObjReader, UnitsComeFromTheFirstUnitsLineOrAreUnknown) {
    const std::string dir = freshFolder();
    writeText(dir + "/two.obj", "# Physical units: centimetres\n# Physical units: inches\n");
    // "centimetres" wins over the later "inches" line.
    EXPECT_EQ(readObj(dir + "/two.obj").units, PhysicalUnits(3));
    writeText(dir + "/none.obj", "v 1 2 3\n");
    // A file with no units line gives PhysicalUnits(0), which the writer prints as "unknown".
    EXPECT_EQ(readObj(dir + "/none.obj").units, PhysicalUnits(0));
}

// Without mtllib the reader looks for the model name plus ".mtl" beside the file; with mtllib it
// follows the named path.
TEST(ObjReader, FindsTheMaterialFileByNameOrBesideTheObjFile) {
    const std::string dir = freshFolder();
    const cv::Mat texture(4, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    cv::imwrite(dir + "/t.png", texture);
    writeText(dir + "/plain.obj", "v 0 0 0\n");
    writeText(dir + "/plain.obj.mtl", "newmtl a\nmap_Kd t.png\n");
    ObjContent back = readObj(dir + "/plain.obj");
    EXPECT_EQ(back.textureName, dir + "//t.png");
    // A four-channel PNG keeps its fourth channel when read.
    EXPECT_EQ(back.texture.type(), CV_8UC4);

    mkdir((dir + "/sub").c_str(), 0755);
    writeText(dir + "/named.obj", "mtllib sub/m.mtl\nv 0 0 0\n");
    // The material file is in sub/, yet the expected name is dir + "//t.png", so the map name is
    // joined to the model folder. The "\r" is stripped, and t.png, named first, is loaded;
    // other.png does not exist.
    writeText(dir + "/sub/m.mtl", "map_Kd -s 1 1 t.png\r\nmap_Kd other.png\n");
    back = readObj(dir + "/named.obj");
    EXPECT_EQ(back.textureName, dir + "//t.png");
    EXPECT_FALSE(back.texture.empty());

    // A material file without map_Kd leaves both the name and the image as they were.
    writeText(dir + "/nomap.obj", "mtllib ./nomap.mtl\n");
    writeText(dir + "/nomap.mtl", "newmtl a\nKd 1 1 1\n");
    back = readObj(dir + "/nomap.obj");
    EXPECT_EQ(back.textureName, "untouched");
    EXPECT_TRUE(back.texture.empty());
}

// Every case must still read its vertex while loading no texture and naming nothing outside the
// model folder.
TEST(ObjReader, DoesNotFollowNamesOutOfTheModelFolderOrToSpecialFiles) {
    const std::string root = freshFolder();
    const std::string dir = root + "/model";
    mkdir(dir.c_str(), 0755);
    cv::imwrite(root + "/outside.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(5)));
    writeText(root + "/outside.mtl", "map_Kd outside.png\n");
    writeText(dir + "/up.mtl", "map_Kd ../outside.png\n");
    writeText(dir + "/absolute.mtl", "map_Kd " + root + "/outside.png\n");
    // Opening a FIFO for reading blocks until a writer appears, so following either FIFO here
    // would hang the test.
    mkfifo((dir + "/pipe.png").c_str(), 0644);
    writeText(dir + "/pipe.mtl", "map_Kd pipe.png\n");
    mkfifo((dir + "/pipe.mtl.fifo").c_str(), 0644);
    // Cases: a parent-folder path, the same hidden behind "./", an absolute path, in-folder
    // material files whose map_Kd goes up or is absolute, a FIFO as the material file, and a
    // material file naming a FIFO image.
    const std::string cases[] = {
        "mtllib ../outside.mtl", "mtllib ./../outside.mtl", "mtllib " + root + "/outside.mtl",
        "mtllib up.mtl",         "mtllib absolute.mtl",     "mtllib pipe.mtl.fifo",
        "mtllib pipe.mtl",
    };
    for (const std::string& mtllib : cases) {
        SCOPED_TRACE(mtllib);
        writeText(dir + "/m.obj", mtllib + "\nv 0 0 0\n");
        const ObjContent back = readObj(dir + "/m.obj");
        // The rest of the file is still read when the material reference is not followed.
        EXPECT_EQ(back.vertices.size(), 1u);
        EXPECT_TRUE(back.texture.empty());
        EXPECT_EQ(back.textureName.find("outside"), std::string::npos);
    }
}

TEST(ObjReader, RefusesMalformedLinesAndIndicesOutsideWhatWasRead) {
    const std::string vertices3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Cases: too few numbers in "v", "vn" or "vt", too many in "vt", vertex numbers past the end,
    // zero or negative, a face before its vertices, texture numbers past the end or zero, a "vt"
    // after the face that uses it, corners mixing forms, a number too big to parse, and a line
    // over 1 MiB.
    const std::string cases[] = {
        "v 1 2\n",
        "v 1 \t 2\n",
        vertices3 + "vn 0 1\n",
        vertices3 + "vt 0.5\n",
        vertices3 + "vt 0.5 0.5 0 1\n",
        vertices3 + "f 1 2 4\n",
        vertices3 + "f 0 1 2\n",
        vertices3 + "f -1 -2 -3\n",
        "f 1 2 3\n" + vertices3,
        vertices3 + "vt 0 0\nf 1/2 2/1 3/1\n",
        vertices3 + "vt 0 0\nf 1/0 2/1 3/1\n",
        vertices3 + "f 1/1 2/1 3/1\nvt 0 0\n",
        vertices3 + "vt 0 0\nf 1/1 2 3\n",
        vertices3 + "vt 0 0\nf 1/1/1 2//1 3/1/1\n",
        vertices3 + "f 99999999999999999999 1 2\n",
        "# " + std::string((1 << 20) + 1, 'x') + "\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        const std::string dir = freshFolder();
        writeText(dir + "/bad.obj", text);
        EXPECT_THROW(readObj(dir + "/bad.obj"), std::runtime_error);
    }
    // A bad line after good ones still throws, and the outputs keep what was read before it.
    const std::string dir = freshFolder();
    writeText(dir + "/partial.obj", vertices3 + "f 1 2 3\nv 1\n");
    ObjContent partial;
    try {
        ondrel::loadModelFromOBJ(dir + "/partial.obj", &partial.vertices, nullptr, &partial.faces, nullptr, nullptr,
                                 nullptr, nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The exact message is pinned.
        EXPECT_STREQ(e.what(), "Wrong data format!");
    }
    // The three vertices and one face read before "v 1" stay in the outputs.
    EXPECT_EQ(partial.vertices.size(), 3u);
    EXPECT_EQ(partial.faces.size(), 1u);
}

// Read without positions, a face's vertex numbers are not checked against the file, so none may
// size memory: the per-vertex normals follow the "v" lines, and a corner naming a far vertex costs
// that corner. Numbers are kept and reported as written, never wrapped to 32 bits.
TEST(ObjReader, FarVertexNumbersWithoutPositionsSizeNothing) {
    // Each case gives the text, the zero-based number the first corner must keep, and how many
    // normals the read must give.
    struct Case {
        const char* text;
        size_t firstIndex;
        size_t normals;
    };
    // The numbers sit past 2^31 - 1 and, in the last case, past 2^32, so any wrap to 32 bits would
    // change the reported value.
    const Case cases[] = {
        {"vn 0 0 1\nf 400000000//1 1//1 2//1\n", 399999999, 0},
        {"vn 0 0 1\nf 2147483647//1 1//1 2//1\n", 2147483646, 0},
        {"vn 0 0 1\nf 4000000000//1 1//1 2//1\n", 3999999999, 0},
        {"vn 0 0 1\nv 0 0 0\nf 9000000000//1 1//1 1//1\n", 8999999999, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string dir = freshFolder();
        writeText(dir + "/far.obj", c.text);
        // The read runs in a child process whose peak memory growth is measured. The child's
        // result is 0 for the expected faces and normals, 1 for other content and 2 for a throw.
        const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild([&] {
            std::vector<cv::Point3f> normals;
            Faces faces;
            try {
                ondrel::loadModelFromOBJ(dir + "/far.obj", nullptr, &normals, &faces, nullptr, nullptr, nullptr,
                                         nullptr);
            } catch (...) {
                return 2;
            }
            return faces.size() == 1 && faces[0][0] == c.firstIndex && normals.size() == c.normals ? 0 : 1;
        });
        ASSERT_TRUE(child.result.exited);
        EXPECT_EQ(child.result.status, 0);
        // The limit is 64 * 1024 KB, that is 64 MiB, far less than arrays sized by vertex numbers
        // like these would need.
        EXPECT_LT(child.peakGrowthKb, 64 * 1024);
    }

    // A normal named before its vertex's "v" line still reaches that vertex.
    const std::string dir = freshFolder();
    // Faces name vertices 1 to 3 with normals 1, 1 and 2 before any "v" line appears.
    writeText(dir + "/late.obj", "vn 0 0 1\nvn 0 1 0\nf 1//1 2//1 3//2\nv 0 0 0\nv 1 0 0\nv 0 1 0\n");
    std::vector<cv::Point3f> normals;
    Faces faces;
    ondrel::loadModelFromOBJ(dir + "/late.obj", nullptr, &normals, &faces, nullptr, nullptr, nullptr, nullptr);
    // Vertices 1 and 2 get normal 1 (0, 0, 1) and vertex 3 gets normal 2 (0, 1, 0), one per "v"
    // line.
    EXPECT_EQ(normals, (std::vector<cv::Point3f>{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}}));

    // With positions, the number is reported as the file holds it.
    writeText(dir + "/wrapped.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 4000000000 1 2\n");
    // Captures log output so the error text can be counted.
    velmora_test::LogCapture log;
    EXPECT_THROW(readObj(dir + "/wrapped.obj"), std::runtime_error);
    // The log must name the vertex number as written, 4000000000, against the 3 vertices read,
    // exactly once.
    EXPECT_EQ(log.count(google::GLOG_ERROR, "vertex 4000000000 of 3"), 1u);
}

// Neither a missing file nor a folder path throws; the read does nothing.
TEST(ObjReader, LeavesOutputsAloneForFilesItCannotOpen) {
    const std::string dir = freshFolder();
    // One path does not exist and the other is a folder, which cannot be read as a file.
    for (const std::string& path : {dir + "/missing.obj", dir}) {
        SCOPED_TRACE(path);
        ObjContent back = readObj(path);
        EXPECT_TRUE(back.vertices.empty());
        // The starting values from ObjContent survive, so the reader wrote nothing.
        EXPECT_EQ(back.units, PhysicalUnits(4));
        EXPECT_EQ(back.textureName, "untouched");
    }
}

// saveModel and loadModel choose the format from the extension; the same mesh must arrive through
// both.
TEST(ObjDispatch, ExtensionDispatchReachesTheObjReaderAndWriter) {
    const std::string dir = freshFolder();
    SmallMesh mesh;
    ondrel::saveModel(dir + "/d.obj", &mesh.vertices, nullptr, &mesh.faces, &mesh.uv, "", nullptr, nullptr, nullptr,
                      PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    ondrel::saveModel(dir + "/u.OBJ", &mesh.vertices, nullptr, &mesh.faces, &mesh.uv, "", nullptr, nullptr, nullptr,
                      PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(exists(dir + "/u.OBJ"));  // saving knows lower-case extensions only
    // The file is renamed to an upper-case extension so loading can be tested on it.
    ASSERT_EQ(std::rename((dir + "/d.obj").c_str(), (dir + "/d.OBJ").c_str()), 0);
    std::vector<cv::Point3f> vertices;
    Faces faces;
    UvMapping uv;
    ondrel::loadModel(dir + "/d.OBJ", &vertices, nullptr, &faces, &uv, nullptr, nullptr, nullptr);
    EXPECT_EQ(vertices, mesh.vertices);
    EXPECT_EQ(faces, mesh.faces);
    EXPECT_EQ(uv.size(), mesh.uv.size());
}

// A path under a folder that does not exist makes the open fail, and that must raise.
TEST(ObjWriter, RaisesWhenTheObjFileCannotBeWritten) {
    const std::string dir = freshFolder();
    SmallMesh mesh;
    EXPECT_THROW(writeObj(dir + "/no/such/folder/x.obj", &mesh.vertices, &mesh.faces, &mesh.uv), std::runtime_error);
}

#ifdef VELMORA_HAVE_ASSIMP
// Assimp must read the writer's output as one mesh with the quad kept as four corners, the flipped
// v and the material with its diffuse texture.
TEST(ObjAssimp, AssimpReadsOurObjWithMaterialAndDiffuseTexture) {
    const std::string dir = freshFolder();
    SmallMesh mesh;
    writeObj(dir + "/head.obj", &mesh.vertices, &mesh.faces, &mesh.uv, dir + "/skin.png", &mesh.texture);
    Assimp::Importer importer;
    // Flags 0 ask for no post-processing, so the quad is not split into triangles.
    const aiScene* scene = importer.ReadFile(dir + "/head.obj", 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* m = scene->mMeshes[0];
    ASSERT_EQ(m->mNumFaces, 2u);
    EXPECT_EQ(m->mFaces[0].mNumIndices, 4u);
    EXPECT_EQ(m->mFaces[1].mNumIndices, 3u);
    ASSERT_TRUE(m->HasTextureCoords(0));
    // Assimp keeps OBJ's upward v: corner 3 of face 0 was written for (0.125, 0.3).
    const aiVector3D corner = m->mTextureCoords[0][m->mFaces[0].mIndices[3]];
    EXPECT_NEAR(corner.x, 0.125, 1e-6);
    EXPECT_NEAR(corner.y, 0.7, 1e-6);
    // Corner 1 of face 1 is vertex 4 of SmallMesh, (2, 0.5, 0).
    const aiVector3D position = m->mVertices[m->mFaces[1].mIndices[1]];
    EXPECT_EQ(position, aiVector3D(2, 0.5f, 0));
    // The mesh's material must be material_0, the name the writer gives the first material.
    const aiMaterial* material = scene->mMaterials[m->mMaterialIndex];
    aiString name, texture;
    material->Get(AI_MATKEY_NAME, name);
    EXPECT_STREQ(name.C_Str(), "material_0");
    // The diffuse texture is named by its base name, as in the material file.
    ASSERT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "skin.png");
}

// The writer's file goes through Assimp and is exported again; the reader must recover the same
// faces, positions and uv from Assimp's output.
TEST(ObjAssimp, WeReadObjWrittenByAssimp) {
    const std::string dir = freshFolder();
    SmallMesh mesh;
    writeObj(dir + "/ours.obj", &mesh.vertices, &mesh.faces, &mesh.uv, dir + "/skin.png", &mesh.texture);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(dir + "/ours.obj", 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    Assimp::Exporter exporter;
    // Assimp writes "f  " with two blanks and three-number "vt" lines.
    ASSERT_EQ(exporter.Export(scene, "obj", dir + "/theirs.obj"), aiReturn_SUCCESS) << exporter.GetErrorString();
    // This also tests reading output whose spacing differs from the writer's own.
    const ObjContent back = readObj(dir + "/theirs.obj");
    ASSERT_EQ(back.faces.size(), mesh.faces.size());
    ASSERT_EQ(back.uv.size(), mesh.uv.size());
    // Positions are compared through each face's indices, so a different vertex order in Assimp's
    // file does not matter.
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        ASSERT_EQ(back.faces[f].size(), mesh.faces[f].size());
        for (size_t k = 0; k < mesh.faces[f].size(); ++k) {
            EXPECT_EQ(back.vertices[back.faces[f][k]], mesh.vertices[mesh.faces[f][k]]) << f << " " << k;
            EXPECT_NEAR(back.uv[f][k].x, mesh.uv[f][k].x, 1e-6);
            EXPECT_NEAR(back.uv[f][k].y, mesh.uv[f][k].y, 1e-6);
        }
    }
    // The texture is found through Assimp's material file and named the same way as for the
    // writer's own files.
    EXPECT_EQ(back.textureName, dir + "//skin.png");
    EXPECT_EQ(back.texture.size(), mesh.texture.size());
}
#endif

}  // namespace
