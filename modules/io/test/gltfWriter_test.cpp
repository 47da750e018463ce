// The glTF writer's document, buffer layout and refusals.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <opencv2/imgcodecs.hpp>

#include "io/test/gltfTestScenes.hpp"
#include "ondrel/encryption/base64Decode.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using gltf_test::bufferValues;
using gltf_test::documentOf;
using gltf_test::parseJson;
using gltf_test::SeamCube;
using gltf_test::SeamSquare;
using gltf_test::SkinnedStrip;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;
using vorlune::GltfWriter;

// Four vertices each meet one texture-coordinate pair, so none is split and the buffer holds three
// blocks back to back: 6 indices as 32-bit integers (24 bytes), 4 positions of three floats (48
// bytes at 24) and 4 pairs of floats (32 bytes at 72), 104 bytes in all.
TEST(GltfWriterDocument, TexturedSeamlessMeshHasThePlainLayout) {
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    GltfWriter writer;
    // The first model becomes mesh 0.
    EXPECT_EQ(writer.AddModel(&vertices, &faces, &uv), 0);
    writer.AddTexture(0, cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)));
    const Json::Value doc = documentOf(writer);
    EXPECT_EQ(doc["asset"], parseJson(R"({"version": "2.0"})"));
    EXPECT_EQ(doc["bufferViews"], parseJson(R"([
        {"buffer": 0, "byteLength": 24, "byteOffset": 0, "target": 34963},
        {"buffer": 0, "byteLength": 48, "byteOffset": 24, "target": 34962},
        {"buffer": 0, "byteLength": 32, "byteOffset": 72, "target": 34962}])"));
    // Only the position accessor carries bounds; max z 0.5 comes from vertex 3.
    EXPECT_EQ(doc["accessors"], parseJson(R"([
        {"bufferView": 0, "byteOffset": 0, "componentType": 5125, "count": 6, "type": "SCALAR"},
        {"bufferView": 1, "byteOffset": 0, "componentType": 5126, "count": 4, "max": [1.0, 1.0, 0.5],
         "min": [0.0, 0.0, 0.0], "type": "VEC3"},
        {"bufferView": 2, "byteOffset": 0, "componentType": 5126, "count": 4, "type": "VEC2"}])"));
    EXPECT_EQ(doc["meshes"], parseJson(R"([{"primitives": [{"attributes": {"POSITION": 1, "TEXCOORD_0": 2},
        "indices": 0, "material": 0}]}])"));
    // A texture gives the mesh material 0, whose base colour uses texture 0, with a metallic
    // factor of 0.0.
    EXPECT_EQ(doc["materials"], parseJson(R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
        "metallicFactor": 0.0}}])"));
    EXPECT_EQ(doc["textures"], parseJson(R"([{"source": 0}])"));
    EXPECT_EQ(doc["nodes"], parseJson(R"([{"mesh": 0}])"));
    EXPECT_EQ(doc["scenes"], parseJson(R"([{"nodes": [0]}])"));
    // GetJson has no "buffers": the buffer entry appears only in a written file, where its uri and
    // length are known.
    EXPECT_FALSE(doc.isMember("buffers"));
    const std::string uri = doc["images"][0]["uri"].asString();
    ASSERT_EQ(uri.rfind("data:image/jpeg;base64,/9j/", 0), 0u);  // standard alphabet, JPEG magic
    // The image uri must contain no URL-safe base64 characters and no line breaks.
    EXPECT_EQ(uri.find_first_of("-_\n"), std::string::npos);

    // 24 + 48 + 32 bytes.
    EXPECT_EQ(writer.buffer.size(), 104u);
    EXPECT_EQ(bufferValues<uint32_t>(writer, 0, 6), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // The eight floats at offset 72 are the four pairs, in vertex order.
    EXPECT_EQ(bufferValues<float>(writer, 72, 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
    // Members are written sorted by name.
    const std::string text = writer.GetJson();
    EXPECT_LT(text.find("\"bufferView\""), text.find("\"byteOffset\""));
    EXPECT_LT(text.find("\"max\""), text.find("\"min\""));
    EXPECT_LT(text.find("\"bufferViews\""), text.find("\"images\""));
}

// `expected` holds one %s where the buffers block goes; GetJson fills it with nothing and the
// written file with the block naming t.bin.
TEST(GltfWriterDocument, TextHasTheStyledLayout) {
    // Three-space indent, " : " after names, short arrays of plain values on one line, reals with
    // a decimal point, a closing line break: the file and GetJson alike.
    const char* const expected = R"({
   "accessors" : [
      {
         "bufferView" : 0,
         "byteOffset" : 0,
         "componentType" : 5125,
         "count" : 3,
         "type" : "SCALAR"
      },
      {
         "bufferView" : 1,
         "byteOffset" : 0,
         "componentType" : 5126,
         "count" : 3,
         "max" : [ 1.0, 0.5, 0.0 ],
         "min" : [ 0.0, 0.0, -0.25 ],
         "type" : "VEC3"
      },
      {
         "bufferView" : 2,
         "byteOffset" : 0,
         "componentType" : 5126,
         "count" : 3,
         "type" : "VEC2"
      }
   ],
   "asset" : {
      "version" : "2.0"
   },
   "bufferViews" : [
      {
         "buffer" : 0,
         "byteLength" : 12,
         "byteOffset" : 0,
         "target" : 34963
      },
      {
         "buffer" : 0,
         "byteLength" : 36,
         "byteOffset" : 12,
         "target" : 34962
      },
      {
         "buffer" : 0,
         "byteLength" : 24,
         "byteOffset" : 48,
         "target" : 34962
      }
   ],
%s   "meshes" : [
      {
         "primitives" : [
            {
               "attributes" : {
                  "POSITION" : 1,
                  "TEXCOORD_0" : 2
               },
               "indices" : 0
            }
         ]
      }
   ],
   "nodes" : [
      {
         "mesh" : 0
      }
   ],
   "scenes" : [
      {
         "nodes" : [ 0 ]
      }
   ]
}
)";
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, -0.25f}, {0, 0.5f, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {1, 0}, {0, 1}}};
    GltfWriter writer;
    writer.AddModel(&vertices, &faces, &uv);
    // snprintf replaces the two characters of %s with `buffers`, so a vector of strlen +
    // buffers.size() + 1 bytes holds the result and its terminator.
    const auto withBuffers = [&](const std::string& buffers) {
        std::vector<char> text(std::strlen(expected) + buffers.size() + 1);
        std::snprintf(text.data(), text.size(), expected, buffers.c_str());
        return std::string(text.data());
    };
    EXPECT_EQ(writer.GetJson(), withBuffers(""));
    TempFolder dir;
    writer.WriteToFile(dir / "t.gltf", dir / "t.bin");
    // byteLength 72 = 12 bytes of indices + 36 of positions + 24 of pairs for the single triangle.
    EXPECT_EQ(readFile(dir / "t.gltf"), withBuffers(R"(   "buffers" : [
      {
         "byteLength" : 72,
         "uri" : "t.bin"
      }
   ],
)"));
}

