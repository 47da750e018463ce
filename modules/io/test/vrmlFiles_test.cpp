// VRML files: the writer's layout, round trips, the writer's refusals and hostile files.

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/encryption/encryption.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// Holds every output of loadModelFromVRML. units starts at PhysicalUnits(9), a value no test file
// writes, so finding it after a load shows the reader did not set the units.
struct Vrml {
    Points vertices;
    Faces faces;
    UvMapping uv;
    cv::Mat texture;
    std::string textureName;
    PhysicalUnits units = PhysicalUnits(9);
};

// Outputs that already hold something, to see what a load replaces and what it leaves.
Vrml holding(size_t vertices, size_t faces, size_t uv) {
    // Default-constructed entries; only the counts matter to the checks.
    Vrml v;
    v.vertices.resize(vertices);
    v.faces.resize(faces);
    v.uv.resize(uv);
    return v;
}

// Passes non-null pointers for every output, so the reader is asked for all of them, including the
// texture image and its name.
Vrml load(const std::string& path, Vrml v = {}) {
    ondrel::loadModelFromVRML(path, &v.vertices, &v.faces, &v.uv, &v.texture, &v.textureName, &v.units);
    return v;
}

// Two triangles with numbers that need all ten digits.
struct Triangles {
    // The values need more than six significant digits, such as 1.2345678f and 1e-7f, so they show
    // the writer uses ten.
    Points vertices{{0.1f, -2.5f, 3}, {1.2345678f, 0, 1e-7f}, {-4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
    Faces faces{{0, 1, 2}, {2, 3, 4}};
    // Each face has three corners, and some coordinates need all ten digits.
    UvMapping uv{{{0.123456789, 0.987654321}, {1, 0}, {0.5, 0.25}}, {{0, 0}, {0.75, 1}, {0.3333333333, 0.1}}};
};

// The tolerance covers ten written digits read back through single precision; the loop assumes
// each face has the same corner count in both mappings.
void expectUvNear(const UvMapping& read, const UvMapping& written) {
    ASSERT_EQ(read.size(), written.size());
    for (size_t j = 0; j < read.size(); ++j)
        for (size_t k = 0; k < read[j].size(); ++k) {
            // The file holds ten digits, the reader passes them through single precision.
            EXPECT_NEAR(read[j][k].x, written[j][k].x, 1e-7) << j << " " << k;
            EXPECT_NEAR(read[j][k].y, written[j][k].y, 1e-7) << j << " " << k;
        }
}

TEST(ModelFilesVrml, WriterLayoutListsFourVerticesAndSixFacesPerLine) {
    TempFolder dir;
    const Points five{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1f, 2, 3}};
    // The eighth face has four corners; the writer accepts it and lists it like the triangles,
    // ending it with -1.
    const Faces faces{{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {0, 1, 3}, {1, 2, 4}, {0, 3, 4}, {2, 3, 4}, {4, 3, 2, 1}};
    const std::vector<std::string> comments{"first", "second"};
    // There are no texture coordinates, so "skin.png" must not be written either.
    ondrel::saveModelToVRML(dir / "a.wrl", &five, &faces, nullptr, "skin.png", nullptr, &comments, PhysicalUnits(2),
                            false);
    const std::string text = readFile(dir / "a.wrl");
    // rfind at position 0 is a prefix test: the header, the units line and one "# " line per
    // comment come first.
    EXPECT_EQ(text.rfind("#VRML V2.0 utf8\n# Created by Vorlune\n# Physical units: " +
                             physicalUnits2string(PhysicalUnits(2)) + "\n# first\n# second\n"
                             "NavigationInfo {type [ \"EXAMINE\", \"ANY\" ]}\nTransform {\n",
                         0),
              0u);
    // Each list starts a new line every four vertices or six faces. 0.1f prints as 0.1000000015
    // because ten significant digits show its single-precision value.
    EXPECT_NE(text.find("coord Coordinate\n{\npoint\n[\n0 0 0, 1 0 0, 0 1 0, 0 0 1, \n0.1000000015 2 3, \n]\n}\n"
                        "coordIndex\n[\n0 1 2 -1 0 2 3 -1 1 2 3 -1 0 1 3 -1 1 2 4 -1 0 3 4 -1 \n2 3 4 -1 4 3 2 1 -1 \n]\n"
                        "}\nappearance Appearance\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("texCoord"), std::string::npos);
    EXPECT_EQ(text.find("ImageTexture"), std::string::npos);
    // The file ends with the closing braces of the material, shape, children list and transform.
    EXPECT_EQ(text.substr(text.size() - 10), "}\n}\n}\n]\n}\n");

    const Points none;
    // An empty vertex list still writes an empty point list.
    ondrel::saveModelToVRML(dir / "b.wrl", &none, nullptr, nullptr, "", nullptr, nullptr, PhysicalUnits(0), false);
    EXPECT_NE(readFile(dir / "b.wrl").find("coord Coordinate\n{\npoint\n[\n]\n}\n}\n"), std::string::npos);
    // A null vertex list writes the Coordinate node with no point block at all.
    ondrel::saveModelToVRML(dir / "c.wrl", nullptr, nullptr, nullptr, "", nullptr, nullptr, PhysicalUnits(0), false);
    EXPECT_NE(readFile(dir / "c.wrl").find("coord Coordinate\n}\nappearance"), std::string::npos);
}

TEST(ModelFilesVrml, RoundTripsTrianglesTextureUnitsAndEncryption) {
    TempFolder dir;
    const Triangles t;
    const cv::Mat image(3, 2, CV_8UC3, cv::Scalar(10, 20, 30));
    ondrel::saveModelToVRML(dir / "m.wrl", &t.vertices, &t.faces, &t.uv, dir / "skin.png", &image, nullptr,
                            PhysicalUnits(3), false);
    const std::string text = readFile(dir / "m.wrl");
    // Texture y is written as 1 - y: 0.987654321 becomes 0.012345679, and (0.5, 0.25) becomes 0.5
    // 0.75. texCoordIndex numbers the corners 0..5 in face order.
    EXPECT_NE(text.find("texCoord TextureCoordinate\n{\npoint\n[\n0.123456789 0.012345679 1 1 0.5 0.75 0 1 0.75 0 "
                        "0.3333333333 0.9 \n]\n}\ntexCoordIndex\n[\n0 1 2 -1 3 4 5 -1 \n]\n"),
              std::string::npos)
        << text;
    // Only the file name of the texture path goes into the url.
    EXPECT_NE(text.find("texture ImageTexture { url \"skin.png\" }\n"), std::string::npos);

    // Pre-filled outputs of 9 entries each are replaced by the file's contents.
    const Vrml v = load(dir / "m.wrl", holding(9, 9, 9));
    EXPECT_EQ(v.vertices, t.vertices);
    EXPECT_EQ(v.faces, t.faces);
    expectUvNear(v.uv, t.uv);
    EXPECT_EQ(v.units, PhysicalUnits(3));
    // The reader resolves the url against the model's folder and returns the joined path as shown.
    EXPECT_EQ(v.textureName, dir.path() + "//skin.png");
    // cv::Size is (width, height), so a 3-row, 2-column image is (2, 3).
    ASSERT_EQ(v.texture.size(), cv::Size(2, 3));
    EXPECT_EQ(v.texture.at<cv::Vec3b>(2, 1), cv::Vec3b(10, 20, 30));

    // The same text, encrypted as a whole under the key manager's key.
    static const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    static const unsigned char iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The key manager is a process-wide singleton, so the key set here applies to every later save
    // until reset.
    vorlune::EncryptionKeyManager::getInstance()->setKey(key, iv);
    ondrel::saveModelToVRML(dir / "e.wrl", &t.vertices, &t.faces, &t.uv, dir / "skin.png", nullptr, nullptr,
                            PhysicalUnits(3), true);
    // Restores the default key so later tests do not run under this one.
    vorlune::EncryptionKeyManager::getInstance()->resetToDefault();
    // The external tool decrypts the whole file as AES-256-CBC, with the key and IV passed in hex.
    ASSERT_EQ(velmora_test::runTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K",
                                     "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", "-iv",
                                     "09080706050403020100010203040506", "-in", dir / "e.wrl", "-out",
                                     dir / "plain.wrl"}),
              0);
    // This save passed no image yet decrypts to the earlier text, so the image argument does not
    // change the model text.
    EXPECT_EQ(readFile(dir / "plain.wrl"), text);
}

TEST(ModelFilesVrml, FlatArraysWriteWhatTheirMeshWrites) {
    TempFolder dir;
    const Triangles t;
    std::vector<float> flat, uv;
    for (const cv::Point3f& p : t.vertices) flat.insert(flat.end(), {p.x, p.y, p.z});
    for (const auto& corners : t.uv)
        for (const cv::Point2d& c : corners) uv.insert(uv.end(), {float(c.x), float(c.y)});
    UvMapping narrowed(t.faces.size());
    // Each triangle uses six floats (three corners of u and v), so float i belongs to face i / 6.
    // Narrowing to float first makes both writers print the same digits.
    for (size_t i = 0; i < uv.size(); i += 2) narrowed[i / 6].emplace_back(uv[i], uv[i + 1]);
    ondrel::saveFloatModelToVRML(dir / "f.wrl", &flat, &t.faces, &uv, "t.png", nullptr, nullptr, PhysicalUnits(1),
                                 false);
    ondrel::saveModelToVRML(dir / "m.wrl", &t.vertices, &t.faces, &narrowed, "t.png", nullptr, nullptr,
                            PhysicalUnits(1), false);
    // The flat-array writer must produce the same bytes as the point-based writer for the same
    // mesh.
    EXPECT_EQ(readFile(dir / "f.wrl"), readFile(dir / "m.wrl"));

    // Vertex floats no longer come in threes, so the save is refused.
    flat.pop_back();
    EXPECT_THROW(ondrel::saveFloatModelToVRML(dir / "g.wrl", &flat, &t.faces, &uv, "", nullptr, nullptr,
                                              PhysicalUnits(1), false),
                 vorlune::CheckFailedException);
    flat.push_back(0);
    // An odd number of texture floats is refused the same way.
    uv.pop_back();
    EXPECT_THROW(ondrel::saveFloatModelToVRML(dir / "g.wrl", &flat, &t.faces, &uv, "", nullptr, nullptr,
                                              PhysicalUnits(1), false),
                 vorlune::CheckFailedException);
    // Neither refusal created the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "g.wrl"));
}

TEST(ModelFilesVrml, WriterRefusesBeforeWritingAndReportsAFailedImage) {
    TempFolder dir;
    const Triangles t;
    // One uv entry for two faces is refused. In shortCorner, the second entry has two corners
    // where its face has three.
    const UvMapping oneEntry{t.uv[0]};
    const UvMapping shortCorner{t.uv[0], {{0, 0}, {1, 1}}};
    const std::vector<std::string> badComment{"fine", "two\nlines"};
    const cv::Mat image(2, 2, CV_8UC1, cv::Scalar(1));
    struct Case {
        const char* name;
        const Faces* faces;
        const UvMapping* uv;
        std::string textureName;
        const std::vector<std::string>* comments;
        const cv::Mat* texture;
    } cases[] = {
        {"uv not one per face", &t.faces, &oneEntry, "t.png", nullptr, nullptr},
        {"uv corners differ", &t.faces, &shortCorner, "t.png", nullptr, nullptr},
        {"uv without faces", nullptr, &t.uv, "t.png", nullptr, nullptr},
        {"comment with a line end", &t.faces, nullptr, "", &badComment, nullptr},
        {"texture name with a quote", &t.faces, &t.uv, "a\"b.png", nullptr, nullptr},
        {"texture name with CR", &t.faces, &t.uv, "a\rb.png", nullptr, nullptr},
    };
    // Every case throws from a check and leaves no model file behind.
    for (const Case& c : cases) {
        EXPECT_THROW(ondrel::saveModelToVRML(dir / "x.wrl", &t.vertices, c.faces, c.uv, c.textureName, c.texture,
                                             c.comments, PhysicalUnits(1), false),
                     vorlune::CheckFailedException)
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wrl")) << c.name;
    }
    // The image library's own exception, as for the other formats.
    EXPECT_THROW(ondrel::saveModelToVRML(dir / "x.wrl", &t.vertices, &t.faces, &t.uv, dir / "t.nothing", &image,
                                         nullptr, PhysicalUnits(1), false),
                 cv::Exception);
    // The unknown image extension fails in the image library before the model file is opened.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wrl"));

    // An empty list and an empty image are "not given"; an image that cannot be written raises
    // before the model file is written: a new one is not made, an old one stays as it was.
    const UvMapping empty;
    const cv::Mat nothing;
    // Both an empty uv list and an empty image count as absent: no texCoord block is written and
    // no image file is made.
    ondrel::saveModelToVRML(dir / "y.wrl", &t.vertices, &t.faces, &empty, dir / "y.png", &nothing, nullptr,
                            PhysicalUnits(1), false);
    EXPECT_EQ(readFile(dir / "y.wrl").find("texCoord"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "y.png"));
    // An existing model file; a failed image write must leave its contents as they were.
    const std::string old = dir.write("old.wrl", "old");
    for (const std::string& model : {dir / "z.wrl", old}) {
        try {
            // The folder "none" does not exist, so writing the image fails. The error must name
            // the image path, whether the model path is new or existing.
            ondrel::saveModelToVRML(model, &t.vertices, &t.faces, &t.uv, dir / "none/z.png", &image, nullptr,
                                    PhysicalUnits(1), false);
            ADD_FAILURE() << "a failed image write was not reported";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(dir / "none/z.png"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "z.wrl"));
    EXPECT_EQ(readFile(old), "old");
}

// The writer's scene around the given lines.
std::string scene(const std::string& body, const std::string& url = "") {
    // Builds a minimal scene with four vertices, so valid corner indices are 0..3. body follows
    // the coordinate block, and the texture line is added only when a url is given.
    return "#VRML V2.0 utf8\n# Physical units: " + physicalUnits2string(PhysicalUnits(2)) +
           "\nTransform {\nchildren\n[\nShape\n{\ngeometry IndexedFaceSet\n{\ncoord Coordinate\n{\npoint\n[\n"
           "0 0 0, 1 0 0, 0 1 0, 1 1 0, \n]\n}\n" +
           body + "}\n" + (url.empty() ? "" : "texture ImageTexture { url \"" + url + "\" }\n") + "}\n]\n}\n";
}

TEST(ModelFilesVrml, ReadsOtherSpellingsOfTheLayout) {
    TempFolder dir;
    // A 1x1 image beside the model, so the url "t.png" resolves and loads.
    cv::imwrite(dir / "t.png", cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)));
    // Commas between indices, a trailing comma, a line of blanks, CR LF line ends, "[" on the keyword
    // line (numbers there are not read), a negative texture index (coordinate 0 instead).
    std::string text = scene(
        "texCoord TextureCoordinate { point [ 9 9\n0.5 0.25 1 1 \n   \n0 0\n]\n}\ntexCoordIndex\n[\n0 1 2 -1\n"
        "2 -5 1 -1\n]\ncoordIndex\n[\n0, 1, 2, -1,\n \n1, 3, 2, -1\n]\n",
        "t.png");
    std::string crlf;
    // Turns every LF into CR LF.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    LogCapture log(google::GLOG_ERROR);
    const Vrml v = load(dir.write("o.wrl", crlf));
    EXPECT_EQ(v.vertices.size(), 4u);
    EXPECT_EQ(v.faces, Faces({{0, 1, 2}, {1, 3, 2}}));
    // The points read are (0.5, 0.25), (1, 1) and (0, 0), since "9 9" sits on the keyword line.
    // With y turned back into 1 - y, index 0 gives (0.5, 0.75). In the second face, -5 falls back
    // to coordinate 0.
    EXPECT_EQ(v.uv, UvMapping({{{0.5, 0.75}, {1, 0}, {0, 1}}, {{0, 1}, {0.5, 0.75}, {1, 0}}}));
    EXPECT_EQ(v.units, PhysicalUnits(2));
    EXPECT_EQ(v.texture.size(), cv::Size(1, 1));
    // One error text is logged for this file, yet every output above is filled.
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>{"Wrong VRML file!"});

