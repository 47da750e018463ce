// SMD files: round trips, the reader's welding and renumbering, refusals and hostile files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "ondrel/io/smdFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;
using Links = std::vector<std::vector<vorlune::BoneLink>>;

// Holds every output of loadModelFromSMD, so a test loads a file in one call and compares whole
// fields; saving reads the same fields back out.
struct Smd {
    Points vertices, normals;
    Faces faces;
    UvMapping uv;
    vorlune::MaterialData materials;
    vorlune::BonesData bones;
    std::string skeleton;
};

// Every output pointer is passed, so the reader fills all parts; when reading stops on an error,
// the fields keep what was stored up to that point, which the format-problem test relies on.
Smd load(const std::string& path) {
    Smd s;
    ondrel::loadModelFromSMD(path, &s.vertices, &s.normals, &s.faces, &s.uv, &s.materials, &s.bones, &s.skeleton);
    return s;
}

// Two triangles sharing an edge, two bones, two materials; every number fits six digits.
Smd sample() {
    Smd s;
    s.vertices = {{0, 0, 0}, {1.5f, 0, 0}, {0, 2.25f, -1}, {1, 1, 0.125f}};
    s.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {1, 0, 0}, {0, -1, 0}};
    s.faces = {{0, 1, 2}, {2, 1, 3}};
    s.uv = {{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}, {{0.5, 0.6}, {0.3, 0.4}, {1, 0.75}}};
    s.materials.materialNames = {"skin.png", "eyes"};
    s.materials.facesMaterialIndices = {1, 0};
    // Bone names carry their quotes, because the writer emits the name as is and the reader
    // returns the quoted token unchanged.
    s.bones.bones[0].name = "\"root\"";
    s.bones.bones[0].parent = -1;
    s.bones.bones[1].name = "\"head\"";
    s.bones.bones[1].parent = 0;
    // One link list per vertex; vertex 2 has none, which is written as a link count of 0 followed
    // by a trailing blank.
    s.bones.links = {{{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}, {}, {{1, 1.0f}}};
    // The skeleton text is stored with CRLF line ends, the same form the reader returns, so it
    // compares equal after a round trip.
    s.skeleton = "skeleton\r\ntime 0\r\n  0 0 0 0 0 0 0\r\n  1 0 1 0 0 0 0\r\nend\r\n";
    return s;
}

// Writes every part of the sample, so a reader round trip can compare all of them.
void save(const std::string& path, const Smd& s) {
    ondrel::saveModelToSMD(path, &s.vertices, &s.normals, &s.faces, &s.uv, &s.materials, &s.bones, &s.skeleton,
                           false);
}

// Weights are compared exactly; values such as 0.25 and 0.75 survive writing and reading without
// rounding. A size mismatch at either level returns false.
bool sameLinks(const Links& a, const Links& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t l = 0; l < a[i].size(); ++l)
            if (a[i][l].bone != b[i][l].bone || a[i][l].weight != b[i][l].weight) return false;
    }
    return true;
}

