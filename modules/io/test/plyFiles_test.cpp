// Binary, flat-float and ASCII PLY files: round trips, files from other tools, hostile files and
// the writers' refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/encryption/encryption.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/plyHeader.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/cexport.h>
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif

namespace {

using modelfiles_test::Bytes;
using modelfiles_test::SmallMesh;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;

// Compares two per-face UV lists corner by corner within 1e-7, because the file stores texture
// coordinates as float while these lists hold doubles. A size mismatch at either level ends the
// comparison through ASSERT, so the loop never indexes past the shorter list.
void expectUvNear(const std::vector<std::vector<cv::Point2d>>& expected,
                  const std::vector<std::vector<cv::Point2d>>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_EQ(expected[f].size(), actual[f].size()) << "face " << f;
        for (size_t c = 0; c < expected[f].size(); ++c) {
            EXPECT_NEAR(expected[f][c].x, actual[f][c].x, 1e-7) << "face " << f << " corner " << c;
            EXPECT_NEAR(expected[f][c].y, actual[f][c].y, 1e-7) << "face " << f << " corner " << c;
        }
    }
}

// Output slots for every part the full binary reader can fill. The texture name starts as
// "untouched" and the units as PhysicalUnits(1), so a test can tell whether the reader wrote them.
// The vectors start empty unless a test seeds them.
struct Loaded {
    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uv;
    std::vector<cv::Vec4b> colors;
    std::vector<float> weights;
    std::vector<std::string> textureNames;
    std::vector<int> textureIndices;
    std::string textureName = "untouched";
    PhysicalUnits units = PhysicalUnits(1);
};

// Calls the path form of the binary reader for every part except the texture image, which gets a
// null pointer, so each test sees the full set of outputs. Setting encrypted selects the
// decrypting read.
void loadAll(const std::string& path, Loaded& l, bool encrypted = false) {
    ondrel::loadModelFromBinPLY(path, &l.vertices, &l.normals, &l.faces, &l.uv, nullptr, &l.textureName, &l.units,
                                &l.colors, &l.weights, &l.textureNames, &l.textureIndices, encrypted);
}

// ---- Round trips -------------------------------------------------------------------------------

TEST(ModelFilesBinPly, RoundTripKeepsEveryPartAndUndoesTheVFlip) {
    TempFolder dir;
    SmallMesh m;
    const std::vector<cv::Vec4b> colors{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {0, 0, 0, 255}};
    const std::vector<float> weights{0.5f, 1, 2, 3, -4};
    const std::vector<int> texnumbers{0, 1, 1};
    // The folder part "maps/" is dropped on write: the reader returns "skin.png" for this name.
    const std::vector<std::string> names{"maps/skin.png", "eyes.jpg"};
    const std::vector<std::string> comments{"scan 12"};
    const std::string path = dir / "m.ply";
    // The units and the comment "scan 12" go into the header comments. The empty texture name and
    // null image leave the texture list to the names vector, and the texture numbers are written
    // as a face property.
    ondrel::saveModelToBinPLY(path, &m.vertices, &m.normals, &m.faces, &m.uv, "", nullptr, nullptr, &comments,
                              PhysicalUnits(3), false, &colors, &weights, &names, &texnumbers);
    Loaded l;
    // The file carries only the RGB channels of a colour. Entry 0 keeps the caller's alpha 77,
    // while entries the reader adds, such as entry 1, get alpha 0, as the checks below show.
    l.colors.assign(1, cv::Vec4b(0, 0, 0, 77));  // alpha of an entry the caller had survives
    loadAll(path, l);
    EXPECT_EQ(l.vertices, m.vertices);
    EXPECT_EQ(l.normals, m.normals);
    EXPECT_EQ(l.faces, m.faces);
    expectUvNear(m.uv, l.uv);
    EXPECT_EQ(l.weights, weights);
    EXPECT_EQ(l.textureIndices, texnumbers);
    EXPECT_EQ(l.textureNames, (std::vector<std::string>{"skin.png", "eyes.jpg"}));
    EXPECT_EQ(l.units, PhysicalUnits(3));
    ASSERT_EQ(l.colors.size(), 5u);
    EXPECT_EQ(l.colors[0], cv::Vec4b(1, 2, 3, 77));
    EXPECT_EQ(l.colors[1], cv::Vec4b(5, 6, 7, 0));
    // The texture-name output of the path form is the texture's path beside the model.
    EXPECT_EQ(l.textureName, dir.path() + "//skin.png");
}

TEST(ModelFilesBinPly, FileHoldsTheDocumentedHeaderAndRecords) {
    TempFolder dir;
    const std::vector<cv::Point3f> vertices{{1, 2, 3}};
    const std::vector<std::vector<size_t>> faces{{0, 0, 0}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0.25, 0.25}, {0.5, 1}, {1, 0}}};
    const std::vector<int> flags{7};
    // Saved with the texture path "x/t.png", no image and one face flag. The header records only
    // the base name "t.png".
    ondrel::saveModelToBinPLY(dir / "a.ply", &vertices, nullptr, &faces, &uv, "x/t.png", nullptr, &flags, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    Bytes expected(
        "ply\nformat binary_little_endian 1.0\ncomment Created by Vorlune\ncomment Physical units: meters\n"
        "comment TextureFile t.png\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\n"
        "property int flags\nend_header\n");
    // Each face record is a uchar corner count and the int32 indices, then a uchar count of
    // texture values with the floats. The v coordinate is written as 1 - v, so the corners
    // (0.25,0.25), (0.5,1) and (1,0) become 0.25 0.75, 0.5 0 and 1 1. The face flag 7 ends the
    // record.
    expected.put(1.f).put(2.f).put(3.f).put<uint8_t>(3).put<int32_t>(0).put<int32_t>(0).put<int32_t>(0);
    expected.put<uint8_t>(6).put(0.25f).put(0.75f).put(0.5f).put(0.f).put(1.f).put(1.f).put<int32_t>(7);
    EXPECT_EQ(readFile(dir / "a.ply"), expected.str());

    // Face flags are a face property and are skipped: the file reads back. Texture numbers the
    // file lacks stay as the caller had them.
    Loaded l;
    // Seeded so the test can see the reader leave texture numbers alone when the file has no
    // texnumber property.
    l.textureIndices.assign(1, 5);
    loadAll(dir / "a.ply", l);
    EXPECT_EQ(l.faces, faces);
    EXPECT_EQ(l.textureIndices, std::vector<int>(1, 5));
    expectUvNear(uv, l.uv);
}