// In SeamSquare, vertices 0 and 2 meet one pair in the first triangle and another in the second;
// the first triangle keeps the originals and the second gets the copies, while vertex 3 keeps its
// index.
TEST(GltfWriterDocument, SeamVerticesAreSplitAfterTheGivenOnes) {
    const SeamSquare square;
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    // Vertices 0 and 2 meet two pairs each: copies 4 (of 0) and 5 (of 2) follow the given four.
    EXPECT_EQ(bufferValues<uint32_t>(writer, 0, 6), (std::vector<uint32_t>{0, 1, 2, 4, 5, 3}));
    // Positions start at 24, after six indices; copy 4 sits 4 * 12 = 48 bytes in and repeats
    // vertex 0, copy 5 at 60 repeats vertex 2.
    EXPECT_EQ(bufferValues<float>(writer, 24 + 48, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bufferValues<float>(writer, 24 + 60, 3), (std::vector<float>{1, 1, 0}));
    // Pairs start after six positions, at 24 + 72; the copies carry the second triangle's pairs
    // (0.6, 0.6) and (1, 1).
    EXPECT_EQ(bufferValues<float>(writer, 24 + 72, 12),
              (std::vector<float>{0, 0, 0.5f, 0, 0.5f, 0.5f, 0.6f, 1, 0.6f, 0.6f, 1, 1}));
    EXPECT_EQ(documentOf(writer)["accessors"][1]["count"].asInt(), 6);

    // Per-vertex data given for the four vertices follows the split.
    writer.AddBlendshapes(0, std::vector<std::vector<cv::Point3f>>{{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}});
    // Targets follow the six pairs (48 bytes); copies 4 and 5 receive the displacements given for
    // vertices 0 and 2, that is (1, 0, 0) and (3, 0, 0).
    const size_t targetOffset = 24 + 72 + 48;
    EXPECT_EQ(bufferValues<float>(writer, targetOffset + 48, 6), (std::vector<float>{1, 0, 0, 3, 0, 0}));
}

// The two pairs of vertex 0 differ by 1e-12, which float precision loses, so the vertex count
// stays 4.
TEST(GltfWriterDocument, PairsThatDifferOnlyInDoublePrecisionDoNotSplit) {
    SeamSquare square;
    square.uvMapping = {{{0.1, 0.2}, {0.5, 0}, {0.5, 0.5}}, {{0.1 + 1e-12, 0.2}, {0.5, 0.5}, {0.6, 1}}};
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    EXPECT_EQ(documentOf(writer)["accessors"][1]["count"].asInt(), 4);
}

// One five-corner face is fanned from its first corner into (0, 1, 2), (0, 2, 3) and (0, 3, 4);
// each corner keeps its own pair.
TEST(GltfWriterDocument, PolygonsAreFannedWithTheirCornerPairs) {
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5f, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2, 3, 4}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}}};
    GltfWriter writer;
    writer.AddModel(&vertices, &faces, &uv);
    EXPECT_EQ(bufferValues<uint32_t>(writer, 0, 9), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    // Pairs start after 9 indices (36 bytes) and 5 positions (60 bytes); no vertex is split
    // because each meets one pair.
    EXPECT_EQ(bufferValues<float>(writer, 36 + 60, 10), (std::vector<float>{0, 0, 0.25f, 0, 0.5f, 0, 0.75f, 0, 1, 0}));
}

TEST(GltfWriterDocument, EachModelGetsItsNodeInSceneZero) {
    const SeamSquare square;
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    // The second model becomes mesh 1 with a node of its own, and both nodes are listed in scene
    // 0.
    EXPECT_EQ(writer.AddModel(&square.vertices, &square.faces, &square.uvMapping), 1);
    const Json::Value doc = documentOf(writer);
    EXPECT_EQ(doc["nodes"], parseJson(R"([{"mesh": 0}, {"mesh": 1}])"));
    EXPECT_EQ(doc["scenes"], parseJson(R"([{"nodes": [0, 1]}])"));
}

// Each image is re-encoded at eight bits. Decoding the embedded JPEG as grey, with 2 allowed for
// JPEG loss, checks the scaling: 257 * 100 in 16 bits becomes 100, a float 0.5 becomes about 128,
// and the two-channel and four-channel images keep their grey value.
TEST(GltfWriterDocument, TexturesOfOtherDepthsAreScaledToEightBits) {
    struct Case {
        cv::Mat image;
        int expectedGrey;
    };
    cv::Mat greyAlpha(4, 4, CV_8UC2, cv::Scalar(200, 7));
    const Case cases[] = {{cv::Mat(4, 4, CV_16UC1, cv::Scalar(257 * 100)), 100},
                          {cv::Mat(4, 4, CV_32FC1, cv::Scalar(0.5)), 128},
                          {greyAlpha, 200},
                          {cv::Mat(4, 4, CV_8UC4, cv::Scalar(60, 60, 60, 255)), 60}};
    for (const Case& c : cases) {
        const SeamSquare square;
        GltfWriter writer;
        writer.AddTexture(writer.AddModel(&square.vertices, &square.faces, &square.uvMapping), c.image);
        const std::string uri = documentOf(writer)["images"][0]["uri"].asString();
        const std::string base64 = uri.substr(uri.find(',') + 1);
        std::string bytes;
        ASSERT_TRUE(vorlune::base64DecodeStrict(base64.data(), base64.size(), bytes));
        const cv::Mat decoded = cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(decoded.empty());
        EXPECT_NEAR(decoded.at<uchar>(2, 2), c.expectedGrey, 2) << c.image.type();
    }
}

// Morph targets, weight animation, skeleton, node animations.

TEST(GltfWriterTargets, ThreeTargetsShareOneStridedView) {
    // SeamSquare has 4 given and 6 written vertices; each target takes 12 floats, one displacement
    // per given vertex, and is written per written vertex as 6 * 12 = 72 bytes, so three targets
    // fill one 216-byte view with stride 12.
    const SeamSquare square;
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    // The buffer size before the targets is where their view must start.
    const size_t before = writer.buffer.size();
    std::vector<std::vector<float>> targets(3, std::vector<float>(12, 0.0f));
    targets[2][11] = -2.0f;
    writer.AddBlendshapes(0, targets);
    writer.AddBlendshapes(0, std::vector<std::vector<float>>{});  // nothing
    const Json::Value doc = documentOf(writer);
    EXPECT_EQ(doc["bufferViews"][3], parseJson(R"({"buffer": 0, "byteLength": 216, "byteOffset": )" +
                                               std::to_string(before) + R"(, "byteStride": 12, "target": 34962})"));
    for (Json::ArrayIndex t = 0; t < 3; ++t) {
        // Target t starts 72 * t bytes into the shared view; its accessor follows the model's
        // three.
        EXPECT_EQ(doc["accessors"][3 + t]["byteOffset"].asInt(), 72 * int(t));
        EXPECT_EQ(doc["accessors"][3 + t]["count"].asInt(), 6);
        EXPECT_EQ(doc["meshes"][0]["primitives"][0]["targets"][t]["POSITION"].asInt(), int(3 + t));
    }
    // The third target's only non-zero value is the z of vertex 3, which is not split, so its
    // bounds reach -2.
    EXPECT_EQ(doc["accessors"][5]["min"], parseJson("[0.0, 0.0, -2.0]"));
    // One initial weight of 0 per target; the empty call adds none.
    EXPECT_EQ(doc["meshes"][0]["weights"], parseJson("[0, 0, 0]"));
    EXPECT_EQ(writer.buffer.size(), before + 216);
}