TEST(ModelFilesSmd, WritesTheLayoutAndReadsBackWithLfOrCrLf) {
    TempFolder dir;
    const Smd s = sample();
    save(dir / "m.smd", s);
    const std::string text = readFile(dir / "m.smd");
    // rfind with position 0 is a prefix test. Face 0 uses material 1, "eyes", so it comes first.
    // Its first vertex line "0 0 0 0 0 0 1 0.1 0.2 1 0 1" reads as parent 0, position (0,0,0),
    // normal (0,0,1), uv (0.1,0.2), one link to bone 0 with weight 1.
    EXPECT_EQ(text.rfind("version 1\r\nnodes\r\n  0 \"root\" -1\r\n  1 \"head\" 0\r\nend\r\n" + s.skeleton +
                             "triangles\r\neyes\r\n  0 0 0 0 0 0 1 0.1 0.2 1 0 1\r\n"
                             "  0 1.5 0 0 0 0.6 0.8 0.3 0.4 2 0 0.25 1 0.75\r\n  0 0 2.25 -1 1 0 0 0.5 0.6 0 \r\n",
                         0),
              0u)
        << text;
    // The triangles section closes with "end" after a CRLF.
    EXPECT_EQ(text.substr(text.size() - 7), "\r\nend\r\n");

    // Removing every CR gives an LF-only copy, so the same checks show that the reader accepts
    // both line ends.
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    for (const std::string& path : {dir / "m.smd", dir.write("lf.smd", lf)}) {
        const Smd r = load(path);
        EXPECT_EQ(r.vertices, s.vertices) << path;
        EXPECT_EQ(r.normals, s.normals) << path;
        EXPECT_EQ(r.faces, s.faces) << path;
        EXPECT_EQ(r.uv, s.uv) << path;
        // The reader numbers materials in order of first use: face 0's "eyes" comes first, so the
        // names come back swapped and the indices become {0, 1}, while each face keeps the same
        // name.
        EXPECT_EQ(r.materials.materialNames, std::vector<std::string>({"eyes", "skin.png"})) << path;
        EXPECT_EQ(r.materials.facesMaterialIndices, std::vector<std::int16_t>({0, 1})) << path;
        ASSERT_EQ(r.bones.bones.size(), 2u) << path;
        EXPECT_EQ(r.bones.bones.at(1).name, "\"head\"") << path;
        EXPECT_EQ(r.bones.bones.at(1).parent, 0) << path;
        EXPECT_EQ(r.bones.bones.at(0).parent, -1) << path;
        EXPECT_TRUE(sameLinks(r.bones.links, s.bones.links)) << path;
    }
    // The skeleton section is returned verbatim, CRLF line ends included.
    EXPECT_EQ(load(dir / "m.smd").skeleton, s.skeleton);

    // Without bones only the header and the skeleton section; without inputs the defaults.
    ondrel::saveModelToSMD(dir / "n.smd", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(readFile(dir / "n.smd"), "version 1\r\nskeleton\nend\n");
    // No bones but three empty link lists: the nodes section is empty, the one face gets the
    // material "stub", and normals and uv are written as zeros.
    vorlune::BonesData bare;
    bare.links.resize(3);
    const Points three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Faces one{{0, 1, 2}};
    ondrel::saveModelToSMD(dir / "d.smd", &three, nullptr, &one, nullptr, nullptr, &bare, nullptr, false);
    // Each vertex line reads as parent 0, the position, a zero normal, a zero uv and a link count
    // of 0 with a trailing blank.
    EXPECT_EQ(readFile(dir / "d.smd"), "version 1\r\nnodes\r\nend\r\nskeleton\nend\ntriangles\r\nstub\r\n"
                                       "  0 0 0 0 0 0 0 0 0 0 \r\n  0 1 0 0 0 0 0 0 0 0 \r\n"
                                       "  0 0 1 0 0 0 0 0 0 0 \r\nend\r\n");
}

TEST(ModelFilesSmd, WeldsExactPositionsRenumbersAfterBlenderImplicitAndNumbersMaterials) {
    TempFolder dir;
    // Node 0, "blender_implicit", is dropped and later ids shift down by one. Face 1's first
    // corner repeats face 0's position (1,0,0) with a normal of 9 9 9 and a link, and face 2 has
    // -0, then NaN twice. The repeated "skin" header names the same material.
    const std::string text =
        "version 1\n// a comment\nnodes\n0 \"blender_implicit\" -1\n1   \"root\"  0\nend\nskeleton\ntime 0\nend\n"
        "triangles\nskin\n"
        "0 0 0 0 0 0 1 0 0 1 2 1\n0 1 0 0 0 0 1 0 0 0\n0 0 1 0 0 0 1 0 0 0\n"
        "skin\n"
        "0 1 0 0 9 9 9 0 0 1 1 1\n0 0 1 0 0 0 1 0 0 0\n0 1 1 0 0 0 1 0 0 0\n"
        "eyes\n"
        "0 -0 0 0 0 0 1 0 0 0\n0 nan 0 0 0 0 1 0 0 0\n0 nan 0 0 0 0 1 0 0 0\n"
        "end\n";
    const Smd s = load(dir.write("w.smd", text));
    ASSERT_EQ(s.bones.bones.size(), 1u);
    EXPECT_EQ(s.bones.bones.at(0).name, "\"root\"");
    EXPECT_EQ(s.bones.bones.at(0).parent, -1);
    // Face 1 reuses positions 1 and 2 and adds (1,1,0) as 3. Face 2 welds -0 onto vertex 0, and
    // each NaN corner gets a new index, 4 and 5.
    EXPECT_EQ(s.faces, Faces({{0, 1, 2}, {1, 2, 3}, {0, 4, 5}}));
    ASSERT_EQ(s.vertices.size(), 6u);  // -0 welds with 0; NaN welds with nothing, not even itself
    EXPECT_TRUE(std::isnan(s.vertices[4].x) && std::isnan(s.vertices[5].x));
    EXPECT_EQ(s.normals[1], cv::Point3f(0, 0, 1));  // the first corner's normal stays
    // Six welded vertices give six link lists.
    ASSERT_EQ(s.bones.links.size(), 6u);
    ASSERT_EQ(s.bones.links[0].size(), 1u);
    EXPECT_EQ(s.bones.links[0][0].bone, 1);  // bone 2 of the file
    // Vertex 1's links come from its first corner, which had none; the later corner's link to file
    // bone 1 is dropped with its normal.
    EXPECT_TRUE(s.bones.links[1].empty());
    EXPECT_EQ(s.materials.materialNames, std::vector<std::string>({"skin", "eyes"}));
    // Both "skin" faces get index 0; "eyes" is numbered 1.
    EXPECT_EQ(s.materials.facesMaterialIndices, std::vector<std::int16_t>({0, 0, 1}));
    // The LF file's skeleton comes back with CRLF line ends.
    EXPECT_EQ(s.skeleton, "skeleton\r\ntime 0\r\nend\r\n");
}

TEST(ModelFilesSmd, FormatProblemsEndTheReadingKeepingWhatWasStored) {
    TempFolder dir;
    // The shortest header that reaches the triangles section; good adds one complete triangle
    // under material "m".
    const std::string head = "version 1\nnodes\n0 root -1\nend\nskeleton\nend\ntriangles\n";
    const std::string good = "m\n0 0 0 0 0 0 1 0 0 0\n0 1 0 0 0 0 1 0 0 0\n0 0 1 0 0 0 1 0 0 0\n";
    const std::string vertex = "0 2 2 2 0 0 1 0 0 ";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
        // How many faces the reader must have kept before it stopped; faces, material indices and
        // uv are checked against it together.
        size_t faces;
    } cases[] = {
        {"empty", "", " incorrect format, header section not found, aborting...", 0},
        {"no nodes", "version 1\nbones\n", " incorrect format, 'nodes' section not found, aborting...", 0},
        {"no skeleton", "version 1\nnodes\nend\n", " incorrect format, 'skeleton' section not found, aborting...", 0},
        {"no triangles", "version 1\nnodes\nend\nskeleton\nend\nfaces\n",
         " incorrect format, 'triangles' section not found, aborting...", 0},
        {"bone without name", "version 1\nnodes\n0\n", " incorrect format, could not read bone name, aborting...", 0},
        {"bone without parent", "version 1\nnodes\n0 a\n", " incorrect format, could not read parent bone, aborting...",
         0},
        {"long bone line", "version 1\nnodes\n0 " + std::string(1100, 'a') + " -1\n",
         " incorrect format, line longer than 1023 characters, aborting...", 0},
        {"bone id too large", "version 1\nnodes\n2147483648 a -1\n", " incorrect format, number 2147483648 too large", 0},
        {"truncated triangle", head + good + "m\n0 0 0 0 0 0 1 0 0 0\n", " could not read vertex, aborting...", 1},
        {"no coordinate", head + good + "m\n0 1\n", " could not read coordinate, aborting...", 1},
        {"no normal", head + good + "m\n0 1 2 3 0 0\n", " could not read normal, aborting...", 1},
        {"no uv", head + good + "m\n0 1 2 3 0 0 1 0\n", " could not read uv, aborting...", 1},
        {"no link count", head + good + "m\n0 1 2 3 0 0 1 0 0\n", " could not read num bone links, aborting...", 1},
        {"no link bone", head + good + "m\n" + vertex + "2 0 1\n", " could not read link bone idx, aborting...", 1},
        {"no link weight", head + good + "m\n" + vertex + "1 0\n", " could not read bone weight, aborting...", 1},
        {"negative link count", head + good + "m\n" + vertex + "-1\n", " incorrect format, negative number of bone links", 1},
        {"link count too large", head + good + "m\n" + vertex + "99999999999\n", " incorrect format, number 99999999999 too large", 1},
        {"coordinate too large", head + good + "m\n0 1e39 0 0 0 0 1 0 0 0\n", " incorrect format, number 1e39 too large", 1},
        {"long vertex line", head + good + "m\n" + vertex + "0" + std::string(1100, ' ') + "\n",
         " incorrect format, line longer than 1023 characters, aborting...", 1},
    };
    // Each case gets its own log capture and must produce exactly one error, whose text starts
    // with the function name followed by the expected message.
    for (const Case& c : cases) {
        LogCapture log(google::GLOG_ERROR);
        const Smd s = load(dir.write("h.smd", c.text));
        EXPECT_EQ(s.faces.size(), c.faces) << c.name;
        EXPECT_EQ(s.materials.facesMaterialIndices.size(), c.faces) << c.name;
        EXPECT_EQ(s.uv.size(), c.faces) << c.name;
        const std::vector<std::string> errors = log.texts(google::GLOG_ERROR);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].rfind(std::string("loadModelFromSMD") + c.message, 0), 0u) << c.name << ": " << errors[0];
    }

    // Material positions are 16-bit: the 32,768th distinct material ends the reading.
    std::string many = head;
    // substr(2) drops "m\n", so each triangle gets its own name m0 to m32767, that is 32768
    // distinct materials; the last one is refused, leaving 32767 names and faces.
    for (int i = 0; i < 32768; ++i) many += "m" + std::to_string(i) + "\n" + good.substr(2);
    LogCapture log(google::GLOG_ERROR);
    const Smd s = load(dir.write("many.smd", many));
    EXPECT_EQ(s.materials.materialNames.size(), 32767u);
    EXPECT_EQ(s.faces.size(), 32767u);
    EXPECT_EQ(log.count("loadModelFromSMD incorrect format, more than 32767 materials, aborting..."), 1u);

    // A file that cannot be opened produces a single error naming the path.
    LogCapture missing(google::GLOG_ERROR);
    load(dir / "missing.smd");
    EXPECT_EQ(missing.texts(google::GLOG_ERROR), std::vector<std::string>{"Can't load mesh from " + dir / "missing.smd"});
}