TEST(ModelFilesBinPly, EmptyArraysWriteElementLinesOfZeroAndReadBackEmpty) {
    TempFolder dir;
    const std::vector<cv::Point3f> vertices{{1, 2, 3}, {4, 5, 6}};
    const std::vector<std::vector<size_t>> noFaces;
    const std::vector<std::vector<cv::Point2d>> noUv;
    ondrel::saveModelToBinPLY(dir / "e.ply", &vertices, nullptr, &noFaces, &noUv, "", nullptr, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    // With empty faces and uv, the header still declares the face element with count 0 and both
    // list properties. The header layout therefore does not depend on whether the arrays had
    // entries.
    EXPECT_NE(readFile(dir / "e.ply").find("element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                                          "element face 0\nproperty list uchar int vertex_indices\n"
                                          "property list uchar float texcoord\nend_header\n"),
              std::string::npos);
    Loaded l;
    // Four stale faces: a file that declares zero faces must clear them, not leave them.
    l.faces.assign(4, {1, 2, 3});
    loadAll(dir / "e.ply", l);
    EXPECT_EQ(l.vertices, vertices);
    EXPECT_TRUE(l.faces.empty());

    // Nothing at all: both elements of no records. Files of earlier writers, which declared the
    // properties without any element line, read the same way. Either file clears what the outputs
    // held, without a warning.
    const std::vector<cv::Point3f> noVertices;
    ondrel::saveModelToBinPLY(dir / "none.ply", &noVertices, &noVertices, &noFaces, &noUv, "", nullptr, nullptr,
                              nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    const std::string none = readFile(dir / "none.ply");
    EXPECT_NE(none.find("element vertex 0\nproperty float x\n"), std::string::npos);
    EXPECT_NE(none.find("element face 0\nproperty list uchar int vertex_indices\n"), std::string::npos);
    // Strips both element lines to mimic a file that declares properties with no element line. The
    // erase calls need both lines to be present, which the two checks above have just confirmed.
    std::string withoutElements = none;
    for (const char* line : {"element vertex 0\n", "element face 0\n"})
        withoutElements.erase(withoutElements.find(line), std::strlen(line));
    for (const std::string& path : {dir / "none.ply", dir.write("old.ply", withoutElements)}) {
        Loaded full;
        full.vertices.assign(3, cv::Point3f(1, 1, 1));
        full.normals.assign(3, cv::Point3f(0, 0, 1));
        full.faces.assign(1, {0, 1, 2});
        full.uv.assign(1, {{0, 0}, {1, 0}, {0, 1}});
        // Capturing from WARNING upward proves that reading empty or element-less files logs
        // nothing at that level.
        LogCapture log(google::GLOG_WARNING);
        ondrel::loadModelFromBinPLY(path, &full.vertices, &full.normals, &full.faces, &full.uv, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, false);
        EXPECT_TRUE(full.vertices.empty()) << path;
        EXPECT_TRUE(full.normals.empty()) << path;
        EXPECT_TRUE(full.faces.empty()) << path;
        EXPECT_TRUE(full.uv.empty()) << path;
        EXPECT_TRUE(log.lines().empty()) << path;
    }
}

TEST(ModelFilesBinPly, StreamFormGivesTheBareTextureNameAndRequestedPartsOnly) {
    SmallMesh m;
    TempFolder dir;
    const std::vector<int> texnumbers{0, 0, 0};
    ondrel::saveModelToBinPLY(dir / "s.ply", &m.vertices, &m.normals, &m.faces, &m.uv, "tex.png", nullptr, nullptr,
                              nullptr, PhysicalUnits(2), false, nullptr, nullptr, nullptr, &texnumbers);
    // The stream form has no model folder to join, so the texture name comes back bare. The path
    // form prefixes the model's folder instead.
    std::ifstream in(dir / "s.ply", std::ios::binary);
    std::vector<std::vector<size_t>> faces;
    std::string name;
    PhysicalUnits units = PhysicalUnits(0);
    // Only faces, texture name and units are requested. Every other output is null, and the reader
    // must skip those parts without failing.
    ondrel::loadModelFromBinPLY(in, nullptr, nullptr, &faces, nullptr, &name, &units, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(faces, m.faces);
    EXPECT_EQ(name, "tex.png");
    EXPECT_EQ(units, PhysicalUnits(2));
}

TEST(ModelFilesBinPly, RequestedPartMissingFromFileWarnsAndStaysUntouched) {
    TempFolder dir;
    const std::vector<cv::Point3f> vertices{{1, 2, 3}};
    ondrel::saveModelToBinPLY(dir / "v.ply", &vertices, nullptr, nullptr, nullptr, "", nullptr, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    Loaded l;
    // Normals, colours and texture numbers are seeded with stale entries. The file holds only
    // positions, so each of them stays as it was.
    l.normals.assign(2, cv::Point3f(9, 9, 9));
    l.colors.assign(1, cv::Vec4b(1, 1, 1, 1));
    l.textureIndices.assign(3, 7);
    LogCapture log;
    loadAll(dir / "v.ply", l);
    EXPECT_EQ(l.vertices, vertices);
    EXPECT_EQ(l.normals.size(), 2u);
    EXPECT_EQ(l.textureIndices, std::vector<int>(3, 7));
    EXPECT_EQ(l.colors.size(), 1u);
    // Each requested part the file lacks gets one WARNING naming it, in the order shown. No
    // warning is given for texture numbers.
    const std::vector<std::string> warnings = log.texts(google::GLOG_WARNING);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Error: normals doesn't exist in mesh file.",
                                                  "Error: faces doesn't exist in mesh file.",
                                                  "Error: uvMapping doesn't exist in mesh file.",
                                                  "Error: vertices colors doesn't exist in mesh file.",
                                                  "Error: vertices weights doesn't exist in mesh file."}));
}

TEST(ModelFilesBinPly, EncryptedFileIsTheCipherTextOfThePlainFile) {
    // Sets a fixed AES-256 key and IV in the process-wide key manager so the encrypted file can be
    // checked with an outside tool.
    static const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    static const unsigned char iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    vorlune::EncryptionKeyManager::getInstance()->setKey(key, iv);
    TempFolder dir;
    SmallMesh m;
    ondrel::saveModelToBinPLY(dir / "plain.ply", &m.vertices, nullptr, &m.faces, &m.uv, "", nullptr, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    ondrel::saveModelToBinPLY(dir / "secret.ply", &m.vertices, nullptr, &m.faces, &m.uv, "", nullptr, nullptr,
                              nullptr, PhysicalUnits(1), true, nullptr, nullptr, nullptr, nullptr);
    const std::string plain = readFile(dir / "plain.ply");
    // CBC with padding always adds 1 to 16 bytes, up to the next multiple of 16. For example, a
    // 100-byte plain file gives 112 bytes, and a 96-byte one also gives 112.
    EXPECT_EQ(readFile(dir / "secret.ply").size(), (plain.size() / 16 + 1) * 16);

    // Decrypts with the openssl command line tool's aes-256-cbc. A zero exit status and a
    // byte-identical result show that the encrypted file is the plain file's bytes run through
    // that cipher.
    ASSERT_EQ(velmora_test::runTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K",
                                     "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", "-iv",
                                     "09080706050403020100010203040506", "-in", dir / "secret.ply", "-out",
                                     dir / "openssl.ply"}),
              0);
    EXPECT_EQ(readFile(dir / "openssl.ply"), plain);

    Loaded l;
    // The reader's decrypting path must recover the same mesh from the cipher text.
    loadAll(dir / "secret.ply", l, true);
    EXPECT_EQ(l.vertices, m.vertices);
    EXPECT_EQ(l.faces, m.faces);
    expectUvNear(m.uv, l.uv);
    // Restores the default key so later tests using the key manager get it back.
    vorlune::EncryptionKeyManager::getInstance()->resetToDefault();
}