// Weights of 3 rows by 2 targets with step 0.5 give key times 0, 0.5 and 1: 3 floats of times,
// then 6 of weights, 36 bytes in one view without stride or target.
TEST(GltfWriterTargets, WeightAnimationHasKeyTimesThenWeights) {
    const SeamSquare square;
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    writer.AddBlendshapes(0, std::vector<std::vector<float>>(2, std::vector<float>(12, 0.0f)));
    const size_t before = writer.buffer.size();
    cv::Mat weights = (cv::Mat_<float>(3, 2) << 0, 1, 2, 3, 4, 5);
    writer.AddAnimation(0, "talk", weights, 0.5f);
    const Json::Value doc = documentOf(writer);
    const Json::Value& view = doc["bufferViews"][4];
    EXPECT_EQ(view["byteLength"].asInt(), 36);
    EXPECT_FALSE(view.isMember("byteStride"));
    EXPECT_FALSE(view.isMember("target"));
    // Accessor 5 holds the key times, bounded by 0 and 1; accessor 6 holds the weights, 12 bytes
    // into the same view.
    EXPECT_EQ(doc["accessors"][5]["max"], parseJson("[1.0]"));
    EXPECT_EQ(doc["accessors"][5]["min"], parseJson("[0.0]"));
    EXPECT_EQ(doc["accessors"][6]["byteOffset"].asInt(), 12);
    EXPECT_EQ(doc["accessors"][6]["count"].asInt(), 6);
    EXPECT_EQ(doc["animations"][0], parseJson(R"({"channels": [{"sampler": 0, "target": {"node": 0, "path": "weights"}}],
        "name": "talk", "samplers": [{"input": 5, "interpolation": "LINEAR", "output": 6}]})"));
    // Times first, then the weight rows in row order.
    EXPECT_EQ(bufferValues<float>(writer, before, 9), (std::vector<float>{0, 0.5f, 1, 0, 1, 2, 3, 4, 5}));
}

// Checks the node entries, skin and JOINTS_0/WEIGHTS_0 data AddSkeleton writes; links name bones
// by their place in bones.joints, so bone 0 is node 1 and bone 1 is node 2.
TEST(GltfWriterSkeleton, NodesJointsAndNormalisedWeights) {
    SkinnedStrip strip;
    strip.nodes[3].pose.setRvec(1e-7, 0, 0);  // exactly at the threshold: not written
    strip.nodes[0].scale = cv::Vec3f(0, 0, 0);
    // Vertex 5: bone 1 twice, weights not summing to 1.
    strip.bones.links[5] = {{1, 0.2f}, {0, 0.2f}, {1, 0.4f}, {0, 0.0f}};
    GltfWriter writer;
    writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
    const size_t before = writer.buffer.size();
    writer.AddSkeleton(0, strip.nodes, strip.bones);
    const Json::Value doc = documentOf(writer);
    // Only what differs from the defaults is written: names, children, the knee's translation, the
    // zero scale, mesh and skin.
    EXPECT_EQ(doc["nodes"], parseJson(R"([
        {"children": [1], "name": "Armature", "scale": [0.0, 0.0, 0.0]},
        {"children": [2], "name": "Hip"},
        {"name": "Knee", "translation": [1.0, 0.0, 0.0]},
        {"mesh": 0, "name": "Strip", "skin": 0}])"));
    // Nodes 0 and 3 have no parent, so both are scene roots.
    EXPECT_EQ(doc["scenes"], parseJson(R"([{"nodes": [0, 3]}])"));
    // Accessor 3 follows the model's three and holds one inverse bind matrix per joint.
    EXPECT_EQ(doc["skins"], parseJson(R"([{"inverseBindMatrices": 3, "joints": [1, 2]}])"));
    EXPECT_EQ(doc["meshes"][0]["primitives"][0]["attributes"],
              parseJson(R"({"JOINTS_0": 4, "POSITION": 1, "TEXCOORD_0": 2, "WEIGHTS_0": 5})"));
    // Column-major inverse bind matrices: the translation -1 of joint 2 is element 12.
    const std::vector<float> matrices = bufferValues<float>(writer, before, 32);
    // Joint 1's matrix has no translation; joint 2's ends with 1 at element 15.
    EXPECT_EQ(matrices[12], 0.0f);
    EXPECT_EQ(matrices[16 + 12], -1.0f);
    EXPECT_EQ(matrices[16 + 15], 1.0f);
    const size_t vertexCount = doc["accessors"][1]["count"].asUInt();
    // After the 128 bytes of two 4x4 float matrices come four 16-bit joints per vertex (8 bytes
    // each), then four float weights per vertex.
    const auto bones = bufferValues<uint16_t>(writer, before + 128, 4 * vertexCount);
    const auto weights = bufferValues<float>(writer, before + 128 + 8 * vertexCount, 4 * vertexCount);
    // Links without weight keep their joints: vertex 0's second link, vertex 5's merged duplicate.
    EXPECT_EQ(std::vector<uint16_t>(bones.begin(), bones.begin() + 4), (std::vector<uint16_t>{0, 1, 0, 0}));
    EXPECT_EQ(std::vector<float>(weights.begin(), weights.begin() + 4), (std::vector<float>{1, 0, 0, 0}));
    // Vertex 5's entries start at element 5 * 4 = 20; bone 1 at 0.2 + 0.4 = 0.6 and bone 0 at 0.2,
    // divided by their sum 0.8, give 0.75 and 0.25, and the third slot keeps bone 1 at weight 0.
    EXPECT_EQ(std::vector<uint16_t>(bones.begin() + 20, bones.begin() + 24), (std::vector<uint16_t>{1, 0, 1, 0}));
    EXPECT_NEAR(weights[20], 0.75f, 1e-7);
    EXPECT_EQ(weights[22], 0.0f);
    EXPECT_NEAR(weights[21], 0.25f, 1e-7);
    for (size_t v = 0; v < vertexCount; ++v) {
        // Summed in a fixed order, each vertex's weights must lie within 4e-7 of 1.
        const float sum = ((weights[4 * v] + weights[4 * v + 1]) + weights[4 * v + 2]) + weights[4 * v + 3];
        EXPECT_LE(std::fabs(sum - 1.0f), 4e-7f) << v;
    }
}