    // Indices are integers: exact past 2^24 when no vertices are read to bound them.
    Faces faces;
    // No vertex output is requested, so nothing bounds the indices. 2^24 + 1 and 2^32 must come
    // back exact, which neither a float nor a 32-bit integer could hold.
    ondrel::loadModelFromVRML(dir.write("big.wrl", "coordIndex\n[\n16777217 0 4294967296 -1\n]\n"), nullptr, &faces,
                              nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, Faces({{16777217, 0, 4294967296}}));

    // Without texture coordinates or indices no uvMapping is built; without a texture no image is
    // looked for.
    const Vrml bare = load(dir.write("b.wrl", scene("coordIndex\n[\n0 1 2 -1\n]\n")), holding(0, 0, 2));
    EXPECT_EQ(bare.faces, Faces({{0, 1, 2}}));
    EXPECT_EQ(bare.uv.size(), 2u);
    EXPECT_TRUE(bare.textureName.empty());
}

// The coordinates of another tool's layout are not found: a caller wanting vertices gets nothing,
// one wanting only faces gets them.
TEST(ModelFilesVrml, ForeignLayoutIsRefusedWhenItsVerticesAreWanted) {
    TempFolder dir;
    // "coord DEF ... Coordinate {" differs from the writer's "coord Coordinate" line, so the
    // reader's coordinate search does not match it.
    const std::string path = dir.write(
        "vtk.wrl",
        "#VRML V2.0 utf8\nTransform {\n  children [\n    Shape {\n      geometry IndexedFaceSet {\n"
        "        coord DEF VTKcoordinates Coordinate {\n          point [\n            0 0 0,\n"
        "            1 0 0,\n            0 1 0,\n          ]\n        }\n        coordIndex  [\n"
        "          0, 1, 2, -1,\n        ]\n      }\n    }\n  ]\n}\n");
    LogCapture log(google::GLOG_ERROR);
    // The load is refused as a whole: the 5 pre-filled vertices stay, faces stay empty and units
    // stay at the marker value.
    const Vrml v = load(path, holding(5, 0, 0));
    EXPECT_EQ(v.vertices.size(), 5u);
    EXPECT_TRUE(v.faces.empty());
    EXPECT_EQ(v.units, PhysicalUnits(9));
    EXPECT_EQ(log.count("Wrong VRML file!"), 1u);

    Faces faces;
    // Asking only for faces skips the coordinate search, and the face list is read.
    ondrel::loadModelFromVRML(path, nullptr, &faces, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(faces, Faces({{0, 1, 2}}));
}

TEST(ModelFilesVrml, HostileFilesAreRefusedWithoutTouchingTheOutputs) {
    TempFolder dir;
    // A valid triangle block, reused to build cases that fail elsewhere.
    const std::string faces = "coordIndex\n[\n0 1 2 -1\n]\n";
    const std::string points = "coord Coordinate\n{\npoint\n[\n0 0 0, 1 0 0, 0 1 0, \n]\n}\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no [ in the coordinates", "#VRML\ncoord Coordinate\n{\npoint\n0 0 0\n"},
        {"no ] in the coordinates", "coord Coordinate\n{\npoint\n[\n0 0 0, 1 0 0, 0 1 0\n"},
        {"no [ in the face block", scene("coordIndex\n0 1 2 -1\n")},
        {"coordinates without a list", "coord Coordinate\ncoordIndex\n[\n0 1 2 -1\n]\n"},
        {"no ] in the face block", points + "coordIndex\n[\n0 1 2 -1\n"},
        {"a quad", scene("coordIndex\n[\n0 1 2 3 -1\n]\n")},
        {"a quad among triangles", scene("coordIndex\n[\n0 1 2 -1 0 1 3 2 -1 1 2 3 -1\n]\n")},
        {"a negative corner", scene("coordIndex\n[\n0 -2 1 -1\n]\n")},
        {"a corner past the vertices", scene("coordIndex\n[\n0 1 4 -1\n]\n")},
        {"a corner beyond 64 bits", scene("coordIndex\n[\n0 1 99999999999999999999 -1\n]\n")},
        {"a corner that is no number", scene("coordIndex\n[\n0 x 1 -1\n]\n")},
        {"a texture polygon", scene("texCoord TextureCoordinate\n{\npoint\n[\n0 0\n]\n}\ntexCoordIndex\n[\n"
                                    "0 0 0 0 -1\n]\n" + faces)},
        {"a texture block without ]", points + faces + "texCoordIndex\n[\n0 0 0 -1\n"},
        {"no coordinates", "#VRML V2.0 utf8\n" + faces},
        {"texture indices without coordinates", scene("texCoordIndex\n[\n0 1 2 -1\n]\n" + faces)},
        {"texture indices with an empty coordinate list",
         scene("texCoord TextureCoordinate\n{\npoint\n[\n]\n}\ntexCoordIndex\n[\n0 0 0 -1\n]\n" + faces)},
    };
    for (const auto& c : cases) {
        // Non-empty outputs with distinct sizes, a texture name and units of 7, so a refused load
        // can be seen to change none of them.
        const Vrml before{Points(1), Faces(2), UvMapping(3), cv::Mat(), "kept", PhysicalUnits(7)};
        LogCapture log(google::GLOG_ERROR);
        const Vrml v = load(dir.write("h.wrl", c.second), before);
        EXPECT_EQ(v.vertices.size(), 1u) << c.first;
        EXPECT_EQ(v.faces.size(), 2u) << c.first;
        EXPECT_EQ(v.uv.size(), 3u) << c.first;
        EXPECT_EQ(v.textureName, "kept") << c.first;
        EXPECT_EQ(v.units, PhysicalUnits(7)) << c.first;
        // Every refusal logs this text exactly once.
        EXPECT_EQ(log.count("the VRML file is not read"), 1u) << c.first;
    }

    // Texture URLs that leave the file's folder, or name no regular file, load nothing.
    for (const std::string url : {"../t.png", "/etc/passwd", "sub/../../t.png", "."}) {
        const Vrml v = load(dir.write("u.wrl", scene(faces, url)));
        EXPECT_EQ(v.faces.size(), 1u) << url;
        EXPECT_TRUE(v.texture.empty()) << url;
    }
    LogCapture info;
    // A missing file keeps the pre-filled vertex and reports at INFO level.
    EXPECT_EQ(load(dir / "missing.wrl", holding(1, 0, 0)).vertices.size(), 1u);
    EXPECT_EQ(info.count(google::GLOG_INFO, "Error: can't load mesh from "), 1u);
}

}  // namespace