// ---- Header ------------------------------------------------------------------------------------

TEST(ModelFilesPlyHeader, ParsesUnitsTextureNamesAndCounts) {
    // Each case gives a header text and the units and texture names the parser must return for it.
    struct Case {
        const char* header;
        PhysicalUnits units;
        std::vector<std::string> names;
    } cases[] = {
        {"ply\ncomment Physical units: inches\ncomment Physical units: foot\nend_header\n", PhysicalUnits(4), {}},
        {"ply\ncomment nothing\nend_header\n", PhysicalUnits(0), {}},
        {"ply\r\ncomment TextureFile my texture.png\r\ncomment TextureFile b.png\r\nend_header\r\n", PhysicalUnits(0),
         {"texture.png", "b.png"}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.header);
        std::vector<std::string> names;
        // The eight booleans receive which properties the header declares. This test checks only
        // units, names and counts.
        bool flags[8] = {};
        size_t vertexCount = 5, faceCount = 6;
        // Units start at 1, so the cases without a units comment show the parser writing
        // PhysicalUnits(0) rather than leaving the value. The CRLF case shows "\r" being stripped,
        // and "my texture.png" yields only "texture.png".
        PhysicalUnits units = PhysicalUnits(1);
        parsePlyHeader(in, names, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6], flags[7],
                       vertexCount, faceCount, &units);
        EXPECT_EQ(units, c.units) << c.header;
        EXPECT_EQ(names, c.names) << c.header;
        EXPECT_EQ(vertexCount, 5u);  // no count line: left as it was
    }
}

TEST(ModelFilesPlyHeader, DumpWritesAnElementLineWheneverItsPropertiesOrRecordsAreThere) {
    const std::vector<std::string> names{"a/b/t1.png", "t2.png/", ""};
    const std::vector<std::string> comments{"one", "two"};
    // After the names come the part booleans (vertices, normals, faces, uv, flags, texnumber), a
    // format switch (false here writes "format ascii 1.0"), the two counts, the comments, the
    // units, and booleans for colours and weights. Units 9 writes an empty units name. Of the
    // three names, only "t1.png", the base name of the first, appears. Weights add "property float
    // w".
    EXPECT_EQ(dumpPlyHeader(names, true, false, true, true, false, true, false, 0, 0, &comments, PhysicalUnits(9),
                            false, true),
              "ply\nformat ascii 1.0\ncomment Created by Vorlune\ncomment Physical units: \ncomment one\n"
              "comment two\ncomment TextureFile t1.png\nelement vertex 0\nproperty float x\nproperty float y\n"
              "property float z\nproperty float w\nelement face 0\nproperty list uchar int vertex_indices\n"
              "property list uchar float texcoord\nproperty int texnumber\nend_header\n");

    // Which element lines each set of parts gets (vertices, normals, faces, uv, flags, texnumber,
    // colours, weights; then the two counts).
    struct Case {
        // Parts in the order listed in the comment above; a case gives empty braces for no parts.
        bool parts[8];
        size_t vertexCount, faceCount;
        const char* lines;
    } cases[] = {
        {{}, 0, 0, ""},
        {{}, 3, 2, "element vertex 3\nelement face 2\n"},
        {{true, false, false, false, false, false, false, false}, 0, 0, "element vertex 0\n"},
        {{false, false, false, false, false, false, true, false}, 0, 0, "element vertex 0\n"},
        {{false, false, false, false, false, false, false, true}, 0, 0, "element vertex 0\n"},
        {{false, false, true, false, false, false, false, false}, 0, 0, "element face 0\n"},
        {{false, false, false, false, true, false, false, false}, 0, 0, "element face 0\n"},
        {{false, false, false, false, false, true, false, false}, 0, 0, "element face 0\n"},
        {{true, true, true, true, false, false, false, false}, 5, 0, "element vertex 5\nelement face 0\n"},
    };
    for (const Case& c : cases) {
        const bool* p = c.parts;
        // p[6] and p[7] go to the colour and weight slots at the end, while the format switch is
        // fixed to true. Only the element lines are compared, so the format line does not matter
        // here.
        std::istringstream header(dumpPlyHeader({}, p[0], p[1], p[2], p[3], p[4], p[5], true, c.vertexCount,
                                                c.faceCount, nullptr, PhysicalUnits(1), p[6], p[7]));
        std::string line, elementLines;
        // Keeps only lines beginning with "element ". rfind at position 0 tests the prefix without
        // scanning the rest of the line.
        while (std::getline(header, line))
            if (line.rfind("element ", 0) == 0) elementLines += line + "\n";
        // &c - cases gives the index of the failing case.
        EXPECT_EQ(elementLines, c.lines) << "case " << (&c - cases);
    }
}

// ---- Files from other writers --------------------------------------------------------------------

