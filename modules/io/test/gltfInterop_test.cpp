// Files of the glTF writer read by other authors' readers: the Khronos validator and three.js under
// Node, Blender's importer and Assimp. The suite writes every case once and runs each external
// reader once over all of them.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include <opencv2/imgcodecs.hpp>

#include "io/test/gltfNodeChecks.hpp"
#include "io/test/gltfTestScenes.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "utils/test/testSupport.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

using gltf_test::SeamCube;
using gltf_test::SkinnedStrip;
using velmora_test::TempFolder;
using vorlune::GltfWriter;

// The first two channels rise with x and y, so a swapped width and height would show. At 64 by 32
// the largest values, 4·63 = 252 and 8·31 = 248, stay within a byte.
cv::Mat gradientImage(int width, int height) {
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(4 * x), uchar(8 * y), 128);
    return image;
}

// Two morph targets of the seam cube: the first lifts the top, the second pushes x out.
std::vector<std::vector<cv::Point3f>> cubeTargets() {
    const SeamCube cube;
    std::vector<std::vector<cv::Point3f>> targets(2);
    for (const cv::Point3f& v : cube.vertices) {
        // One displacement per cube vertex, in the cube's vertex order, which the checks later
        // index by face corner.
        targets[0].push_back({0, 0, v.z > 0.5f ? 0.5f : 0.0f});
        targets[1].push_back({v.x > 0.5f ? 0.25f : -0.25f, 0, 0});
    }
    return targets;
}

// Unevenly spaced key times, shared by the written skin animation and the Blender frame check.
const std::vector<float> skinKeyTimes{0.0f, 0.5f, 1.25f};