TEST(ModelFilesSmd, WriterRefusesWhatDoesNotMatchBeforeWriting) {
    TempFolder dir;
    // The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* name;
        void (*spoil)(Smd&);
    } cases[] = {
        {"no bones", [](Smd&) {}},
        {"a quad", [](Smd& s) { s.faces[1].push_back(0); }},
        {"an index past the end", [](Smd& s) { s.faces[1][2] = 4; }},
        {"normals short", [](Smd& s) { s.normals.pop_back(); }},
        {"links short", [](Smd& s) { s.bones.links.pop_back(); }},
        {"uv not per face", [](Smd& s) { s.uv.pop_back(); }},
        {"uv not three", [](Smd& s) { s.uv[0].pop_back(); }},
        {"materials short", [](Smd& s) { s.materials.facesMaterialIndices.pop_back(); }},
        {"material past the names", [](Smd& s) { s.materials.facesMaterialIndices[0] = 2; }},
        {"negative material", [](Smd& s) { s.materials.facesMaterialIndices[0] = -1; }},
        {"empty bone name", [](Smd& s) { s.bones.bones[1].name.clear(); }},
        {"bone name with a blank", [](Smd& s) { s.bones.bones[1].name = "left arm"; }},
        {"bone name with a tab", [](Smd& s) { s.bones.bones[1].name = "left\tarm"; }},
        {"material name with LF", [](Smd& s) { s.materials.materialNames[0] = "a\nb"; }},
        {"material named end", [](Smd& s) { s.materials.materialNames[0] = "end"; }},
        {"material name of a comment", [](Smd& s) { s.materials.materialNames[1] = "//eyes"; }},
        {"material name of an indented comment", [](Smd& s) { s.materials.materialNames[1] = " \t// eyes"; }},
        {"unused material named end", [](Smd& s) { s.materials.materialNames.push_back("end"); }},
        // What the reader or other readers would take for another skeleton.
        {"negative bone id", [](Smd& s) { s.bones.bones[-2] = s.bones.bones[1]; }},
        {"missing parent", [](Smd& s) { s.bones.bones[1].parent = 7; }},
        {"parent below -1", [](Smd& s) { s.bones.bones[1].parent = -3; }},
        {"a bone its own parent", [](Smd& s) { s.bones.bones[1].parent = 1; }},
        {"a parent cycle", [](Smd& s) {
             // Bone 2 copies bone 1 under another name, so the names stay distinct; bones 1 and 2
             // then name each other as parents, a chain that never reaches -1.
             s.bones.bones[2] = s.bones.bones[1];
             s.bones.bones[2].name = "tail";
             s.bones.bones[1].parent = 2;
             s.bones.bones[2].parent = 1;
         }},
        {"link to a missing bone", [](Smd& s) { s.bones.links[3][0].bone = 5; }},
        {"link to a negative bone", [](Smd& s) { s.bones.links[0][0].bone = -3; }},
        {"NaN vertex", [](Smd& s) { s.vertices[3].y = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite vertex", [](Smd& s) { s.vertices[0].z = -std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases) {
        Smd s = sample();
        c.spoil(s);
        // The "no bones" case leaves the sample intact but passes null bones alongside the other
        // data, which must also throw.
        const bool withBones = std::string(c.name) != "no bones";
        EXPECT_THROW(ondrel::saveModelToSMD(dir / "x.smd", &s.vertices, &s.normals, &s.faces, &s.uv, &s.materials,
                                            withBones ? &s.bones : nullptr, &s.skeleton, false),
                     vorlune::CheckFailedException)
            << c.name;
        // The refusal comes before the file is opened, so no x.smd exists after any failing case.
        EXPECT_FALSE(std::filesystem::exists(dir / "x.smd")) << c.name;
    }

    // Names close to those read back as they are.
    for (const std::string name : {"end ", " end", "End", "ends", "a//b", "/ /", "", "  "}) {
        Smd s = sample();
        s.materials.materialNames[0] = name;
        save(dir / "near.smd", s);
        const Smd r = load(dir / "near.smd");
        EXPECT_EQ(r.faces, s.faces) << '"' << name << '"';
        // Face 0 uses material 1, so the names come back as {"eyes", name}.
        EXPECT_EQ(r.materials.materialNames, std::vector<std::string>({"eyes", name})) << '"' << name << '"';
    }
}

}  // namespace