TEST(ModelFilesBinPly, ReadsFilesWithExtraPropertiesOtherTypesAndElements) {
    TempFolder dir;
    // Double positions after an unknown property, uint indices, a face flag before the list, an
    // unknown element between vertex and face, and ushort-counted texture values.
    Bytes b("ply\nformat binary_little_endian 1.0\nobj_info from elsewhere\nelement vertex 3\n"
            "property uchar quality\nproperty double x\nproperty double y\nproperty double z\n"
            "property float confidence\nproperty float nx\nproperty float ny\nproperty float nz\n"
            "element camera 1\nproperty list uchar float intrinsics\nproperty int id\n"
            "element face 2\nproperty int flags\nproperty list uchar uint vertex_indices\n"
            "property list ushort double texcoord\nend_header\n");
    // Each vertex record holds a uchar quality of 200, double x y z, a float confidence and a
    // float normal. The reader must skip the unknown fields by their sizes and narrow the doubles
    // to float.
    for (int v = 0; v < 3; ++v)
        b.put<uint8_t>(200).put<double>(v).put<double>(v + 0.5).put<double>(-v).put(0.9f).put(0.f).put(0.f).put(1.f);
    // The one camera record is a list count of 2 with two floats, then an int id of 42. The reader
    // must skip this whole element to reach the faces.
    b.put<uint8_t>(2).put(1.f).put(2.f).put<int32_t>(42);
    // Face 0 has an int flag of -1 before the uint index list, then six doubles counted by a
    // ushort.
    b.put<int32_t>(-1).put<uint8_t>(3).put<uint32_t>(0).put<uint32_t>(1).put<uint32_t>(2);
    b.put<uint16_t>(6).put(0.0).put(1.0).put(0.5).put(0.5).put(1.0).put(0.0);
    b.put<int32_t>(0).put<uint8_t>(3).put<uint32_t>(2).put<uint32_t>(1).put<uint32_t>(0);
    // Face 1 has eight values for three corners. Only the first six are used, so the zeros become
    // (0,1) after the v flip and the trailing 9.0 values are dropped.
    b.put<uint16_t>(8).put(0.0).put(0.0).put(0.0).put(0.0).put(0.0).put(0.0).put(9.0).put(9.0);
    Loaded l;
    loadAll(dir.write("other.ply", b.str()), l);
    ASSERT_EQ(l.vertices.size(), 3u);
    EXPECT_EQ(l.vertices[2], cv::Point3f(2, 2.5f, -2));
    EXPECT_EQ(l.normals[1], cv::Point3f(0, 0, 1));
    EXPECT_EQ(l.faces, (std::vector<std::vector<size_t>>{{0, 1, 2}, {2, 1, 0}}));
    // The file pairs (0,1), (0.5,0.5) and (1,0) come back as (0,0), (0.5,0.5) and (1,1), because v
    // is read as 1 - v.
    expectUvNear({{{0, 0}, {0.5, 0.5}, {1, 1}}, {{0, 1}, {0, 1}, {0, 1}}}, l.uv);
}

TEST(ModelFilesAsciiPly, ReadsWhateverReaderGetsIt) {
    TempFolder dir;
    // CRLF line ends, a double space inside the face line and a four-corner face. The last vertex
    // has the colour 1 2 3.
    const std::string text =
        "ply\r\nformat ascii 1.0\r\nelement vertex 4\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
        "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\nelement face 1\r\n"
        "property list uchar int vertex_indices\r\nend_header\r\n"
        "0 0 0 255 0 0\r\n1 0 0 0 255 0\r\n1 1 0 0 0 255\r\n0 1 0 1 2 3\r\n4  0 1 2 3\r\n";
    const std::string path = dir.write("q.ply", text);
    Loaded l;
    // loadAll calls the binary reader, yet it returns this ASCII file's contents correctly.
    loadAll(path, l);
    EXPECT_EQ(l.vertices.size(), 4u);
    EXPECT_EQ(l.faces, (std::vector<std::vector<size_t>>{{0, 1, 2, 3}}));
    // No colours were seeded, so the added entries get alpha 0.
    EXPECT_EQ(l.colors[3], cv::Vec4b(1, 2, 3, 0));

    std::vector<std::vector<size_t>> faces;
    LogCapture log;
    // The text reader gives the same faces and logs the corner count of the four-corner face at
    // INFO.
    ondrel::loadModelFromTextPLY(path, nullptr, nullptr, &faces, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, l.faces);
    const auto infos = log.texts(google::GLOG_INFO);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "vertices count in face: 4"), infos.end());
}

// The corner count of every face line read is told, also when only texture coordinates are asked.
TEST(ModelFilesAsciiPly, TellsFaceCornerCountsOtherThanThreeWhateverIsAsked) {
    TempFolder dir;
    // Two faces: a quad with 8 texture values and a triangle with 6.
    const std::string path = dir.write(
        "q.ply",
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\nend_header\n"
        "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 8 0 0 1 0 1 1 0 1\n3 0 1 2 6 0 0 1 0 1 1\n");
    std::vector<std::vector<cv::Point2d>> uv;
    LogCapture log;
    // Only uv is asked for, yet the quad's count is logged once. The triangle's count of three is
    // not logged at all.
    ondrel::loadModelFromTextPLY(path, nullptr, nullptr, nullptr, &uv, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(uv.size(), 2u);
    EXPECT_EQ(uv[0].size(), 4u);
    const auto infos = log.texts(google::GLOG_INFO);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "vertices count in face: 4"), 1);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "vertices count in face: 3"), 0);
}