// Writes every file once for the suite, then runs the Node checks and Blender once over all of
// them. Their JSON reports are kept in static members that every test reads by file name. The
// folder lives until TearDownTestSuite.
class GltfInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // The cases are written before the paths are listed, since write records each name in
        // names_.
        writeCases();
        std::vector<std::string> paths;
        for (const auto& name : names_) paths.push_back(*folder_ / name);

        // Returns one report per file, keyed by file name, which is how nodeReport looks them up.
        node_ = gltf_test::nodeChecks(paths);

        // Blender runs headless with default settings and exits with code 1 if the script raises;
        // the arguments after "--" reach the script as the paths to read.
        std::vector<std::string> blender{"blender", "-b", "--factory-startup", "-noaudio", "--python-exit-code", "1",
                                         "--python", std::string(VELMORA_SOURCE_DIR) + "/tests/blender/readGltf.py",
                                         "--"};
        blender.insert(blender.end(), paths.begin(), paths.end());
        const std::string blenderText = velmora_test::toolOutput(blender);
        // The report is the JSON after the "GLTF-REPORT " marker, whose twelve characters are
        // skipped.
        const size_t marker = blenderText.find("GLTF-REPORT ");
        if (marker != std::string::npos) {
            // With no newline after the marker, the length wraps and substr takes the rest of the
            // text.
            const size_t end = blenderText.find('\n', marker);
            blender_ = gltf_test::parseJson(blenderText.substr(marker + 12, end - marker - 12));
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static void write(const GltfWriter& writer, const std::string& name, bool embedded = false) {
        // The last five characters are ".gltf", so "skin.gltf" gets "skin.bin" beside it; the
        // embedded case passes an empty binary path.
        const std::string stem = name.substr(0, name.size() - 5);
        writer.WriteToFile(*folder_ / name, embedded ? "" : *folder_ / (stem + ".bin"));
        names_.push_back(name);
    }

    static void writeCases() {
        const SeamCube cube;
        {
            GltfWriter writer;
            // AddTexture takes the model index that AddModel returns.
            writer.AddTexture(writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping), gradientImage(64, 32));
            write(writer, "textured.gltf");
        }
        {
            GltfWriter writer;
            writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping);
            write(writer, "seam_cube.gltf");
        }
        {
            // The cube as six quads: fanned into the same twelve triangles.
            std::vector<std::vector<size_t>> quads;
            std::vector<std::vector<cv::Point2d>> quadUv;
            // The cube's sides are consecutive triangle pairs. Each quad takes the first
            // triangle's three corners and the second triangle's last corner.
            for (size_t f = 0; f < cube.faces.size(); f += 2) {
                quads.push_back({cube.faces[f][0], cube.faces[f][1], cube.faces[f][2], cube.faces[f + 1][2]});
                quadUv.push_back({cube.uvMapping[f][0], cube.uvMapping[f][1], cube.uvMapping[f][2],
                                  cube.uvMapping[f + 1][2]});
            }
            GltfWriter writer;
            writer.AddModel(&cube.vertices, &quads, &quadUv);
            write(writer, "quads.gltf");
        }
        {
            GltfWriter writer;
            writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping);
            const SkinnedStrip strip;
            // Two models in one writer become two meshes and, as the three.js check expects, two
            // scene roots.
            writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
            write(writer, "two_models.gltf");
        }
        {
            GltfWriter writer;
            writer.AddTexture(writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping), gradientImage(16, 16));
            write(writer, "embedded.gltf", true);
        }
        {
            GltfWriter writer;
            writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping);
            // The name, and so the buffer uri beside it, holds blanks, '#', parentheses and a
            // non-ASCII letter, all of which each reader must get through.
            write(writer, "head model #1 (é).gltf");
        }
        {
            GltfWriter writer;
            const int mesh = writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping);
            writer.AddBlendshapes(mesh, cubeTargets());
            // Three keys by two targets, one row per key; three.js reads these back at times 0,
            // 0.5 and 1, flattened row by row.
            cv::Mat weights = (cv::Mat_<float>(3, 2) << 0, 0, 1, 0.5f, 0.25f, 1);
            writer.AddAnimation(0, "morph", weights, 0.5f);
            write(writer, "targets.gltf");
        }
        {
            GltfWriter writer;
            SkinnedStrip strip;
            const int mesh = writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
            writer.AddSkeleton(mesh, strip.nodes, strip.bones);
            vorlune::Animation animation;
            animation.name = "bend";
            animation.timeframes = {skinKeyTimes};
            // One entry per skeleton node; only nodes 1 and 2, which the reports name Hip and
            // Knee, get keys.
            animation.nodesAnimation.resize(strip.nodes.size());
            vorlune::NodeAnimation& knee = animation.nodesAnimation[2];
            for (float t : skinKeyTimes) {
                PoseRT pose;
                // At t = 1.25 the knee turns 1.25 rad about z, sits at y = 0.3125 and has a y
                // scale of 2.25; at t = 0.5 its y scale is 1.5, as the readers check.
                pose.setRvec(0, 0, t);
                pose.setTvec(1, 0.25 * t, 0);
                knee.poses.push_back(pose);
                knee.scales.push_back({1, 1 + t, 1});
            }
            // Hip turned by quaternions about z, given unnormalised.
            for (float t : skinKeyTimes) {
                // Each key is x, y, z, w with length 2. At t = 1.25 the normalised z and w are
                // sin(0.625) and cos(0.625).
                const float half = 0.5f * t;
                for (float value : {0.0f, 0.0f, 2 * std::sin(half), 2 * std::cos(half)})
                    animation.nodesAnimation[1].quaternions.push_back(value);
            }
            writer.AddAnimations(0, {animation});
            write(writer, "skin.gltf");
        }
        {
            // A mesh the host built without indices, given morph targets and a skin by the writer.
            GltfWriter writer;
            SkinnedStrip strip;
            const int mesh = gltf_test::addUnindexedStrip(writer, strip);
            // One target of 12 vertices times three floats, lifting every vertex by 0.25 in z.
            std::vector<std::vector<float>> targets(1, std::vector<float>(36, 0.0f));
            for (size_t v = 0; v < 12; ++v) targets[0][3 * v + 2] = 0.25f;
            writer.AddBlendshapes(mesh, targets);
            writer.AddSkeleton(mesh, strip.nodes, strip.bones);
            write(writer, "host_built.gltf");
        }
        // A writer with nothing added must still write a file that every reader opens.
        write(GltfWriter(), "empty.gltf");
    }

    // A name with no report gives a null value, so a missing report fails the assertions instead
    // of throwing.
    static const Json::Value& nodeReport(const std::string& name) { return node_[name]; }
    static const Json::Value& blenderReport(const std::string& name) { return blender_[name]; }

    static TempFolder* folder_;
    static std::vector<std::string> names_;
    static Json::Value node_;
    static Json::Value blender_;
};

TempFolder* GltfInterop::folder_ = nullptr;
std::vector<std::string> GltfInterop::names_;
Json::Value GltfInterop::node_;
Json::Value GltfInterop::blender_;