TEST(GltfWriterSkeleton, LongChainsShareTheirRoot) {
    // 3000 joints, each the parent of the one before it, under the root node 3000; the mesh node
    // 3001 is a root of its own. The last case moves the first joint under the mesh node.
    const SkinnedStrip strip;
    const int chain = 3000;
    std::vector<vorlune::Node> nodes(chain + 2);
    vorlune::BonesData bones = strip.bones;
    bones.joints.clear();
    for (int n = 0; n < chain + 2; ++n) {
        nodes[n].scale = cv::Vec3f(1, 1, 1);
        nodes[n].mesh = nodes[n].skin = -1;
        // Node n lists n - 1 as its only child, so node 3000, which is no joint, is the parent of
        // joint 2999 and the chain runs down to joint 0.
        if (n > 0 && n <= chain) nodes[n].children = {n - 1};
        if (n < chain) {
            nodes[n].isJoint = true;
            bones.joints.push_back(n);
        }
    }
    // The mesh node shows mesh 0 with skin 0 and has no parent.
    nodes[chain + 1].mesh = nodes[chain + 1].skin = 0;
    for (bool split : {false, true}) {
        // The split takes joint 0 from under joint 1 and hangs it under the mesh node, so the
        // joints form two trees and the error names joint 1 at node 1.
        if (split) {
            nodes[1].children.clear();
            nodes[chain + 1].children = {0};
        }
        GltfWriter writer;
        writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
        if (split) {
            try {
                writer.AddSkeleton(0, nodes, bones);
                ADD_FAILURE() << "joints of two trees taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find("joints under one common root (joint 1, node 1)"), std::string::npos)
                    << e.what();
            }
            continue;
        }
        writer.AddSkeleton(0, nodes, bones);
        const Json::Value doc = documentOf(writer);
        // Without the split, the two nodes lacking a parent are the chain's root and the mesh
        // node.
        EXPECT_EQ(doc["scenes"], parseJson("[{\"nodes\": [3000, 3001]}]"));
        EXPECT_EQ(doc["skins"][0]["joints"].size(), Json::ArrayIndex(chain));
    }
}

// The strip's 6 vertices meet one pair each, so none is split and targets of 18 floats cover them;
// the skeleton adds nodes 0 to 3.
TEST(GltfWriterAnimations, ChannelsFromPosesQuaternionsScalesAndCoefficients) {
    SkinnedStrip strip;
    GltfWriter writer;
    writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
    writer.AddBlendshapes(0, std::vector<std::vector<float>>(2, std::vector<float>(18, 0.0f)));
    writer.AddSkeleton(0, strip.nodes, strip.bones);
    const int accessorsBefore = int(documentOf(writer)["accessors"].size());
    vorlune::Animation animation;
    animation.name = "walk";
    animation.timeframes = {{0, 1}, {0, 0.5f, 2}, {0.25f, 3}};  // no channel uses the third
    animation.nodesAnimation.resize(4);
    // Identity quaternions beside rotating poses: the rotation comes from the poses.
    auto& hip = animation.nodesAnimation[1];
    // Two identity quaternions beside poses whose second rotates by 0.5 about z; the written
    // rotation comes from the poses, so its second key ends with sin(0.25) and cos(0.25).
    hip.quaternions = {0, 0, 0, 1, 0, 0, 0, 1};
    hip.poses.resize(2);
    hip.poses[1].setRvec(0, 0, 0.5);
    auto& strip3 = animation.nodesAnimation[3];
    // Node 3 uses key list 1, times 0, 0.5 and 2; its middle row has three values, yet the output
    // stays 3 keys by 2.
    strip3.timeframeId = 1;
    strip3.blendshapesCoeffs = {{0, 1}, {0.5f, 0.5f, 9}, {1, 0}};
    vorlune::Animation still;
    still.name = "still";
    still.timeframes = {{0}};
    still.nodesAnimation.resize(4);
    LogCapture log;
    // `still` has a key list but no animated node: a warning naming it is logged once and only
    // `walk` becomes an animation.
    writer.AddAnimations(0, {animation, still});
    EXPECT_EQ(log.count(google::GLOG_WARNING, "still"), 1u);
    const Json::Value doc = documentOf(writer);
    ASSERT_EQ(doc["animations"].size(), 1u);
    const Json::Value& walk = doc["animations"][0];
    ASSERT_EQ(walk["channels"].size(), 2u);
    EXPECT_EQ(walk["channels"][0]["target"], parseJson(R"({"node": 1, "path": "rotation"})"));
    EXPECT_EQ(walk["channels"][1]["target"], parseJson(R"({"node": 3, "path": "weights"})"));
    const Json::Value& weightsAccessor = doc["accessors"][walk["samplers"][1]["output"].asInt()];
    EXPECT_EQ(weightsAccessor["count"].asInt(), 6);  // 3 keys x the first list's 2 values
    const Json::Value& input = doc["accessors"][walk["samplers"][1]["input"].asInt()];
    // Node 3's key list ends at 2.
    EXPECT_EQ(input["max"], parseJson("[2.0]"));
    const Json::Value& rotation = doc["accessors"][walk["samplers"][0]["output"].asInt()];
    const auto values = bufferValues<float>(writer, doc["bufferViews"][rotation["bufferView"].asInt()]["byteOffset"].asUInt(), 8);
    EXPECT_NEAR(values[6], std::sin(0.25), 1e-7);
    EXPECT_NEAR(values[7], std::cos(0.25), 1e-7);
    // Every key list comes first and in order, also the unused one and that of the animation
    // without channels; then the outputs of the channels.
    const int first = accessorsBefore;
    // Traced by index: walk's three key lists take first to first + 2, its rotation and weights
    // outputs first + 3 and first + 4, and still's one-key list is first + 5, the last accessor.
    EXPECT_EQ(walk["samplers"][0]["input"].asInt(), first);
    EXPECT_EQ(walk["samplers"][1]["input"].asInt(), first + 1);
    EXPECT_EQ(walk["samplers"][0]["output"].asInt(), first + 3);
    Json::Value unused = doc["accessors"][first + 2];
    const Json::Value& unusedView = doc["bufferViews"][unused["bufferView"].asInt()];
    // The unused third list keeps its values 0.25 and 3 in the buffer.
    EXPECT_EQ(bufferValues<float>(writer, unusedView["byteOffset"].asUInt(), 2), (std::vector<float>{0.25f, 3}));
    unused.removeMember("bufferView");
    EXPECT_EQ(unused, parseJson(R"({"byteOffset": 0, "componentType": 5126, "count": 2, "max": [3.0], "min": [0.25],
                                    "type": "SCALAR"})"));
    // Six new accessors in all; the last holds still's single key.
    ASSERT_EQ(doc["accessors"].size(), Json::ArrayIndex(first + 6));
    EXPECT_EQ(doc["accessors"][first + 5]["count"].asInt(), 1);
}

// Refusals: every one leaves the writer as it was.

struct Refusal {
    // Labels the case in failure messages.
    const char* name;
    // One call on a writer already prepared for the case.
    std::function<void(GltfWriter&)> call;
    const char* text;  // part of the exception's text
};

