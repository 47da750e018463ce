// Extension dispatch, the writers' last step, the texture loader and the text-line helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/encryption/encryption.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using modelfiles_test::SmallMesh;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;

// Goes through the generic dispatcher with only vertices, faces and uv given, every other input
// null or empty and units 1, so the extension alone picks the writer.
void save(const std::string& path, const SmallMesh& m) {
    ondrel::saveModel(path, &m.vertices, nullptr, &m.faces, &m.uv, "", nullptr, nullptr, nullptr, PhysicalUnits(1),
                      false, nullptr, nullptr, nullptr, nullptr);
}

TEST(ModelFilesDispatch, ExtensionsPickReadersAndWritersCaseSensitively) {
    TempFolder dir;
    SmallMesh m;
    save(dir / "m.ply", m);
    // The copies have the same bytes under an all-capitals and a mixed-case extension; only the
    // all-capitals one loads.
    std::filesystem::copy_file(dir / "m.ply", dir / "m.PLY");
    std::filesystem::copy_file(dir / "m.ply", dir / "m.Ply");

    std::vector<cv::Point3f> vertices;
    ondrel::loadModel(dir / "m.PLY", &vertices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(vertices, m.vertices);

    // Logging is captured from here on, so the three expected errors are the mixed-case load and
    // the two saves below.
    LogCapture log;
    vertices.clear();
    ondrel::loadModel(dir / "m.Ply", &vertices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(vertices.empty());
    // The writers accept neither the all-capitals nor the mixed-case extension, unlike the reader
    // above, which took ".PLY"; no file appears.
    save(dir / "n.PLY", m);
    save(dir / "n.Ply", m);
    EXPECT_FALSE(std::filesystem::exists(dir / "n.PLY"));
    EXPECT_FALSE(std::filesystem::exists(dir / "n.Ply"));
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>(3, "Unknown data format!"));
}

// A face naming a vertex the file does not hold is refused by every writer in the same words, and
// a face of fewer corners than the format holds by the writers of those formats, before any file
// is touched; the others write it.
TEST(ModelFilesDispatch, WritersRefuseFacesNamingMissingVerticesBeforeWriting) {
    // Each case spoils a fresh SmallMesh in one way and lists the extensions whose writers must
    // refuse it; every other extension in the loop must write the file.
    struct Case {
        const char* label;
        void (*spoil)(SmallMesh&);
        const char* message;
        std::vector<std::string> refusing;
    };
    // The "(5 vs. 5)" text shows SmallMesh has five vertices, so index 5 is one past the end. The
    // corner cases drop the matching uv entries too, so faces and uv keep matching lengths and
    // only the corner count differs. "face 0 has no corners, and a" is the part shared by the OBJ
    // wording ("and an OBJ ...") and the VRML wording ("and a VRML ...").
    const Case cases[] = {
        {"index past the vertices", [](SmallMesh& m) { m.faces[1][2] = 5; }, "index < vertices->size() (5 vs. 5)",
         {".ply", ".obj", ".wrl", ".vrml"}},
        {"two corners", [](SmallMesh& m) {
             m.faces[1].pop_back();
             m.uv[1].pop_back();
         }, "face 1 has 2 corners, and a VRML face needs at least three", {".wrl", ".vrml"}},
        {"no corners", [](SmallMesh& m) {
             m.faces[0].clear();
             m.uv[0].clear();
         }, "face 0 has no corners, and a", {".obj", ".wrl", ".vrml"}},
    };
    const std::vector<std::string> extensions = {".ply", ".obj", ".wrl", ".vrml"};
    for (const Case& c : cases) {
        for (const std::string& extension : extensions) {
            SCOPED_TRACE(c.label + extension);
            TempFolder dir;
            SmallMesh m;
            c.spoil(m);
            // This extension must throw only if it is in the case's refusing list.
            const bool refused = std::count(c.refusing.begin(), c.refusing.end(), extension) != 0;
            try {
                save(dir / ("m" + extension), m);
                EXPECT_FALSE(refused) << "written";
            } catch (const vorlune::CheckFailedException& e) {
                EXPECT_TRUE(refused) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            // A refusal must leave the folder empty, so the check runs before any file is created;
            // a successful write leaves it non-empty.
            EXPECT_EQ(std::filesystem::is_empty(dir.path()), refused);
        }
    }
    // The STL writer's words, and the flat form of the VRML writer.
    TempFolder dir;
    SmallMesh m;
    // One triangle naming vertex 5, past the last vertex.
    m.faces = {{0, 1, 5}};
    EXPECT_THROW(save(dir / "m.stl", m), vorlune::CheckFailedException);
    // Three vertices packed as nine floats, so index 3 in the face below is out of range.
    const std::vector<float> flat = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const std::vector<std::vector<size_t>> outside = {{0, 1, 3}};
    EXPECT_THROW(ondrel::saveFloatModel(dir / "f.wrl", &flat, &outside, nullptr, "", nullptr, nullptr,
                                        PhysicalUnits(1), false),
                 vorlune::CheckFailedException);
    // Neither refused call left a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A face's texture number must name a material the OBJ's MTL file defines, or a "TextureFile" line
// of the PLY header when the header has any. Without texture names the MTL file defines material_0
// for the texture name; a PLY header without "TextureFile" lines names nothing for any number, and
// the numbers are written as a file without such lines holds them.
TEST(ModelFilesDispatch, TextureNumbersMustNameAWrittenTexture) {
    SmallMesh m;
    const std::vector<std::string> names = {"a.png", "b.png"}, noNames;
    struct Case {
        const char* extension;
        std::vector<int> numbers;
        const std::vector<std::string>* textureNames;
        bool refused;
    };
    // For OBJ, two names refuse number 2 but accept -1, a null name list refuses 1, and an empty
    // list accepts all zeros but refuses 1. For PLY, two names refuse 2 and accept 1, and with a
    // null or empty list any number, even 7, is written.
    const Case cases[] = {
        {".obj", {0, 1, 2}, &names, true},   {".obj", {0, 1, -1}, &names, false}, {".obj", {0, 1, 1}, nullptr, true},
        {".obj", {0, 0, 0}, &noNames, false}, {".obj", {0, 0, 1}, &noNames, true},
        {".ply", {0, 1, 2}, &names, true},   {".ply", {0, 1, 1}, &names, false},  {".ply", {0, 0, 0}, nullptr, false},
        {".ply", {0, 0, 7}, &noNames, false},
    };
    for (const Case& c : cases) {
        // The trace shows the extension and the third face's number, the entry that differs
        // between most cases.
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.numbers[2]));
        TempFolder dir;
        // No texture name: the PLY header then names no texture file at all.
        auto write = [&] {
            ondrel::saveModel(dir / (std::string("m") + c.extension), &m.vertices, nullptr, &m.faces, &m.uv, "",
                              nullptr, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, c.textureNames,
                              &c.numbers);
        };
        // A refusal must leave the folder empty; accepted writes are only checked for not
        // throwing.
        if (c.refused) {
            EXPECT_ANY_THROW(write());
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        } else {
            EXPECT_NO_THROW(write());
        }
    }
}

// A texture the image library has no encoder for is reported as a file that cannot be written.
TEST(ModelFilesDispatch, UnwritableTextureImagesRaiseRuntimeErrors) {
    // A two-channel 8-bit image; the assert confirms, with the image library's own writer, that
    // PNG cannot encode it, so the loop tests real encoder failures.
    const cv::Mat twoChannels(4, 4, CV_8UC2, cv::Scalar(1, 2));
    ASSERT_ANY_THROW(cv::imwrite(TempFolder() / "probe.png", twoChannels));
    // Each writer must turn the encoder failure into a std::runtime_error whose text names t.png;
    // a cv::Exception reaching the caller counts as a failure.
    for (const char* extension : {".ply", ".fbx", ".wrl"}) {
        SCOPED_TRACE(extension);
        TempFolder dir;
        SmallMesh m;
        try {
            ondrel::saveModel(dir / (std::string("m") + extension), &m.vertices, nullptr, &m.faces, &m.uv,
                              dir / "t.png", &twoChannels, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr,
                              nullptr, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const cv::Exception& e) {
            ADD_FAILURE() << "the image library's own error: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("t.png"), std::string::npos) << e.what();
        }
    }
}

TEST(ModelFilesDispatch, VrmlSmdAndStlLoadByEitherCase) {
    TempFolder dir;
    // Two triangles over four vertices, each face with its own three uv corners.
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {1, 3, 2}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    ondrel::saveModel(dir / "m.wrl", &vertices, nullptr, &faces, &uv, "t.png", nullptr, nullptr, nullptr,
                      PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
    ondrel::saveModel(dir / "m.stl", &vertices, nullptr, &faces, nullptr, "", nullptr, nullptr, nullptr,
                      PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
    // The SMD writer gets a bones record holding one empty link list per vertex.
    vorlune::BonesData bones;
    bones.links.resize(vertices.size());
    ondrel::saveModelToSMD(dir / "m.smd", &vertices, nullptr, &faces, &uv, nullptr, &bones, nullptr, false);
    std::filesystem::copy_file(dir / "m.wrl", dir / "m.WRL");
    std::filesystem::copy_file(dir / "m.smd", dir / "m.SMD");
    std::filesystem::copy_file(dir / "m.stl", dir / "m.STL");

    // Every output starts with a marker value, so the checks below show whether each reader
    // replaces, appends to or leaves alone each output.
    struct Loaded {
        std::vector<cv::Point3f> vertices, normals{{7, 7, 7}};
        std::vector<std::vector<size_t>> faces;
        std::vector<std::vector<cv::Point2d>> uv{{{5, 5}}};
        cv::Mat texture = cv::Mat(1, 1, CV_8UC1);
        std::string textureName = "kept";
        PhysicalUnits units = PhysicalUnits(4);
    };
    auto load = [&](const std::string& name) {
        Loaded l;
        ondrel::loadModel(dir / name, &l.vertices, &l.normals, &l.faces, &l.uv, &l.texture, &l.textureName, &l.units);
        return l;
    };
    for (const char* name : {"m.wrl", "m.WRL"}) {
        const Loaded l = load(name);
        EXPECT_EQ(l.vertices, vertices) << name;
        EXPECT_EQ(l.faces, faces) << name;
        EXPECT_EQ(l.uv, uv) << name;
        EXPECT_EQ(l.units, PhysicalUnits(2)) << name;
        EXPECT_EQ(l.normals, std::vector<cv::Point3f>({{7, 7, 7}})) << name;  // VRML has no normals
    }
    for (const char* name : {"m.smd", "m.SMD"}) {
        const Loaded l = load(name);
        EXPECT_EQ(l.vertices, vertices) << name;
        // One marker normal plus one per vertex gives five.
        EXPECT_EQ(l.normals.size(), 5u) << name;  // appended
        EXPECT_EQ(l.faces, faces) << name;
        // The uv marker plus one entry per face gives three.
        EXPECT_EQ(l.uv.size(), 3u) << name;
        EXPECT_EQ(l.textureName, "kept") << name;
        EXPECT_EQ(l.units, PhysicalUnits(4)) << name;
    }
    for (const char* name : {"m.stl", "m.STL"}) {
        const Loaded l = load(name);
        // STL gives each triangle its own corners, so two triangles come back as six vertices and
        // faces (0,1,2) and (3,4,5); the normals, uv, texture, name and units keep their markers.
        EXPECT_EQ(l.vertices.size(), 6u) << name;
        EXPECT_EQ(l.faces, std::vector<std::vector<size_t>>({{0, 1, 2}, {3, 4, 5}})) << name;
        EXPECT_EQ(l.normals, std::vector<cv::Point3f>({{7, 7, 7}})) << name;
        EXPECT_EQ(l.uv.size(), 1u) << name;
        EXPECT_EQ(l.texture.size(), cv::Size(1, 1)) << name;
        EXPECT_EQ(l.textureName, "kept") << name;
        EXPECT_EQ(l.units, PhysicalUnits(4)) << name;
    }
}

TEST(ModelFilesDispatch, StreamFormReadsOnlyPly) {
    SmallMesh m;
    TempFolder dir;
    // The texture name carries a sub-folder; the name read back keeps only the file part.
    ondrel::saveModel(dir / "m.ply", &m.vertices, nullptr, &m.faces, &m.uv, "sub/skin.png", nullptr, nullptr, nullptr,
                      PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
    const std::string bytes = readFile(dir / "m.ply");
    std::istringstream ply(bytes), other(bytes);
    std::vector<std::vector<size_t>> faces;
    std::string name;
    PhysicalUnits units = PhysicalUnits(0);
    // The name only chooses the reader by its extension, accepted here in capitals; the bytes come
    // from the stream.
    ondrel::loadModel("any.PLY", ply, nullptr, nullptr, &faces, nullptr, &name, &units);
    EXPECT_EQ(faces, m.faces);
    EXPECT_EQ(name, "skin.png");
    EXPECT_EQ(units, PhysicalUnits(2));

    LogCapture log;
    faces.clear();
    // Same PLY bytes under an .obj name: there is no stream reader for it, so nothing is read and
    // one error is logged.
    ondrel::loadModel("any.obj", other, nullptr, nullptr, &faces, nullptr, &name, &units);
    EXPECT_TRUE(faces.empty());
    EXPECT_EQ(log.texts(google::GLOG_ERROR),
              std::vector<std::string>{"Unknown data format! implement more istream loaders!"});
}

TEST(ModelFilesDispatch, SaveStreamToFileEncryptsToWholeBlocks) {
    static const unsigned char key[32] = {7};
    static const unsigned char iv[16] = {3};
    // The key manager is a single shared instance, so the test sets its own key here and restores
    // the default at the end.
    vorlune::EncryptionKeyManager::getInstance()->setKey(key, iv);
    TempFolder dir;
    for (size_t size : {0, 1, 15, 16, 17}) {
        std::stringstream plain(std::string(size, 'x'));
        std::stringstream cipher(std::string(size, 'x'));
        saveStreamToFile(plain, dir / "p.bin", false);
        saveStreamToFile(cipher, dir / "c.bin", true);
        EXPECT_EQ(readFile(dir / "p.bin"), std::string(size, 'x'));
        // Encrypted output is padded to whole 16-byte blocks with at least one byte added: sizes
        // 0, 1 and 15 give 16, and 16 and 17 give 32.
        EXPECT_EQ(readFile(dir / "c.bin").size(), (size / 16 + 1) * 16) << size;
        std::ifstream in(dir / "c.bin", std::ios::binary);
        std::stringstream out;
        // Decryption must return exactly the plain bytes, with the padding removed.
        decryptIfstream(in, out);
        EXPECT_EQ(out.str(), std::string(size, 'x'));
    }
    // Only what lies after the read position is written.
    std::stringstream partial("headbody");
    partial.seekg(4);
    saveStreamToFile(partial, dir / "p.bin", false);
    EXPECT_EQ(readFile(dir / "p.bin"), "body");
    // A target folder that does not exist raises std::runtime_error.
    EXPECT_THROW(saveStreamToFile(partial, dir / "missing/p.bin", false), std::runtime_error);
    vorlune::EncryptionKeyManager::getInstance()->resetToDefault();
}

TEST(ModelFilesDispatch, LoadTextureResolvesBesideTheModel) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "scans");
    cv::imwrite(dir / "scans/tex.png", cv::Mat(3, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    cv::Mat texture;
    std::string path;
    // The path joins the model's folder and the texture name, and the test expects two slashes
    // between them.
    loadTexture(dir / "scans/head.ply", "tex.png", &texture, &path);
    EXPECT_EQ(path, dir / "scans//tex.png");
    EXPECT_EQ(texture.channels(), 4);  // kept as stored
    EXPECT_EQ(texture.size(), cv::Size(2, 3));

    // A model name without a folder resolves against "."; a missing image leaves the texture empty
    // and does not throw.
    loadTexture("head.ply", "nothing-here.png", &texture, &path);
    EXPECT_EQ(path, ".//nothing-here.png");
    EXPECT_TRUE(texture.empty());

    LogCapture log;
    // An empty texture name is logged at INFO level, not as an error.
    loadTexture("head.ply", "", &texture, &path);
    EXPECT_EQ(log.texts(google::GLOG_INFO),
              std::vector<std::string>{"Error: textureName doesn't exist in mesh file."});
}

TEST(ModelFilesTextLines, SplitsAndCleansLikeTheReadersExpect) {
    struct Case {
        const char* text;
        char delimiter;
        std::vector<float> values;
    } cases[] = {
        {"1 2 3", ' ', {1, 2, 3}},  {"1  2", ' ', {1}},   {"1 2 ", ' ', {1, 2}},
        {" 1", ' ', {}},            {"0.5,abc,2", ',', {0.5f, 0, 2}}, {"", ' ', {}},
    };
    // Each run starts the output at {42} to show it is cleared. A doubled space stops parsing
    // after the first value, a leading space gives nothing, a trailing one is ignored, and a
    // non-number between commas reads as 0.
    for (const Case& c : cases) {
        std::vector<float> values{42};
        string2floats(c.text, values, c.delimiter);
        EXPECT_EQ(values, c.values) << c.text;
    }
    // The trailing space and carriage return are removed; a line made only of comment marks is
    // left as it is.
    std::string line = "v 1 2 3 \r";
    cleanLine(line);
    EXPECT_EQ(line, "v 1 2 3");
    line = "###";
    cleanLine(line);
    EXPECT_EQ(line, "###");

    std::vector<std::string> names{"a", "b", "a"};
    // indexOf gives the position of the first match, and -1 when there is none or the range is
    // empty.
    EXPECT_EQ(vorlune::indexOf(std::string("a"), names.begin(), names.end()), 0);
    EXPECT_EQ(vorlune::indexOf(std::string("c"), names.begin(), names.end()), -1);
    EXPECT_EQ(vorlune::indexOf(std::string("a"), names.end(), names.end()), -1);
}

TEST(ModelFilesTextLines, ReadNextNonCommentedLineSkipsCommentsAndEndsOnFailure) {
    TempFolder dir;
    // Comment lines are skipped, indented ones included; the returned line keeps its own tab and
    // trailing space. The blank line after it comes back as an empty line, and only the end of the
    // stream gives false.
    std::ifstream in(dir.write("s.smd", "// one\n  // two\n\tdata \n\n"));
    std::string line;
    ASSERT_TRUE(readNextNonCommentedLine(in, line, "//"));
    EXPECT_EQ(line, "\tdata ");
    ASSERT_TRUE(readNextNonCommentedLine(in, line, "//"));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(readNextNonCommentedLine(in, line, "//"));

    std::ifstream folder(dir.path());  // opens, but every read fails
    EXPECT_FALSE(readNextNonCommentedLine(folder, line, "//"));
}

}  // namespace