TEST_F(GltfInterop, EveryFileValidatesWithoutErrors) {
    // A missing Node fails the test instead of skipping it.
    ASSERT_TRUE(velmora_test::haveTool("node"));
    ASSERT_FALSE(node_.isNull()) << "the Node checks printed nothing";
    for (const std::string& name : names_) {
        const Json::Value& report = nodeReport(name);
        ASSERT_TRUE(report.isMember("validator")) << name << ": " << report["validatorFailure"].asString();
        EXPECT_EQ(report["validator"]["errors"].asInt(), 0) << name << ": " << report["validator"]["messages"];
        // Messages of severity 1 or below are printed for inspection; only the error count fails
        // the test.
        for (const Json::Value& message : report["validator"]["messages"])
            if (message["severity"].asInt() <= 1)
                std::cout << "[validator] " << name << ": " << message["code"].asString() << " "
                          << message["pointer"].asString() << "\n";
    }
}

TEST_F(GltfInterop, ThreeJsBuildsTheSeamCubeCornerByCorner) {
    const SeamCube cube;
    // All the cube files, the quads included, must give the same corners as the triangle faces.
    for (const char* name : {"seam_cube.gltf", "quads.gltf", "head model #1 (é).gltf", "textured.gltf"}) {
        const Json::Value& three = nodeReport(name)["three"];
        ASSERT_EQ(three["meshes"].size(), 1u) << name << nodeReport(name)["threeFailure"];
        const Json::Value& mesh = three["meshes"][0];
        // Every vertex meets three sides, so it is split in three.
        EXPECT_EQ(mesh["vertexCount"].asInt(), 24) << name;
        // Twelve triangles make 36 indices.
        ASSERT_EQ(mesh["indexCount"].asInt(), 36) << name;
        for (size_t f = 0; f < cube.faces.size(); ++f)
            for (size_t c = 0; c < 3; ++c) {
                // three.js indexes its split vertices, so each corner is traced through its index
                // to the position and uv it must carry.
                const int index = mesh["indices"][Json::ArrayIndex(3 * f + c)].asInt();
                const cv::Point3f& v = cube.vertices[cube.faces[f][c]];
                EXPECT_EQ(mesh["positions"][3 * index].asFloat(), v.x) << name;
                EXPECT_EQ(mesh["positions"][3 * index + 1].asFloat(), v.y) << name;
                EXPECT_EQ(mesh["positions"][3 * index + 2].asFloat(), v.z) << name;
                EXPECT_EQ(mesh["uvs"][2 * index].asFloat(), float(cube.uvMapping[f][c].x)) << name;
                EXPECT_EQ(mesh["uvs"][2 * index + 1].asFloat(), float(cube.uvMapping[f][c].y)) << name;
            }
    }
    // The two-model file gives two meshes under two roots; the empty file gives none.
    EXPECT_EQ(nodeReport("two_models.gltf")["three"]["meshes"].size(), 2u);
    EXPECT_EQ(nodeReport("two_models.gltf")["three"]["rootCount"].asInt(), 2);
    EXPECT_EQ(nodeReport("empty.gltf")["three"]["meshes"].size(), 0u);
    EXPECT_EQ(nodeReport("embedded.gltf")["three"]["meshes"].size(), 1u);
}