#ifdef VELMORA_HAVE_ASSIMP
TEST(ModelFilesBinPly, AssimpReadsOurFileWithItsTextureReference) {
    TempFolder dir;
    SmallMesh m;
    ondrel::saveModelToBinPLY(dir / "a.ply", &m.vertices, &m.normals, &m.faces, &m.uv, "skin.png", nullptr, nullptr,
                              nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    // Flags 0 ask Assimp for no post-processing, so faces keep their corner counts, such as the
    // quad at index 2.
    const aiScene* scene = aiImportFile((dir / "a.ply").c_str(), 0);
    ASSERT_NE(scene, nullptr) << aiGetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 3u);
    EXPECT_EQ(scene->mMeshes[0]->mFaces[2].mNumIndices, 4u);
    EXPECT_EQ(scene->mMeshes[0]->mVertices[4].y, -3.5f);
    aiString texture;
    // Assimp must turn the header's TextureFile comment into the diffuse texture of the mesh's
    // material. The test demands the bare name "skin.png".
    ASSERT_EQ(aiGetMaterialTexture(scene->mMaterials[scene->mMeshes[0]->mMaterialIndex], aiTextureType_DIFFUSE, 0,
                                   &texture, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              aiReturn_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "skin.png");
    // The scene is owned by Assimp and released through its own call.
    aiReleaseImport(scene);
}

TEST(ModelFilesBinPly, ReadsAssimpsBinaryPlyExport) {
    TempFolder dir;
    // Two triangles share OBJ vertices 1 and 3. The fourth vertex has z = 2, so it can be
    // recognised after the round trip.
    const std::string obj = dir.write("q.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 2\nf 1 2 3\nf 1 3 4\n");
    const aiScene* scene = aiImportFile(obj.c_str(), 0);
    ASSERT_NE(scene, nullptr);
    // "plyb" selects Assimp's binary PLY exporter.
    ASSERT_EQ(aiExportScene(scene, "plyb", (dir / "assimp.ply").c_str(), 0), aiReturn_SUCCESS);
    aiReleaseImport(scene);
    Loaded l;
    loadAll(dir / "assimp.ply", l);
    // Assimp's importer unshares vertices per face corner.
    ASSERT_EQ(l.faces.size(), 2u);
    for (const auto& face : l.faces) {
        ASSERT_EQ(face.size(), 3u);
        for (size_t index : face) EXPECT_LT(index, l.vertices.size());
    }
    // Face 1 is "f 1 3 4" in the OBJ, so its third corner must be OBJ vertex 4 at (0,1,2).
    EXPECT_EQ(l.vertices[l.faces[1][2]], cv::Point3f(0, 1, 2));
}
#endif

// ---- Hostile files -------------------------------------------------------------------------------

TEST(ModelFilesBinPly, RefusesHostileFilesLeavingOutputsUntouched) {
    using modelfiles_test::threeVertices;
    using modelfiles_test::triangleHeader;
    // Appends a valid texture list to a face, a count of 6 and six zero floats, so that a case's
    // only defect is the one it names.
    auto withUv = [](Bytes b) { return b.put<uint8_t>(6).put(0.f).put(0.f).put(0.f).put(0.f).put(0.f).put(0.f); };
    // A complete triangle 0 1 2 with its texture list.
    auto goodFace = [&](Bytes b) { return withUv(b.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2)); };
    // Each case is one defect built on the helpers' valid pieces. These are: a file ending after
    // the first index, a partial vertex, a face count of -1, a huge or non-numeric face count,
    // indices of 3 or -2 for three vertices, 5 texture values for 3 corners, a big-endian format,
    // a header without end_header, an uppercase "PLY" magic and an unknown property type.
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;  // a part of the ERROR line
    } cases[] = {
        {"truncated face", threeVertices(triangleHeader()).put<uint8_t>(3).put<int32_t>(0).str(), "needs"},
        {"truncated vertices", Bytes(triangleHeader()).put(1.f).str(), "bytes"},
        {"negative count", threeVertices(triangleHeader("-1")).str(), "non-negative"},
        {"huge count", threeVertices(triangleHeader("99999999999")).str(), "99999999999"},
        {"count not a number", threeVertices(triangleHeader("ten")).str(), "non-negative"},
        {"index past vertices",
         withUv(threeVertices(triangleHeader()).put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(3)).str(),
         "not below the vertex count"},
        {"negative index",
         withUv(threeVertices(triangleHeader()).put<uint8_t>(3).put<int32_t>(-2).put<int32_t>(1).put<int32_t>(2)).str(),
         "not below the vertex count"},
        {"too few texture values",
         threeVertices(triangleHeader())
             .put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2).put<uint8_t>(5)
             .put(0.f).put(0.f).put(0.f).put(0.f).put(0.f).str(),
         "5 texture values for 3 corners"},
        {"big endian", Bytes("ply\nformat binary_big_endian 1.0\nend_header\n").str(), "big-endian"},
        {"no end_header", Bytes("ply\nformat binary_little_endian 1.0\nelement vertex 1\n").str(), "end_header"},
        {"not ply", goodFace(threeVertices("PLY\n" + triangleHeader().substr(4))).str(), "not a PLY"},
        {"unknown type", Bytes("ply\nelement vertex 1\nproperty float128 x\nend_header\n").str(), "malformed"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        // Outputs are seeded with one vertex and one face. Every hostile file must leave them, the
        // texture name and the units unchanged, leave uv empty, and log exactly one ERROR that
        // names both the file and the fault.
        l.vertices.assign(1, cv::Point3f(7, 7, 7));
        l.faces.assign(1, {9});
        LogCapture log;
        loadAll(dir.write("hostile.ply", c.bytes), l);
        EXPECT_EQ(l.vertices, std::vector<cv::Point3f>(1, cv::Point3f(7, 7, 7)));
        EXPECT_EQ(l.faces, std::vector<std::vector<size_t>>(1, {9}));
        EXPECT_TRUE(l.uv.empty());
        EXPECT_EQ(l.textureName, "untouched");
        EXPECT_EQ(l.units, PhysicalUnits(1));
        const auto errors = log.texts(google::GLOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("hostile.ply"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << errors[0];
    }
}

// Large files are decoded in blocks of faces; the result and the reported fault must be those of a
// front-to-back read whatever block a face falls in.
TEST(ModelFilesBinPly, LargeFilesReadBackWholeAndReportTheFirstFaultInFileOrder) {
    using modelfiles_test::threeVertices;
    using modelfiles_test::triangleHeader;
    // 100000 faces let faults sit far apart in the file, while the outcome must still match a
    // front-to-back read.
    constexpr int kFaces = 100000;
    struct Fault {
        int face;
        const char* kind;  // "index", "uv" or "truncated" (the file ends inside this face)
    };
    // build writes faces in order. A face marked "truncated" returns at once after its list count
    // and one index, so the file ends inside it and later faults are never written. An "index"
    // fault puts 3, one past the last of the three vertices, at corner 1, and a "uv" fault writes
    // five texture values instead of six. If several faults name one face, the last listed wins.
    auto build = [&](std::vector<Fault> faults) {
        Bytes b = threeVertices(triangleHeader(std::to_string(kFaces)));
        for (int i = 0; i < kFaces; ++i) {
            std::string kind;
            for (const Fault& f : faults)
                if (f.face == i) kind = f.kind;
            if (kind == "truncated") return b.put<uint8_t>(3).put<int32_t>(0).str();
            // Indices rotate with the face number: face i is (i%3, (i+1)%3, (i+2)%3), so face 4 is
            // (1,2,0).
            b.put<uint8_t>(3).put<int32_t>(i % 3).put<int32_t>(kind == "index" ? 3 : (i + 1) % 3).put<int32_t>((i + 2) % 3);
            const int values = kind == "uv" ? 5 : 6;
            b.put<uint8_t>(uint8_t(values));
            // Texture value k of face i is ((i+k) mod 1024)/1024, which float holds exactly
            // because 1024 is a power of two.
            for (int k = 0; k < values; ++k) b.put(float((i + k) % 1024) / 1024.f);
        }
        return b.str();
    };
    TempFolder dir;
    {
        Loaded l;
        loadAll(dir.write("large.ply", build({})), l);
        ASSERT_EQ(l.faces.size(), size_t(kFaces));
        ASSERT_EQ(l.uv.size(), size_t(kFaces));
        for (int i = 0; i < kFaces; ++i) {
            ASSERT_EQ(l.faces[i], (std::vector<size_t>{size_t(i % 3), size_t((i + 1) % 3), size_t((i + 2) % 3)}))
                << "face " << i;
            for (int c = 0; c < 3; ++c) {
                // Corner c takes values 2c and 2c+1, with v flipped. For face 1023, corner 1 gets
                // x = ((1023+2)%1024)/1024 = 1/1024 and y = 1 - 2/1024. Equality is exact against
                // the float 1 - v widened to double.
                ASSERT_EQ(l.uv[i][c].x, double(float((i + 2 * c) % 1024) / 1024.f)) << "face " << i;
                ASSERT_EQ(l.uv[i][c].y, double(1.f - float((i + 2 * c + 1) % 1024) / 1024.f)) << "face " << i;
            }
        }
    }
    // Faults are listed out of file order, and the one reported must be the earliest in the file.
    // In "two bad indices", face 30002 is reported although 70001 is listed first. A bad index at
    // 90003 is reported ahead of the later truncation.
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        const char* reported;
    } cases[] = {
        {"two bad indices", {{70001, "index"}, {30002, "index"}}, "face 30002 corner 1: vertex index 3"},
        {"bad index before a truncation", {{90003, "index"}, {99990, "truncated"}}, "face 90003 corner 1"},
        {"truncation before a bad index", {{50004, "truncated"}, {60000, "index"}}, "face 50004 list"},
        {"short texture list before a bad index", {{45005, "uv"}, {45006, "index"}}, "face 45005: 5 texture values"},
        {"bad index in the last face", {{kFaces - 1, "index"}}, "face 99999 corner 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        LogCapture log;
        loadAll(dir.write("faulty.ply", build(c.faults)), l);
        // Any fault refuses the whole face read, so faces and uv stay empty and only one ERROR
        // line appears.
        EXPECT_TRUE(l.faces.empty());
        EXPECT_TRUE(l.uv.empty());
        const auto errors = log.texts(google::GLOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.reported), std::string::npos) << errors[0];
    }
}