// Each case gets a fresh writer set up by `prepare`; the document text and buffer captured before
// the call must be unchanged after the refusal, so every check has to run before the writer
// changes anything. An exception of another type escapes and fails the test.
void expectRefusals(const std::vector<Refusal>& cases, const std::function<void(GltfWriter&)>& prepare) {
    for (const Refusal& c : cases) {
        GltfWriter writer;
        prepare(writer);
        const std::string before = writer.GetJson();
        const std::vector<char> buffer = writer.buffer;
        try {
            c.call(writer);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(writer.GetJson(), before) << c.name;
        EXPECT_EQ(writer.buffer, buffer) << c.name;
    }
}

// Every case runs on a writer holding the square as mesh 0, so mesh 3 and image 0 do not exist.
TEST(GltfWriterRefusals, ModelsAndTextures) {
    const SeamSquare s;
    const float nan = std::nanf("");
    using Faces = std::vector<std::vector<size_t>>;
    using Uv = std::vector<std::vector<cv::Point2d>>;
    // Three vertices as nine flat floats; the flat forms take triangles only, with six pair values
    // per triangle.
    const std::vector<float> flat{0, 0, 0, 1, 0, 0, 1, 1, 0};
    const std::vector<float> flatUv(6, 0.0f);
    const std::vector<Refusal> cases{
        {"null faces", [&](GltfWriter& w) { w.AddModel(&s.vertices, nullptr, &s.uvMapping); }, "required"},
        {"no vertices", [&](GltfWriter& w) { std::vector<cv::Point3f> none; w.AddModel(&none, &s.faces, &s.uvMapping); }, "no vertices"},
        {"no faces", [&](GltfWriter& w) { Faces none; Uv noUv; w.AddModel(&s.vertices, &none, &noUv); }, "no faces"},
        {"two corners", [&](GltfWriter& w) { Faces f{{0, 1}}; Uv uv{{{0, 0}, {1, 1}}}; w.AddModel(&s.vertices, &f, &uv); }, "fewer than 3"},
        {"index past vertices", [&](GltfWriter& w) { Faces f{{0, 1, 4}}; Uv uv{{{0, 0}, {1, 1}, {1, 0}}}; w.AddModel(&s.vertices, &f, &uv); }, "names vertex 4"},
        {"short corner list", [&](GltfWriter& w) { Uv uv{s.uvMapping[0], {{0, 0}}}; w.AddModel(&s.vertices, &s.faces, &uv); }, "Unexpected face size: 1"},
        {"fewer lists than faces", [&](GltfWriter& w) { Uv uv{s.uvMapping[0]}; w.AddModel(&s.vertices, &s.faces, &uv); }, "1 texture-coordinate lists for 2"},
        {"NaN position", [&](GltfWriter& w) { auto v = s.vertices; v[1].y = nan; w.AddModel(&v, &s.faces, &s.uvMapping); }, "position is not finite"},
        {"infinite pair", [&](GltfWriter& w) { auto uv = s.uvMapping; uv[1][0].x = 1e300; w.AddModel(&s.vertices, &s.faces, &uv); }, "coordinate is not finite"},
        {"flat not triples", [&](GltfWriter& w) { std::vector<float> v{0, 0}; Faces f{{0, 0, 0}}; w.AddModel(&v, &f, &flatUv); }, "not a multiple of 3"},
        {"flat quad", [&](GltfWriter& w) { Faces f{{0, 1, 2, 0}}; std::vector<float> uv(8, 0.0f); w.AddModel(&flat, &f, &uv); }, "triangles only"},
        {"flat short pairs", [&](GltfWriter& w) { Faces f{{0, 1, 2}}; std::vector<float> uv(5, 0.0f); w.AddModel(&flat, &f, &uv); }, "expected 6 per triangle"},
        {"empty image", [&](GltfWriter& w) { w.AddTexture(0, cv::Mat()); }, "empty"},
        {"texture of no mesh", [&](GltfWriter& w) { w.AddTexture(3, cv::Mat(2, 2, CV_8UC3)); }, "no mesh 3"},
        {"image of no image", [&](GltfWriter& w) { w.AddImage(0, 0); }, "no image 0"},
    };
    // Each refusal starts from the square already added, so a failed call must leave that model
    // intact.
    expectRefusals(cases, [&](GltfWriter& w) { w.AddModel(&s.vertices, &s.faces, &s.uvMapping); });
}

// The prepared writer holds the square with two targets of 12 floats, so two targets must total 96
// bytes: 12 + 9 floats give 84, and one target of 18 floats gives 72 where 48 are expected,
// targets being per given vertex. Weight matrices must be 32-bit floats, with no more columns than
// targets and a positive step.
TEST(GltfWriterRefusals, TargetsAndWeightAnimations) {
    const SeamSquare s;
    const std::vector<Refusal> cases{
        {"short target", [](GltfWriter& w) { w.AddBlendshapes(0, std::vector<std::vector<float>>{std::vector<float>(12), std::vector<float>(9)}); },
         "Invalid blendshapes buffer! Expected: 96, actually: 84"},
        {"target per split vertex", [](GltfWriter& w) { w.AddBlendshapes(0, std::vector<std::vector<float>>{std::vector<float>(18)}); },
         "Invalid blendshapes buffer! Expected: 48, actually: 72"},
        {"NaN target", [](GltfWriter& w) { std::vector<std::vector<float>> t{std::vector<float>(12)}; t[0][5] = std::nanf(""); w.AddBlendshapes(0, t); }, "not finite"},
        {"target of no mesh", [](GltfWriter& w) { w.AddBlendshapes(2, std::vector<std::vector<float>>{std::vector<float>(12)}); }, "no mesh 2"},
        {"columns past targets", [](GltfWriter& w) { cv::Mat m(2, 3, CV_32F, cv::Scalar(0)); w.AddAnimation(0, "a", m, 1); }, "3 weight columns for the 2"},
        {"zero duration", [](GltfWriter& w) { cv::Mat m(2, 2, CV_32F, cv::Scalar(0)); w.AddAnimation(0, "a", m, 0); }, "positive"},
        {"NaN weight", [](GltfWriter& w) { cv::Mat m(2, 2, CV_32F, cv::Scalar(0)); m.at<float>(1, 1) = std::nanf(""); w.AddAnimation(0, "a", m, 1); }, "row 1"},
        {"double weights", [](GltfWriter& w) { cv::Mat m(2, 2, CV_64F, cv::Scalar(0)); w.AddAnimation(0, "a", m, 1); }, "32-bit float"},
        {"missing node", [](GltfWriter& w) { cv::Mat m(2, 2, CV_32F, cv::Scalar(0)); w.AddAnimation(5, "a", m, 1); }, "no node 5"},
    };
    expectRefusals(cases, [&](GltfWriter& w) {
        w.AddModel(&s.vertices, &s.faces, &s.uvMapping);
        w.AddBlendshapes(0, std::vector<std::vector<float>>(2, std::vector<float>(12, 0.0f)));
    });
}

// Each case copies the strip, changes one thing and adds its skeleton to mesh 0; the expected
// texts are parts of the conditions that failed.
TEST(GltfWriterRefusals, Skeletons) {
    const SkinnedStrip base;
    // `with` captures `base` by reference and `change` by value, so each returned call builds its
    // own copy of the strip when it runs.
    auto with = [&](const std::function<void(SkinnedStrip&)>& change) {
        return [&base, change](GltfWriter& w) {
            SkinnedStrip strip = base;
            change(strip);
            w.AddSkeleton(0, strip.nodes, strip.bones);
        };
    };
    // Node 3 claiming knee 2 gives the knee a second parent; hip and knee as each other's child
    // form the loop; the hip without its child leaves the joints in two trees.
    const std::vector<Refusal> cases{
        {"joint not marked", with([](SkinnedStrip& s) { s.nodes[2].isJoint = false; }), "nodes[nodeIndex].isJoint"},
        {"child out of range", with([](SkinnedStrip& s) { s.nodes[2].children = {4}; }), "child in range"},
        {"two parents", with([](SkinnedStrip& s) { s.nodes[3].children = {2}; }), "one parent per node"},
        {"loop", with([](SkinnedStrip& s) { s.nodes[0].children = {3}; s.nodes[2].children = {1}; }), "no loop"},
        {"joint twice", with([](SkinnedStrip& s) { s.bones.joints = {1, 1}; }), "joints distinct"},
        {"no common root", with([](SkinnedStrip& s) { s.nodes[1].children = {}; }), "one common root"},
        {"three links", with([](SkinnedStrip& s) { s.bones.links[2].pop_back(); }), "bonesData.links[i].size() == 4"},
        {"bone past joints", with([](SkinnedStrip& s) { s.bones.links[0][2].bone = 2; }), "bone below the joint count"},
        {"negative weight", with([](SkinnedStrip& s) { s.bones.links[0][2].weight = -0.5f; }), "finite weight >= 0"},
        {"zero weights", with([](SkinnedStrip& s) { for (auto& l : s.bones.links[1]) l.weight = 0; }), "positive weight sum"},
        {"links per split vertex", with([](SkinnedStrip& s) { s.bones.links.pop_back(); }), "one link list per vertex"},
        {"other mesh", with([](SkinnedStrip& s) { s.nodes[3].mesh = 1; }), "node.mesh == modelId"},
        {"other skin", with([](SkinnedStrip& s) { s.nodes[3].skin = 1; }), "node.skin == skinId"},
        {"mesh not shown", with([](SkinnedStrip& s) { s.nodes[3].mesh = -1; s.nodes[3].skin = -1; }), "a node shows the mesh"},
        {"NaN translation", with([](SkinnedStrip& s) { s.nodes[2].pose.setTvec(std::nan(""), 0, 0); }), "three finite 64-bit floats"},
        {"no such mesh", [&](GltfWriter& w) { w.AddSkeleton(4, base.nodes, base.bones); }, "no mesh 4"},
    };
    expectRefusals(cases, [&](GltfWriter& w) { w.AddModel(&base.vertices, &base.faces, &base.uvMapping); });
}

// Every animation starts valid, with one key list {0, 1} and two scale keys on node 2, and each
// case breaks one rule; the writer holds the strip and its skeleton but no morph targets.
TEST(GltfWriterRefusals, NodeAnimations) {
    const SkinnedStrip base;
    auto with = [](const std::function<void(vorlune::Animation&)>& change) {
        return [change](GltfWriter& w) {
            vorlune::Animation animation;
            animation.timeframes = {{0, 1}};
            animation.nodesAnimation.resize(4);
            animation.nodesAnimation[2].scales = {{1, 1, 1}, {1, 2, 1}};
            change(animation);
            w.AddAnimations(0, {animation});
        };
    };
    const std::vector<Refusal> cases{
        {"empty keys", with([](vorlune::Animation& a) { a.timeframes[0].clear(); }), "key list not empty"},
        {"keys not increasing", with([](vorlune::Animation& a) { a.timeframes[0] = {1, 1}; }), "strictly increasing"},
        {"negative key", with([](vorlune::Animation& a) { a.timeframes[0] = {-1, 1}; }), ">= 0"},
        {"unused keys not increasing", with([](vorlune::Animation& a) { a.timeframes.push_back({2, 1}); }), "key list 1"},
        {"no key list", with([](vorlune::Animation& a) { a.nodesAnimation[2].timeframeId = 1; }), "timeframeId"},
        {"scales per key", with([](vorlune::Animation& a) { a.nodesAnimation[2].scales.erase(a.nodesAnimation[2].scales.begin()); }), "scales.size() =="},
        {"zero quaternion", with([](vorlune::Animation& a) { a.nodesAnimation[1].quaternions = {0, 0, 0, 0, 0, 0, 1, 1}; }), "non-zero"},
        {"quaternions per key", with([](vorlune::Animation& a) { a.nodesAnimation[1].quaternions = {0, 0, 1, 1}; }), "quaternionDim"},
        {"quaternions and rotations", with([](vorlune::Animation& a) {
             a.nodesAnimation[1].quaternions = {0, 0, 1, 1, 0, 0, 1, 1};
             a.nodesAnimation[1].poses.resize(2);
             a.nodesAnimation[1].poses[1].setRvec(0, 1, 0);
         }), "!(quaternionExists && rotationExists)"},
        {"poses per key", with([](vorlune::Animation& a) { a.nodesAnimation[1].poses.resize(1); a.nodesAnimation[1].poses[0].setTvec(0, 1, 0); }), "poses.size() =="},
        {"weights of a mesh without targets", with([](vorlune::Animation& a) { a.nodesAnimation[3].blendshapesCoeffs = {{1}, {0}}; }), "one coefficient per morph target"},
        {"missing node", with([](vorlune::Animation& a) { a.nodesAnimation.resize(6); a.nodesAnimation[5].scales = {{2, 2, 2}, {1, 1, 1}}; }), "the node exists"},
    };
    expectRefusals(cases, [&](GltfWriter& w) {
        w.AddModel(&base.vertices, &base.faces, &base.uvMapping);
        w.AddSkeleton(0, base.nodes, base.bones);
    });
}

// Mesh 0 takes data per given vertex (4) and writes it for its 6 split vertices; mesh 1 has no
// given vertices, so its count comes from its POSITION accessor, 12.
TEST(GltfWriterHostMeshes, TargetsAndSkinFollowTheBuiltPositions) {
    // Mesh 0 from AddModel (its vertices split at the seam), mesh 1 built by the host without
    // "indices": each takes per-vertex data for the vertices it holds.
    const SeamSquare square;
    SkinnedStrip strip;
    GltfWriter writer;
    writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
    const int mesh = gltf_test::addUnindexedStrip(writer, strip);
    ASSERT_EQ(mesh, 1);
    // One target of 36 floats, a displacement for each of the 12 corners; index 35 is the z of the
    // last.
    std::vector<std::vector<float>> targets(1, std::vector<float>(36, 0.0f));
    targets[0][35] = 0.5f;
    try {
        writer.AddBlendshapes(mesh, std::vector<std::vector<float>>(1, std::vector<float>(12)));
        ADD_FAILURE() << "a target for the vertices of mesh 0 was taken";
    } catch (const std::invalid_argument& e) {
        // 12 floats (48 bytes) suit mesh 0, but mesh 1 needs 12 * 12 = 144.
        EXPECT_STREQ(e.what(), "Invalid blendshapes buffer! Expected: 144, actually: 48");
    }
    writer.AddBlendshapes(mesh, targets);
    writer.AddBlendshapes(0, std::vector<std::vector<float>>(1, std::vector<float>(12)));
    // AddSkeleton first writes two 4x4 float matrices (128 bytes), so the new mesh's joints start
    // here.
    const size_t skinOffset = writer.buffer.size() + 128;
    writer.AddSkeleton(mesh, strip.nodes, strip.bones);
    const Json::Value doc = documentOf(writer);
    const Json::Value& primitive = doc["meshes"][1]["primitives"][0];
    EXPECT_FALSE(primitive.isMember("indices"));
    EXPECT_EQ(doc["accessors"][primitive["targets"][0]["POSITION"].asInt()]["count"].asInt(), 12);
    EXPECT_EQ(doc["accessors"][primitive["attributes"]["JOINTS_0"].asInt()]["count"].asInt(), 12);
    EXPECT_EQ(doc["accessors"][doc["meshes"][0]["primitives"][0]["targets"][0]["POSITION"].asInt()]["count"].asInt(), 6);
    // Corner 2 of the first triangle is vertex 3 of the strip: half on each joint.
    EXPECT_EQ(bufferValues<uint16_t>(writer, skinOffset + 8 * 2, 4), (std::vector<uint16_t>{0, 1, 0, 0}));
    EXPECT_EQ(bufferValues<float>(writer, skinOffset + 8 * 12 + 16 * 2, 2), (std::vector<float>{0.5f, 0.5f}));

    TempFolder dir;
    // Writing the file must not add "indices" to the host's mesh either.
    writer.WriteToFile(dir / "h.gltf", dir / "h.bin");
    EXPECT_FALSE(parseJson(readFile(dir / "h.gltf"))["meshes"][1]["primitives"][0].isMember("indices"));

    // Meshes without a POSITION accessor to count: refused, whatever shape the host gave them.
    const std::vector<Refusal> cases{
        {"no POSITION", [&](GltfWriter& w) { w.AddBlendshapes(0, targets); }, "AddBlendshapes: mesh 0 has no POSITION accessor"},
        {"POSITION of no accessor", [&](GltfWriter& w) {
             w.root["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 5;
             w.AddBlendshapes(0, targets);
         }, "has no POSITION accessor"},
        {"mesh not an object", [&](GltfWriter& w) {
             w.root["meshes"][0] = 7;
             w.AddSkeleton(0, strip.nodes, strip.bones);
         }, "AddSkeleton: mesh 0 has no POSITION accessor"},
        {"count not positive", [&](GltfWriter& w) {
             w.root["accessors"][0]["count"] = 0;
             w.root["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 0;
             w.AddSkeleton(0, strip.nodes, strip.bones);
         }, "the POSITION accessor of mesh 0 has no vertex count"},
    };
    // Each case uses a fresh writer whose mesh 0 is a primitive with only TEXCOORD_0 and bends it
    // further: a POSITION naming a missing accessor, a mesh replaced by a number, or an accessor
    // with count 0.
    for (const Refusal& c : cases) {
        GltfWriter host;
        host.root["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = 0;
        try {
            c.call(host);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// Files.

TEST(GltfWriterFiles, EmptyWriterWritesTheAssetOnly) {
    // A writer without data writes only the asset block and creates no buffer file.
    TempFolder dir;
    GltfWriter().WriteToFile(dir / "e.gltf", dir / "e.bin");
    EXPECT_EQ(parseJson(readFile(dir / "e.gltf")), parseJson(R"({"asset": {"version": "2.0"}})"));
    EXPECT_FALSE(std::filesystem::exists(dir / "e.bin"));
}

// The buffer uri is the path relative to the document's folder, percent-encoded (space as %20, '#'
// as %23); a buffer beside the document is named by its file name alone, and writing leaves the
// writer's own document unchanged.
TEST(GltfWriterFiles, BufferFileAndRelativePercentEncodedUri) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "doc");
    std::filesystem::create_directories(dir / "data files");
    const SeamSquare s;
    GltfWriter writer;
    writer.AddModel(&s.vertices, &s.faces, &s.uvMapping);
    const std::string before = writer.GetJson();
    writer.WriteToFile(dir / "doc/a.gltf", dir / "data files/a b#1.bin");
    writer.WriteToFile(dir / "doc/c.gltf", dir / "doc/c.bin");
    EXPECT_EQ(writer.GetJson(), before);
    const Json::Value a = parseJson(readFile(dir / "doc/a.gltf"));
    // 144 bytes: 24 of indices, 72 of 6 positions, 48 of 6 pairs.
    EXPECT_EQ(a["buffers"], parseJson(R"([{"byteLength": 144, "uri": "../data%20files/a%20b%231.bin"}])"));
    EXPECT_EQ(readFile(dir / "data files/a b#1.bin"), std::string(writer.buffer.begin(), writer.buffer.end()));
    EXPECT_EQ(parseJson(readFile(dir / "doc/c.gltf"))["buffers"][0]["uri"].asString(), "c.bin");

    vorlune::GltfBuffer read;
    read.uri = "c.bin";
    // ReadBuffer resolves the uri against the given folder, returns 0 on success and fills `data`.
    EXPECT_EQ(vorlune::ReadBuffer(dir / "doc", read), 0);
    EXPECT_EQ(read.data, writer.buffer);
}

TEST(GltfWriterFiles, EmbeddedBufferIsStandardBase64) {
    TempFolder dir;
    GltfWriter writer;
    const SeamSquare s;
    writer.AddModel(&s.vertices, &s.faces, &s.uvMapping);
    writer.buffer[0] = char(0xfb);  // 0xfb 0xff ... encodes to "+/" in the standard alphabet
    writer.buffer[1] = char(0xff);
    writer.WriteToFile(dir / "e.gltf", "");
    const std::string uri = parseJson(readFile(dir / "e.gltf"))["buffers"][0]["uri"].asString();
    ASSERT_EQ(uri.rfind("data:application/octet-stream;base64,+/", 0), 0u) << uri.substr(0, 60);
    // 37 characters of header, then 4 per started group of 3 bytes: 4 * 48 = 192 for the 144-byte
    // buffer.
    EXPECT_EQ(uri.size(), 37 + 4 * ((144 + 2) / 3));
    // Only the document is in the folder: an embedded buffer writes no ".bin".
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "e.gltf");
}

TEST(GltfWriterFiles, FailuresKeepOldFilesAndLeaveNoTemporaries) {
    TempFolder dir;
    const SeamSquare s;
    GltfWriter writer;
    writer.AddModel(&s.vertices, &s.faces, &s.uvMapping);
    writer.WriteToFile(dir / "m.gltf", dir / "m.bin");
    const std::string oldGltf = readFile(dir / "m.gltf"), oldBin = readFile(dir / "m.bin");
    // A second model makes the next write differ from the files on disk, so any overwrite would
    // show.
    writer.AddModel(&s.vertices, &s.faces, &s.uvMapping);
    std::filesystem::create_directories(dir / "folder.gltf");

    struct Case {
        const char* name;
        std::string gltf, bin;
    };
    const Case cases[] = {{"missing folder", dir / "none/m.gltf", dir / "m.bin"},
                          {"missing buffer folder", dir / "m.gltf", dir / "none/m.bin"},
                          {"folder at the document path", dir / "folder.gltf", dir / "m.bin"},
                          {"folder at the buffer path", dir / "m.gltf", dir / "folder.gltf"},
                          {"buffer over the document", dir / "m.gltf", dir / "m.gltf"}};
    // Each bad path pair must throw runtime_error naming the temporary folder and leave both old
    // files as they were, the buffer path equal to the document path included.
    for (const Case& c : cases) {
        try {
            writer.WriteToFile(c.gltf, c.bin);
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(readFile(dir / "m.gltf"), oldGltf) << c.name;
        EXPECT_EQ(readFile(dir / "m.bin"), oldBin) << c.name;
    }

    // A file size limit stops the buffer part way: in a child, as the limit holds per process.
    const auto result = velmora_test::runInChild([&] {
        // Ignoring SIGXFSZ turns the exceeded limit into a failed write instead of a killed
        // process; 100 bytes lies below the buffer's size.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{100, 100};
        setrlimit(RLIMIT_FSIZE, &small);
        try {
            writer.WriteToFile(dir / "m.gltf", dir / "m.bin");
        } catch (const std::runtime_error&) {
            // The child's exit status reports whether WriteToFile threw runtime_error.
            return 1;
        }
        return 0;
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readFile(dir / "m.gltf"), oldGltf);
    EXPECT_EQ(readFile(dir / "m.bin"), oldBin);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // No temporary file is left: only the folder and the two old files remain.
    EXPECT_EQ(names, (std::vector<std::string>{"folder.gltf", "m.bin", "m.gltf"}));
}

// Each case breaks one reference in an otherwise valid writer; WriteToFile must throw before
// creating either file.
TEST(GltfWriterFiles, BrokenReferencesAreFoundBeforeWriting) {
    TempFolder dir;
    const SeamSquare s;
    struct Case {
        const char* name;
        std::function<void(GltfWriter&)> breakIt;
        const char* text;
    };
    const Case cases[] = {
        {"weights animation of a node replaced", [&](GltfWriter& w) {
             w.AddBlendshapes(0, std::vector<std::vector<float>>{std::vector<float>(12)});
             cv::Mat m(2, 1, CV_32F, cv::Scalar(0));
             w.AddAnimation(0, "a", m, 1);
             w.root["nodes"][0].removeMember("mesh");
         }, "weights of a node without targets"},
        {"accessor past its view", [](GltfWriter& w) { w.root["accessors"][0]["count"] = 100; }, "reaches past its view"},
        {"view past the buffer", [](GltfWriter& w) { w.buffer.resize(10); }, "outside the buffer"},
        {"missing material", [](GltfWriter& w) { w.root["meshes"][0]["primitives"][0]["material"] = 3; }, "names no material"},
        {"scene of a missing node", [](GltfWriter& w) { w.root["scenes"][0]["nodes"].append(7); }, "missing node"},
    };
    for (const Case& c : cases) {
        GltfWriter writer;
        writer.AddModel(&s.vertices, &s.faces, &s.uvMapping);
        c.breakIt(writer);
        try {
            writer.WriteToFile(dir / "x.gltf", dir / "x.bin");
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "x.gltf")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.bin")) << c.name;
    }
}

TEST(GltfWriterFiles, ReadBufferRefusesUrisOutsideTheFolder) {
    TempFolder dir;
    dir.write("sub/b.bin", "abc");
    // Refused: a data uri, an absolute path, parent steps, a scheme, a missing file, an incomplete
    // percent escape and an empty uri; each must throw and leave `data` as it was.
    for (const char* uri : {"data:application/octet-stream;base64,AAAA", "/etc/passwd", "../b.bin", "x/../b.bin",
                            "file:b.bin", "missing.bin", "b%2.bin", ""}) {
        vorlune::GltfBuffer buffer;
        buffer.uri = uri;
        buffer.data = {'k'};
        EXPECT_THROW(vorlune::ReadBuffer(dir / "sub", buffer), std::runtime_error) << uri;
        EXPECT_EQ(buffer.data, std::vector<char>{'k'}) << uri;
    }
    vorlune::GltfBuffer buffer;
    // %2E decodes to '.', so this names b.bin inside the folder.
    buffer.uri = "b%2Ebin";
    vorlune::ReadBuffer(dir / "sub", buffer);
    EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.end()), "abc");
}

TEST(GltfWriterBuilders, SmallEntries) {
    Json::Value array;
    // InsertToJsonArray returns the index of the appended entry, 0 for an empty array.
    EXPECT_EQ(vorlune::InsertToJsonArray(array, Json::Value()), 0);
    EXPECT_EQ(array.size(), 1u);
    const int stride = 12;
    // With GLTF_NO_TARGET the view gets no "target", and a stride pointer adds "byteStride".
    EXPECT_EQ(vorlune::CreateBufferView(0, 8, 16, vorlune::GLTF_NO_TARGET, &stride),
              parseJson(R"({"buffer": 0, "byteLength": 16, "byteOffset": 8, "byteStride": 12})"));
    Json::Value min, max;
    const std::vector<float> points{1, 5, -2, 3, -1, 0};
    // Bounds per axis over xyz triples: (1, 5, -2) and (3, -1, 0) give min (1, -1, -2) and max (3,
    // 5, 0).
    vorlune::FindBounds(&points, min, max);
    EXPECT_EQ(min, parseJson("[1.0, -1.0, -2.0]"));
    EXPECT_EQ(max, parseJson("[3.0, 5.0, 0.0]"));
    EXPECT_THROW(vorlune::FindBounds(nullptr, min, max), std::invalid_argument);
    TempFolder dir;
    const char bytes[] = "abcd";
    // With a path the bytes go to that file and the uri is its percent-encoded file name; with an
    // empty path they are embedded as base64.
    EXPECT_EQ(vorlune::CreateBuffer(bytes, 4, dir / "x y.bin"), parseJson(R"({"byteLength": 4, "uri": "x%20y.bin"})"));
    EXPECT_EQ(readFile(dir / "x y.bin"), "abcd");
    EXPECT_EQ(vorlune::CreateBuffer(bytes, 3, "")["uri"].asString(), "data:application/octet-stream;base64,YWJj");
    EXPECT_THROW(vorlune::CreateBuffer(bytes, 4, dir / "none/x.bin"), std::runtime_error);
    EXPECT_THROW(vorlune::CreateBuffer(nullptr, 4, ""), std::invalid_argument);
}

}  // namespace