// The validator decodes the written images and must find the 64 by 32 size given, and a width of
// 16 for the embedded one.
TEST_F(GltfInterop, ValidatorSeesTheTextureSize) {
    const Json::Value& images = nodeReport("textured.gltf")["validator"]["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["width"].asInt(), 64);
    EXPECT_EQ(images[0]["height"].asInt(), 32);
    EXPECT_EQ(nodeReport("embedded.gltf")["validator"]["images"][0]["width"].asInt(), 16);
}

TEST_F(GltfInterop, ThreeJsReadsTargetsAndTheirWeightAnimation) {
    const Json::Value& three = nodeReport("targets.gltf")["three"];
    ASSERT_EQ(three["meshes"].size(), 1u) << nodeReport("targets.gltf")["threeFailure"];
    const Json::Value& mesh = three["meshes"][0];
    ASSERT_EQ(mesh["morphTargetCount"].asInt(), 2);
    const SeamCube cube;
    const auto targets = cubeTargets();
    // Only x and z are compared, because every displacement from cubeTargets has y = 0.
    for (Json::ArrayIndex t = 0; t < 2; ++t)
        for (size_t f = 0; f < cube.faces.size(); ++f)
            for (size_t c = 0; c < 3; ++c) {
                // Every split copy carries the displacement of the vertex it copies.
                const int index = mesh["indices"][Json::ArrayIndex(3 * f + c)].asInt();
                const cv::Point3f& d = targets[t][cube.faces[f][c]];
                EXPECT_EQ(mesh["morphTargets"][t][3 * index].asFloat(), d.x);
                EXPECT_EQ(mesh["morphTargets"][t][3 * index + 2].asFloat(), d.z);
            }
    ASSERT_EQ(three["animations"].size(), 1u);
    const Json::Value& track = three["animations"][0]["tracks"][0];
    EXPECT_EQ(three["animations"][0]["name"].asString(), "morph");
    // The key times and the weight rows flattened, as written into targets.gltf.
    EXPECT_EQ(track["times"], gltf_test::parseJson("[0, 0.5, 1]"));
    EXPECT_EQ(track["values"], gltf_test::parseJson("[0, 0, 1, 0.5, 0.25, 1]"));
}

TEST_F(GltfInterop, ThreeJsReadsTheSkinAndItsNodeAnimations) {
    const Json::Value& three = nodeReport("skin.gltf")["three"];
    ASSERT_EQ(three["meshes"].size(), 1u) << nodeReport("skin.gltf")["threeFailure"];
    const Json::Value& mesh = three["meshes"][0];
    EXPECT_TRUE(mesh["skinned"].asBool());
    EXPECT_EQ(mesh["bones"].asInt(), 2);
    const SkinnedStrip strip;
    // three.js builds four joint weights per vertex.
    ASSERT_EQ(mesh["skinWeight"].size(), 4 * Json::ArrayIndex(mesh["vertexCount"].asInt()));
    for (size_t f = 0; f < strip.faces.size(); ++f)
        for (size_t c = 0; c < 3; ++c) {
            const Json::ArrayIndex index = mesh["indices"][Json::ArrayIndex(3 * f + c)].asUInt();
            // Links are stored per source vertex, so each split copy is checked against the vertex
            // of its corner.
            const auto& links = strip.bones.links[strip.faces[f][c]];
            // A link without weight keeps the joint it was given.
            EXPECT_EQ(mesh["skinIndex"][4 * index + 1].asInt(), links[1].bone);
            EXPECT_NEAR(mesh["skinWeight"][4 * index].asDouble(), links[0].weight, 1e-6);
            EXPECT_NEAR(mesh["skinWeight"][4 * index + 1].asDouble(), links[1].weight, 1e-6);
        }
    ASSERT_EQ(three["animations"].size(), 1u);
    std::map<std::string, Json::Value> tracks;
    // Tracks are keyed by name. Hip.quaternion, Knee.position, Knee.scale and Knee.quaternion are
    // expected, each at the three key times.
    for (const Json::Value& track : three["animations"][0]["tracks"]) tracks[track["name"].asString()] = track;
    ASSERT_EQ(tracks.size(), 4u) << three["animations"][0];
    for (const auto& [name, track] : tracks)
        EXPECT_EQ(track["times"], gltf_test::parseJson("[0, 0.5, 1.25]")) << name;
    const Json::Value& hip = tracks["Hip.quaternion"];
    ASSERT_EQ(hip["values"].size(), 12u);
    EXPECT_NEAR(hip["values"][10].asDouble(), std::sin(0.625), 1e-6);  // normalised from length 2
    EXPECT_NEAR(hip["values"][11].asDouble(), std::cos(0.625), 1e-6);
    // Position value 7 is the third key's y, 0.25 · 1.25 = 0.3125. Scale value 4 is the second
    // key's y, 1 + 0.5. Quaternion value 10 is the third key's z.
    EXPECT_NEAR(tracks["Knee.position"]["values"][7].asDouble(), 0.3125, 1e-6);
    EXPECT_NEAR(tracks["Knee.scale"]["values"][4].asDouble(), 1.5, 1e-6);
    EXPECT_NEAR(tracks["Knee.quaternion"]["values"][10].asDouble(), std::sin(0.625), 1e-6);
}

TEST_F(GltfInterop, ThreeJsReadsTheUnindexedMeshTheHostBuilt) {
    const Json::Value& three = nodeReport("host_built.gltf")["three"];
    ASSERT_EQ(three["meshes"].size(), 1u) << nodeReport("host_built.gltf")["threeFailure"];
    const Json::Value& mesh = three["meshes"][0];
    // Without indices, three.js keeps the 12 corners as 12 vertices with an index count of 0.
    EXPECT_EQ(mesh["vertexCount"].asInt(), 12);
    EXPECT_EQ(mesh["indexCount"].asInt(), 0);
    EXPECT_EQ(mesh["morphTargetCount"].asInt(), 1);
    EXPECT_TRUE(mesh["skinned"].asBool());
    const SkinnedStrip strip;
    ASSERT_EQ(mesh["skinWeight"].size(), 48u);
    // With no index buffer, corner c of face f is vertex 3f + c, and element 1 of its four weights
    // is the second link's weight.
    for (size_t f = 0; f < strip.faces.size(); ++f)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(mesh["skinWeight"][Json::ArrayIndex(4 * (3 * f + c) + 1)].asDouble(),
                        strip.bones.links[strip.faces[f][c]][1].weight, 1e-6);
}

TEST_F(GltfInterop, BlenderImportsTheSameGeometry) {
    ASSERT_TRUE(velmora_test::haveTool("blender"));
    ASSERT_FALSE(blender_.isNull()) << "Blender printed no report";
    for (const std::string& name : names_)
        EXPECT_FALSE(blenderReport(name).isMember("failure")) << name << ": " << blenderReport(name)["failure"];
    const SeamCube cube;
    // Corners are compared as multisets, so the test relies on which corners occur and how often,
    // not on the order Blender lists them.
    const Json::Value& mesh = blenderReport("seam_cube.gltf")["meshes"][0];
    EXPECT_EQ(mesh["polygons"].asInt(), 12);
    // Blender keeps the corners in glTF's order; its v axis points up.
    ASSERT_EQ(mesh["corners"].size(), 36u);
    std::multiset<std::vector<float>> expected, imported;
    // Blender's v is 1 - v of glTF, so a uv of (0.25, 0) is expected as (0.25, 1).
    for (size_t f = 0; f < cube.faces.size(); ++f)
        for (size_t c = 0; c < 3; ++c) {
            const cv::Point3f& v = cube.vertices[cube.faces[f][c]];
            // glTF's +y up becomes Blender's +z up: (x, y, z) -> (x, -z, y).
            expected.insert({v.x, -v.z, v.y, float(cube.uvMapping[f][c].x), 1.0f - float(cube.uvMapping[f][c].y)});
        }
    for (const Json::Value& corner : mesh["corners"]) {
        std::vector<float> values;
        // Both sides are rounded to five decimals, so float noise from the import does not break
        // equality.
        for (const Json::Value& value : corner) values.push_back(std::round(value.asFloat() * 1e5f) / 1e5f);
        imported.insert(values);
    }
    std::multiset<std::vector<float>> roundedExpected;
    for (auto values : expected) {
        for (float& value : values) value = std::round(value * 1e5f) / 1e5f;
        roundedExpected.insert(values);
    }
    EXPECT_EQ(imported, roundedExpected);
    EXPECT_EQ(blenderReport("textured.gltf")["images"][0], gltf_test::parseJson("[64, 32]"));
    EXPECT_EQ(blenderReport("two_models.gltf")["meshes"].size(), 2u);
    // The quads were fanned into triangles on write, so Blender also counts 12 polygons.
    EXPECT_EQ(blenderReport("quads.gltf")["meshes"][0]["polygons"].asInt(), 12);

    const Json::Value& targets = blenderReport("targets.gltf");
    ASSERT_EQ(targets["meshes"][0]["shapeKeys"].size(), 2u);
    // The weight animation of targets.gltf must import as at least one action.
    ASSERT_FALSE(targets["actions"].empty());

    const Json::Value& skin = blenderReport("skin.gltf");
    EXPECT_EQ(skin["bones"].asInt(), 2);
    ASSERT_EQ(skin["meshes"].size(), 1u);
    const Json::Value& weights = skin["meshes"][0]["weights"];
    const SkinnedStrip strip;
    ASSERT_FALSE(weights.empty());
    // Some vertex of the strip is expected to be weighted half to Hip and half to Knee.
    bool sawHalf = false;
    for (const Json::Value& vertex : weights)
        if (vertex.isMember("Hip") && vertex.isMember("Knee"))
            sawHalf = sawHalf || (std::fabs(vertex["Hip"].asDouble() - 0.5) < 1e-6 && std::fabs(vertex["Knee"].asDouble() - 0.5) < 1e-6);
    EXPECT_TRUE(sawHalf) << weights;
    // Key times come back as frames at the scene's rate, time 0 at frame 0.
    const double fps = skin["fps"].asDouble();
    // Frames are scaled by 1000 and rounded on both sides. At 24 fps, for example, 1.25 s is frame
    // 30 and compares as 30000.
    std::set<long> frames;
    for (const Json::Value& action : skin["actions"])
        for (const Json::Value& curve : action["curves"])
            for (const Json::Value& key : curve["keys"]) frames.insert(std::lround(key[0].asDouble() * 1000));
    std::set<long> expectedFrames;
    for (float t : skinKeyTimes) expectedFrames.insert(std::lround(1000 * t * fps));
    EXPECT_EQ(frames, expectedFrames);
}

#ifdef VELMORA_HAVE_ASSIMP
TEST_F(GltfInterop, AssimpReadsTheSameCounts) {
    struct Expected {
        const char* name;
        unsigned meshes, vertices, faces, animMeshes, bones, animations;
    };
    // The expected meshes, vertices, faces, morph targets, bones and animations per file. The seam
    // cube splits into 24 vertices, and the host-built strip keeps its 12 corners.
    const Expected cases[] = {
        {"seam_cube.gltf", 1, 24, 12, 0, 0, 0}, {"quads.gltf", 1, 24, 12, 0, 0, 0},
        {"embedded.gltf", 1, 24, 12, 0, 0, 0},
        {"targets.gltf", 1, 24, 12, 2, 0, 1},   {"skin.gltf", 1, 6, 4, 0, 2, 1},
        {"host_built.gltf", 1, 12, 4, 1, 2, 0},
    };
    // Assimp 5.2 opens buffer uris without decoding their percent escapes, so the file with blanks
    // in its name is left to the other readers.
    for (const Expected& e : cases) {
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, so the counts are those the file states.
        const aiScene* scene = importer.ReadFile(*folder_ / e.name, 0);
        ASSERT_TRUE(scene) << e.name << ": " << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, e.meshes) << e.name;
        const aiMesh& mesh = *scene->mMeshes[0];
        EXPECT_EQ(mesh.mNumVertices, e.vertices) << e.name;
        EXPECT_EQ(mesh.mNumFaces, e.faces) << e.name;
        EXPECT_EQ(mesh.mNumAnimMeshes, e.animMeshes) << e.name;
        EXPECT_EQ(mesh.mNumBones, e.bones) << e.name;
        EXPECT_EQ(scene->mNumAnimations, e.animations) << e.name;
    }
    // This one importer serves the rest of the test. Each ReadFile frees the scene from the call
    // before, so textured must not be used once skin is read.
    Assimp::Importer importer;
    const aiScene* textured = importer.ReadFile(*folder_ / "textured.gltf", 0);
    ASSERT_TRUE(textured && textured->mNumTextures == 1);
    const aiTexture& texture = *textured->mTextures[0];
    // The texture's data is read as mWidth bytes of an encoded image and decoded to check its
    // size.
    const cv::Mat decoded = cv::imdecode(
        cv::Mat(1, int(texture.mWidth), CV_8U, reinterpret_cast<void*>(texture.pcData)), cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.size(), cv::Size(64, 32));

    const aiScene* skin = importer.ReadFile(*folder_ / "skin.gltf", 0);
    ASSERT_TRUE(skin && skin->mNumAnimations == 1);
    const aiAnimation& animation = *skin->mAnimations[0];
    ASSERT_EQ(animation.mNumChannels, 2u);
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
        const aiNodeAnim& channel = *animation.mChannels[c];
        // Only the knee channel carries the position and scale keys checked here; the hip's
        // channel is skipped.
        if (std::string(channel.mNodeName.C_Str()) != "Knee") continue;
        ASSERT_EQ(channel.mNumPositionKeys, 3u);
        // The third position key's y is 0.25 · 1.25, and the second scaling key's y is 1 + 0.5.
        EXPECT_NEAR(channel.mPositionKeys[2].mValue.y, 0.3125, 1e-6);
        EXPECT_NEAR(channel.mScalingKeys[1].mValue.y, 1.5, 1e-6);
    }
    const aiMesh& skinMesh = *skin->mMeshes[0];
    for (unsigned b = 0; b < skinMesh.mNumBones; ++b)
        for (unsigned w = 0; w < skinMesh.mBones[b]->mNumWeights; ++w) {
            const aiVertexWeight& weight = skinMesh.mBones[b]->mWeights[w];
            if (weight.mWeight == 0.0f) continue;  // the unused links
            const float x = skinMesh.mVertices[weight.mVertexId].x;
            // Weights follow the vertex's x: bone 0 gets 1 - x/2 and bone 1 gets x/2, so a vertex
            // at x = 1 is split half and half.
            EXPECT_NEAR(weight.mWeight, b == 0 ? 1 - x / 2 : x / 2, 1e-6);
        }
}
#endif

}  // namespace