TEST(ModelFilesBinPly, HeaderContradictionsRaiseTheImageLibraryAssertion) {
    TempFolder dir;
    // One header declares normals without positions, the other texture lists without an index
    // list. Each fails an OpenCV CV_Assert in the reader, and the exception carries the asserted
    // expression and the function name.
    struct Case {
        std::string header;
        const char* expression;
    } cases[] = {
        {"ply\nelement vertex 0\nproperty float nx\nend_header\n", "existVertices || !existVerticesNormals"},
        {"ply\nelement face 0\nproperty list uchar float texcoord\nend_header\n", "existFaces || !existUvMapping"},
    };
    for (const Case& c : cases) {
        try {
            Loaded l;
            loadAll(dir.write("c.ply", c.header), l);
            // ADD_FAILURE records a missing exception without leaving the loop, so both cases
            // always run.
            ADD_FAILURE() << "no exception for " << c.expression;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, c.expression);
            EXPECT_EQ(e.func, "loadModelFromBinPLY");
        }
    }
}

TEST(ModelFilesBinPly, TextureNamesLeavingTheModelFolderAreNotFollowed) {
    TempFolder dir;
    // The image sits in the test folder, one level above the models folder where the model file is
    // written.
    cv::imwrite(dir / "outside.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    std::filesystem::create_directories(dir / "models");
    // One name climbs out with "..", the other is an absolute path. Neither may be loaded: the
    // image stays empty, the name output stays "untouched", and exactly one WARNING is logged.
    for (const std::string& name : {std::string("../outside.png"), dir / "outside.png"}) {
        const std::string header = "ply\ncomment TextureFile " + name + "\nend_header\n";
        cv::Mat texture;
        std::string textureName = "untouched";
        LogCapture log;
        ondrel::loadModelFromBinPLY(dir.write("models/t.ply", header), nullptr, nullptr, nullptr, nullptr, &texture,
                                    &textureName, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        EXPECT_TRUE(texture.empty()) << name;
        EXPECT_EQ(textureName, "untouched");
        EXPECT_EQ(log.texts(google::GLOG_WARNING).size(), 1u);
    }
}

TEST(ModelFilesBinPly, UnopenableFileLogsAtInfoAndTouchesNothing) {
    TempFolder dir;
    Loaded l;
    l.vertices.assign(1, cv::Point3f(1, 1, 1));
    LogCapture log;
    // A missing file fails to open.
    loadAll(dir / "missing.ply", l);
    // Both failures log "Error: can't load mesh from" plus the path at INFO, not ERROR, and change
    // no output.
    loadAll(dir.path(), l);  // a folder is no model file
    EXPECT_EQ(l.vertices.size(), 1u);
    EXPECT_EQ(log.texts(google::GLOG_INFO),
              (std::vector<std::string>{"Error: can't load mesh from " + dir / "missing.ply",
                                        "Error: can't load mesh from " + dir.path()}));
}

// ---- Writers' refusals -------------------------------------------------------------------------

TEST(ModelFilesBinPly, WriterRefusesUnwritableInputsBeforeWritingAnything) {
    TempFolder dir;
    const std::string path = dir / "r.ply";
    // Three default vertices. Every case below must be refused with std::invalid_argument before
    // the file is opened.
    std::vector<cv::Point3f> vertices(3);
    std::vector<std::vector<size_t>> tri{{0, 1, 2}}, twoTris{{0, 1, 2}, {0, 2, 1}};
    // 256 does not fit the uchar corner count. 128 corners fit, but their 256 texture values do
    // not.
    std::vector<size_t> big(256, 0), halfBig(128, 0);
    // 2^31 does not fit an int32 index.
    std::vector<std::vector<size_t>> bigFace{big}, halfBigFace{halfBig}, farIndex{{0, 1, size_t(1) << 31}};
    std::vector<std::vector<cv::Point2d>> halfBigUv{std::vector<cv::Point2d>(128)};
    // Two colours and one weight for three vertices, and one flag for two faces. The
    // texture-number case reuses this one-entry flags vector.
    std::vector<cv::Vec4b> fewColors(2);
    std::vector<float> fewWeights(1);
    std::vector<int> flags{1};
    // A line break would end the header comment line early and put the rest of the text outside
    // it.
    std::vector<std::string> badComment{"a\nb"};
    // An empty list for the faces or vertices is one not given (a reader returns it for a part the
    // file lacks); one of another length is refused.
    std::vector<std::vector<cv::Point2d>> oneUv{{{0, 0}, {1, 0}, {0, 1}}};
    struct Case {
        const char* name;
        const std::vector<std::vector<size_t>>* faces;
        const std::vector<std::vector<cv::Point2d>>* uv;
        const std::vector<int>* flags;
        const std::vector<std::string>* comments;
        const std::vector<cv::Vec4b>* colors;
        const std::vector<float>* weights;
        const std::vector<int>* texnumbers;
        std::string textureName;
    } cases[] = {
        {"256 corners", &bigFace, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"128 corners with uv", &halfBigFace, &halfBigUv, nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"index past int32", &farIndex, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"short colours", &tri, nullptr, nullptr, nullptr, &fewColors, nullptr, nullptr, ""},
        {"short weights", &tri, nullptr, nullptr, nullptr, nullptr, &fewWeights, nullptr, ""},
        {"short flags", &twoTris, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, ""},
        {"short texture numbers", &twoTris, nullptr, nullptr, nullptr, nullptr, nullptr, &flags, ""},
        {"flags without faces", nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, ""},
        {"short uv", &twoTris, &oneUv, nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"comment line break", &tri, nullptr, nullptr, &badComment, nullptr, nullptr, nullptr, ""},
        {"texture name line break", &tri, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "t\n.png"},
    };
    // An existing file holding "old" must come out of every refused call unchanged.
    std::ofstream(path) << "old";
    for (const Case& c : cases) {
        EXPECT_THROW(ondrel::saveModelToBinPLY(path, &vertices, nullptr, c.faces, c.uv, c.textureName, nullptr, c.flags,
                                               c.comments, PhysicalUnits(1), false, c.colors, c.weights, nullptr,
                                               c.texnumbers),
                     std::invalid_argument)
            << c.name;
        EXPECT_EQ(readFile(path), "old") << c.name;
    }
    // r.ply is the only entry in the folder, so refused writes leave no extra file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ModelFilesBinPly, WriterAssertionsNameTheirExpressions) {
    TempFolder dir;
    std::vector<cv::Point3f> three(3), two(2);
    std::vector<std::vector<size_t>> tri{{0, 1, 2}};
    std::vector<std::vector<cv::Point2d>> pairUv{{{0, 0}, {1, 1}}};
    // The cases are normals without vertices, normals of another length, uv without faces, and a
    // triangle given two texture corners. Each fails a CV_Assert in the writer before w.ply is
    // created.
    struct Case {
        const std::vector<cv::Point3f>* vertices;
        const std::vector<cv::Point3f>* normals;
        const std::vector<std::vector<size_t>>* faces;
        const std::vector<std::vector<cv::Point2d>>* uv;
        const char* expression;
    } cases[] = {
        {nullptr, &three, nullptr, nullptr, "saveVertices || !saveVerticesNormals"},
        {&three, &two, nullptr, nullptr, "!saveVerticesNormals || (vertices->size() == verticesNormals->size())"},
        {&three, nullptr, nullptr, &pairUv, "saveFaces || !saveUvMapping"},
        {&three, nullptr, &tri, &pairUv, "(*faces)[i].size() == (*uvMapping)[i].size()"},
    };
    for (const Case& c : cases) {
        try {
            ondrel::saveModelToBinPLY(dir / "w.ply", c.vertices, c.normals, c.faces, c.uv, "", nullptr, nullptr,
                                      nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
            ADD_FAILURE() << "no exception for " << c.expression;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.err, c.expression);
            EXPECT_EQ(e.func, "saveModelToBinPLY");
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "w.ply"));
    }
}

TEST(ModelFilesBinPly, UnwritablePathRaisesNamingItAndStillWritesTheTexture) {
    TempFolder dir;
    std::vector<cv::Point3f> vertices(1);
    const cv::Mat texture(2, 2, CV_8UC3, cv::Scalar(10, 20, 30));
    // The folder does not exist, so opening the model fails with a runtime_error whose text
    // contains this path.
    const std::string model = dir / "no-such-folder/m.ply";
    try {
        ondrel::saveModelToBinPLY(model, &vertices, nullptr, nullptr, nullptr, dir / "t.png", &texture, nullptr,
                                  nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(model), std::string::npos) << e.what();
    }
    // The texture at dir/t.png is written even though the model was not.
    EXPECT_FALSE(cv::imread(dir / "t.png").empty());
}

// ---- Flat-float and ASCII variants ---------------------------------------------------------------

TEST(ModelFilesFloatPly, RoundTripGivesTheSameFlatArrays) {
    TempFolder dir;
    // The flat arrays hold three floats per vertex and two floats per face corner in face order,
    // so 4 vertices and 2 triangles give 12 position floats and 12 uv floats.
    const std::vector<float> vertices{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {1, 3, 2}};
    const std::vector<float> uv{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0, 1, 1, 0, 0.5f, 0.5f};
    ondrel::saveFloatModelToBinPLY(dir / "f.ply", &vertices, &faces, &uv, "t.png", nullptr, nullptr, PhysicalUnits(2),
                                   false);
    // n starts as one entry of 5. The reader grows it to 12 entries, keeps the 5 and zeroes the
    // new ones, because the file has no normals.
    std::vector<float> v, n(1, 5.f), u;
    std::vector<std::vector<size_t>> f;
    PhysicalUnits units = PhysicalUnits(0);
    std::string name;
    LogCapture log;
    // Returns true. In this form the missing normals are logged at INFO, and the texture name
    // comes back bare.
    ASSERT_TRUE(ondrel::loadModelFromBinPLYinFloat(dir / "f.ply", false, &v, &n, &f, &u, &units, &name));
    EXPECT_EQ(v, vertices);
    EXPECT_EQ(f, faces);
    ASSERT_EQ(u.size(), uv.size());
    for (size_t i = 0; i < uv.size(); ++i) EXPECT_NEAR(u[i], uv[i], 1e-6) << i;
    EXPECT_EQ(n, (std::vector<float>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // sized, unfilled
    EXPECT_EQ(units, PhysicalUnits(2));
    EXPECT_EQ(name, "t.png");
    EXPECT_EQ(log.texts(google::GLOG_INFO), (std::vector<std::string>{"Error: normals doesn't exist in mesh file."}));
    // A file that cannot be opened makes the flat reader return false.
    EXPECT_FALSE(ondrel::loadModelFromBinPLYinFloat(dir / "missing.ply", false, &v, &n, &f, &u, &units, &name));
}

TEST(ModelFilesFloatPly, RefusesWhatItCannotRepresent) {
    TempFolder dir;
    // Two floats are no whole vertex, and five uv floats are one short of the six a triangle
    // needs.
    const std::vector<float> notTriples{1, 2};
    const std::vector<float> vertices(9, 0.f), shortUv(5, 0.f);
    const std::vector<std::vector<size_t>> tri{{0, 1, 2}};
    EXPECT_THROW(ondrel::saveFloatModelToBinPLY(dir / "a.ply", &notTriples, nullptr, nullptr, "", nullptr, nullptr,
                                                PhysicalUnits(1), false),
                 std::invalid_argument);
    EXPECT_THROW(ondrel::saveFloatModelToBinPLY(dir / "a.ply", &vertices, &tri, &shortUv, "", nullptr, nullptr,
                                                PhysicalUnits(1), false),
                 std::invalid_argument);
    // The flat reader has no place for texture numbers.
    SmallMesh m;
    std::vector<int> texnumbers{0, 0, 0};
    ondrel::saveModelToBinPLY(dir / "n.ply", &m.vertices, nullptr, &m.faces, nullptr, "t.png", nullptr, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, &texnumbers);
    std::vector<float> v;
    // Called on a file with a texnumber property, the flat reader fails a check and throws
    // CheckFailedException.
    EXPECT_THROW(ondrel::loadModelFromBinPLYinFloat(dir / "n.ply", &v, nullptr, nullptr, nullptr, nullptr, nullptr),
                 vorlune::CheckFailedException);
}

TEST(ModelFilesAsciiPly, RoundTripWithSixSignificantDigits) {
    TempFolder dir;
    SmallMesh m;
    const std::vector<int> flags{1, 2, 3};
    // Units 5 and one flag for each of the three faces.
    ondrel::saveModelToTextPLY(dir / "a.ply", &m.vertices, &m.normals, &m.faces, &m.uv, "tex.png", nullptr, &flags,
                               nullptr, PhysicalUnits(5), false);
    const std::string text = readFile(dir / "a.ply");
    // Values are written with six significant digits, and a vertex line holds the position and
    // then the normal.
    EXPECT_NE(text.find("\n0.25 -3.5 0.001 0 -1 0\n"), std::string::npos);
    // A face line holds the count 4, the indices, the count 8, the four (u, v) pairs, and then the
    // face's flag 3.
    EXPECT_NE(text.find("\n4 1 4 2 3 8 0.9 0.9 0.8 0.8 0.7 0.7 0.6 0.6 3\n"), std::string::npos);
    Loaded l;
    ondrel::loadModelFromTextPLY(dir / "a.ply", &l.vertices, &l.normals, &l.faces, &l.uv, nullptr, &l.textureName,
                                 &l.units, nullptr);
    EXPECT_EQ(l.vertices, m.vertices);
    EXPECT_EQ(l.normals, m.normals);
    EXPECT_EQ(l.faces, m.faces);
    expectUvNear(m.uv, l.uv);
    EXPECT_EQ(l.units, PhysicalUnits(5));
    // The path form of the text reader also prefixes the model folder and "//".
    EXPECT_EQ(l.textureName, dir.path() + "//tex.png");
}

TEST(ModelFilesAsciiPly, LinesWithTheWrongValueCountRaiseTheAssertion) {
    TempFolder dir;
    const std::string header =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // Inserts the texcoord property before end_header.
    const std::string withUv = header.substr(0, header.size() - std::string("end_header\n").size()) +
                               "property list uchar float texcoord\nend_header\n";
    // A face of n corners needs 1 + n values for its indices and, with texcoords, 1 + 2n more.
    // That is 4 values for a triangle, or 11 with texcoords.
    const char* faceCount =
        "values.size() == ((existFaces ? 1 + countVertices : 0) + (existUvMapping ? 1 + 2 * countVertices : 0))";
    // The cases are a vertex line of two values, a face one index short or one long, and texture
    // lists of 4 or 8 values for 3 corners.
    struct Case {
        std::string text;
        const char* expression;
    } cases[] = {
        {header + "0 0 0\n1 0\n0 1 0\n3 0 1 2\n", "values.size() == (size_t)verticesValuesInLine"},
        {header + "0 0 0\n1 0 0\n0 1 0\n3 0 1\n", faceCount},
        {header + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 7\n", faceCount},
        {withUv + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 4 0 0 1 1\n", faceCount},
        {withUv + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 8 0 0 1 1 0 1 1 0\n", faceCount},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point3f> vertices(1);
        std::vector<std::vector<size_t>> faces;
        std::vector<std::vector<cv::Point2d>> uv;
        try {
            ondrel::loadModelFromTextPLY(dir.write("b.ply", c.text), &vertices, nullptr, &faces, &uv,
                                         nullptr, nullptr, nullptr, nullptr);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.err, c.expression);
            EXPECT_EQ(e.func, "loadModelFromTextPLY");
        }
        // The vertices output keeps its one entry, because the assertion fires before it is
        // replaced.
        EXPECT_EQ(vertices.size(), 1u);
    }
}

TEST(ModelFilesAsciiPly, IndicesAreIntegersAndBlankFaceLinesKeepTheCallersFace) {
    TempFolder dir;
    const std::string header =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
    // Seeded faces. The blank line after the vertices is taken as face 0, which keeps {7, 7}, and
    // face 1 becomes {2, 1, 0}.
    std::vector<std::vector<size_t>> faces{{7, 7}, {8}};
    ondrel::loadModelFromTextPLY(dir.write("c.ply", header + "\n3 2 1 0\n"), nullptr, nullptr, &faces, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, (std::vector<std::vector<size_t>>{{7, 7}, {2, 1, 0}}));

    LogCapture log;
    // An index of 1.9999999 is no integer. One ERROR is logged, and faces keep the earlier result,
    // even though the second line is valid.
    ondrel::loadModelFromTextPLY(dir.write("d.ply", header + "3 0 1 1.9999999\n3 0 1 2\n"), nullptr, nullptr, &faces,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, (std::vector<std::vector<size_t>>{{7, 7}, {2, 1, 0}}));
    EXPECT_EQ(log.texts(google::GLOG_ERROR).size(), 1u);
}

TEST(ModelFilesAsciiPly, WriterRefusesFacePartsWithoutFaces) {
    TempFolder dir;
    std::vector<cv::Point3f> vertices(3);
    std::vector<int> flags{1};
    try {
        // Flags without faces fail the writer's CV_Assert before x.ply is created.
        ondrel::saveModelToTextPLY(dir / "x.ply", &vertices, nullptr, nullptr, nullptr, "", nullptr, &flags, nullptr,
                                   PhysicalUnits(1), false);
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.err, "saveFaces || (!saveUvMapping && !saveFacesFlags)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ply"));
}

}  // namespace
