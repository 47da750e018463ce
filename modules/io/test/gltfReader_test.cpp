/*
 * Builds small glTF documents in code, writes them to a temporary folder, reads them back with
 * vorlune::GltfReader, and checks what the reader and ondrel::loadModelFromGLTFinFloat extract. A
 * table of FixtureCase entries pairs a builder, which fills a GltfFixture, with a check over the
 * GltfReadOutputs and over the log captured while reading. The main test runs each entry twice,
 * once with the buffer as a side file and once as a data uri. It then passes the entries marked
 * valid to the glTF validator in one batch. The other tests compare stream input with file input,
 * inspect the reader's raw sections and log messages, decode images of several formats, and show
 * how the load function treats its outputs on success and on failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/test/gltfFixtureSupport.hpp"
#include "io/test/gltfReadOutputs.hpp"
#include "io/test/gltfValidator.hpp"
#include "ondrel/io/gltfLoad.hpp"
#include "ondrel/io/gltfReader.hpp"

namespace {

using velmora_test::GltfFixture;
using velmora_test::LogCapture;
using velmora_test::TempFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// glTF component type codes for signed byte, unsigned byte, unsigned short and unsigned int; float
// (5126) is written out as a literal where it is used.
constexpr int kByte = 5120, kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125;

using Extracted = velmora_test::GltfReadOutputs;

// Copies the matrix's elements in iteration order, row by row; the matrix must hold floats,
// because begin<float> reads it that way.
std::vector<float> floatsOf(const cv::Mat& m) { return std::vector<float>(m.begin<float>(), m.end<float>()); }

// Unit square in the z = 0 plane: four corners of three floats each, in the order the quad index
// lists below rely on.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// One texture coordinate pair per kQuad corner, in the same order.
const std::vector<float> kQuadUv = {0, 0, 1, 0, 1, 1, 0, 1};
// Three vertices on the z = 1 plane, reused wherever a case needs only some geometry.
const std::vector<float> kTriangle = {0, 0, 1, 1, 0, 1, 0, 1, 1};

// A skinned triangle: node 0 the root joint, node 1 its child joint, node 2 the mesh.
void addSkinnedTriangle(GltfFixture& f, const std::vector<uint8_t>& joints, const std::vector<float>& weights) {
    // Attributes are added to the mesh's first primitive, one VEC4 of joints and one of weights
    // per vertex, so each list passed in needs twelve values for the three vertices.
    const int mesh = f.mesh(f.floats(kTriangle, "VEC3"));
    f.primitive(mesh)["attributes"]["JOINTS_0"] = f.accessor(joints, kUnsignedByte, "VEC4");
    f.primitive(mesh)["attributes"]["WEIGHTS_0"] = f.floats(weights, "VEC4");
    // Two 4x4 matrices of 16 floats each; index 16 * m + 5 * d hits diagonal positions 0, 5, 10
    // and 15 of matrix m, making both identities.
    std::vector<float> matrices(32, 0.0f);
    for (int m = 0; m < 2; ++m)
        for (int d = 0; d < 4; ++d) matrices[16 * m + 5 * d] = 1.0f;
    // glTF stores matrices column-major, so element 12 is the x translation of the first matrix;
    // -1 undoes the root's translation of 1 set below.
    matrices[12] = -1.0f;  // joint 0 at x = 1
    Json::Value skin;
    skin["joints"].append(0);
    skin["joints"].append(1);
    skin["inverseBindMatrices"] = f.floats(matrices, "MAT4");
    f.append("skins", skin);
    Json::Value root;
    root["translation"].append(1.0);
    root["translation"].append(0.0);
    root["translation"].append(0.0);
    root["children"].append(1);
    f.node(root);
    Json::Value child;
    child["rotation"] = Json::Value(Json::arrayValue);
    // A unit quaternion in x, y, z, w order with z = w = sin 45 degrees, which is a quarter turn
    // about z.
    for (double v : {0.0, 0.0, 0.7071068, 0.7071068}) child["rotation"].append(v);
    // The second argument is false for node 1, which hangs under node 0 through its children list;
    // the root and the mesh node keep the default.
    f.node(child, false);
    Json::Value meshNode;
    meshNode["mesh"] = mesh;
    meshNode["skin"] = 0;
    // Node 2 carries the mesh and skin 0, whose joints are nodes 0 and 1.
    f.node(meshNode);
}

// One table entry: build fills a fresh fixture, and check receives what the reader extracted plus
// the log captured while it read.
struct FixtureCase {
    std::string name;
    bool validates;  // a valid glTF 2.0 document, which the Khronos validator must accept
    std::function<void(GltfFixture&)> build;
    std::function<void(const Extracted&, const LogCapture&)> check;
};

// Built once on first call and shared by every test; the lambdas hold no state, so each call of
// build produces the same document.
const std::vector<FixtureCase>& fixtureCases() {
    static const std::vector<FixtureCase> cases = {
        {"two_meshes", true,
         [](GltfFixture& f) {
             // Index target 34963 is the glTF element array buffer binding.
             const std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3};
             f.node();
             f.doc["nodes"][0]["mesh"] = f.mesh(f.floats(kQuad, "VEC3"), f.accessor(quad, kUnsignedShort, "SCALAR", false, 34963),
                                                f.floats(kQuadUv, "VEC2"));
             // Normalized unsigned shorts: 65535 reads as 1 and 0 as 0, so the triangle's
             // coordinates are (0,1), (1,1), (0,0).
             const std::vector<uint16_t> uv = {0, 65535, 65535, 65535, 0, 0};
             const std::vector<uint8_t> triangle = {0, 1, 2};
             Json::Value second;
             second["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"), f.accessor(triangle, kUnsignedByte, "SCALAR", false, 34963),
                                     f.accessor(uv, kUnsignedShort, "VEC2", true));
             f.node(second);
         },
         [](const Extracted& e, const LogCapture&) {
             // Seven vertices of three floats each: four from the quad and three from the triangle
             // give 21.
             EXPECT_EQ(e.xyz.size(), 21u);
             // Quad indices 0 1 2 and 0 2 3 give two faces, and the triangle gives a third.
             ASSERT_EQ(e.faces.size(), 3u);
             EXPECT_THAT(e.faces[1], ElementsAre(0, 2, 3));
             // The second mesh's indices are offset by the quad's four vertices, so 0, 1, 2 become
             // 4, 5, 6.
             EXPECT_THAT(e.faces[2], ElementsAre(4, 5, 6));
             // Shared corners repeat their coordinates; normalized shorts become c / 65535.
             EXPECT_THAT(e.uv, ElementsAre(0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0));
             EXPECT_TRUE(e.bones.links.empty());
             EXPECT_TRUE(e.texture.empty());
         }},
        {"seven_indices_no_mode", false,
         [](GltfFixture& f) {
             // Seven is not a multiple of three: the reader takes two full triangles and leaves
             // the trailing index 1 unused.
             const std::vector<uint32_t> indices = {0, 1, 2, 2, 3, 0, 1};
             f.node();
             // No mode is set, so the default triangle mode applies; the case is marked as not
             // valid for the validator.
             f.doc["nodes"][0]["mesh"] = f.mesh(f.floats(kQuad, "VEC3"), f.accessor(indices, kUnsignedInt, "SCALAR"));
         },
         [](const Extracted& e, const LogCapture&) {
             ASSERT_EQ(e.faces.size(), 2u);
             EXPECT_THAT(e.faces[1], ElementsAre(2, 3, 0));
             // No texture coordinates were given, so the uv output stays empty.
             EXPECT_TRUE(e.uv.empty());
         }},
        {"no_indices_and_lines", true,
         [](GltfFixture& f) {
             std::vector<float> six = kTriangle;
             six.insert(six.end(), kTriangle.begin(), kTriangle.end());
             Json::Value a, b;
             // Six vertices with no index accessor are read in order as triangles 0 1 2 and 3 4 5.
             a["mesh"] = f.mesh(f.floats(six, "VEC3"));
             f.node(a);
             b["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             // Mesh 1 is b's mesh; mode 1 (lines) yields no faces and one WARNING, but its three
             // vertices still add positions.
             f.primitive(1)["mode"] = 1;
             f.node(b);
         },
         [](const Extracted& e, const LogCapture& log) {
             ASSERT_EQ(e.faces.size(), 2u);
             EXPECT_THAT(e.faces[1], ElementsAre(3, 4, 5));
             // Nine vertices in all, six from a and three from the line mesh, give 27 floats.
             EXPECT_EQ(e.xyz.size(), 27u);
             EXPECT_EQ(log.count(google::GLOG_WARNING, "primitive mode 1"), 1u);
         }},
        {"interleaved_with_stride", true,
         [](GltfFixture& f) {
             // Five floats per vertex, three for position and two for uv, so each vertex takes 20
             // bytes.
             std::vector<float> interleaved;
             for (int v = 0; v < 4; ++v) {
                 interleaved.insert(interleaved.end(), kQuad.begin() + 3 * v, kQuad.begin() + 3 * v + 3);
                 interleaved.insert(interleaved.end(), kQuadUv.begin() + 2 * v, kQuadUv.begin() + 2 * v + 2);
             }
             // Byte length 80 for four vertices of 20 bytes, stride 20, target 34962 (array
             // buffer); both accessors read from this one view.
             const int view = f.view(interleaved.data(), interleaved.size() * 4, 20, 34962);
             Json::Value position, uv;
             position["bufferView"] = uv["bufferView"] = view;
             position["componentType"] = uv["componentType"] = 5126;
             position["count"] = uv["count"] = 4;
             position["type"] = "VEC3";
             // Valid glTF needs min and max on a POSITION accessor, so the quad's bounds are
             // given.
             position["min"] = Json::Value(Json::arrayValue);
             for (double v : {0.0, 0.0, 0.0}) position["min"].append(v);
             for (double v : {1.0, 1.0, 0.0}) position["max"].append(v);
             uv["type"] = "VEC2";
             // The uv pair starts after the three position floats, 12 bytes into each 20-byte
             // vertex.
             uv["byteOffset"] = 12;
             const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
             Json::Value node;
             node["mesh"] = f.mesh(f.append("accessors", position), f.accessor(indices, kUnsignedInt, "SCALAR", false, 34963),
                                   f.append("accessors", uv));
             f.node(node);
         },
         [](const Extracted& e, const LogCapture&) {
             EXPECT_THAT(e.xyz, ElementsAreArray(kQuad));
             // Per-corner uv for faces 0 1 2 and 0 2 3, as in the first case.
             EXPECT_THAT(e.uv, ElementsAre(0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1));
         }},
        {"sparse_positions_and_target_without_view", true,
         [](GltfFixture& f) {
             const int position = f.floats(kTriangle, "VEC3");
             // Sparse substitution replaces element 2 with (0, 2, 1); the index view holds one
             // unsigned short (2 bytes) and the value view one VEC3 (12 bytes).
             const std::vector<uint16_t> changed = {2};
             const std::vector<float> value = {0, 2, 1};
             Json::Value sparse;
             sparse["count"] = 1;
             sparse["indices"]["bufferView"] = f.view(changed.data(), 2);
             sparse["indices"]["componentType"] = kUnsignedShort;
             sparse["values"]["bufferView"] = f.view(value.data(), 12);
             f.doc["accessors"][position]["sparse"] = sparse;
             // Raising the y maximum to 2 keeps the accessor's bounds true after the substitution.
             f.doc["accessors"][position]["max"][1] = 2.0;
             // The morph target has no bufferView, so its base values are zeros and only sparse
             // element 2 is set.
             Json::Value target;
             target["componentType"] = 5126;
             target["count"] = 3;
             target["type"] = "VEC3";
             target["sparse"] = sparse;
             target["min"] = Json::Value(Json::arrayValue);
             for (double v : {0.0, 0.0, 0.0}) target["min"].append(v);
             for (double v : {0.0, 2.0, 1.0}) target["max"].append(v);
             Json::Value node;
             // The two -1 arguments leave out indices and uv; the last argument lists morph target
             // accessors.
             node["mesh"] = f.mesh(position, -1, -1, {f.append("accessors", target)});
             f.node(node);
         },
         [](const Extracted& e, const LogCapture&) {
             // Vertex 2 moves from (0, 1, 1) to (0, 2, 1).
             EXPECT_THAT(e.xyz, ElementsAre(0, 0, 1, 1, 0, 1, 0, 2, 1));
             ASSERT_EQ(e.blendshapes.size(), 1u);
             EXPECT_THAT(e.blendshapes[0], ElementsAre(0, 0, 0, 0, 0, 0, 0, 2, 1));
         }},
        {"gaps_between_meshes", true,
         [](GltfFixture& f) {
             // Only the first mesh has uv and a morph target; the checks show the second mesh's
             // share of each output filled with zeros.
             const std::vector<float> delta(9, 0.5f);
             Json::Value a, b;
             a["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"), -1, f.floats({0, 0, 1, 0, 1, 1}, "VEC2"),
                                {f.floats(delta, "VEC3")});
             f.node(a);
             b["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             f.node(b);
         },
         [](const Extracted& e, const LogCapture&) {
             // Without indices, corners are vertices: three uv pairs for the first mesh and three
             // zero pairs for the second, 12 floats.
             EXPECT_THAT(e.uv, ElementsAre(0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0));
             ASSERT_EQ(e.blendshapes.size(), 1u);
             // Eighteen floats: nine deltas of 0.5 for the first mesh and nine zeros for the
             // second.
             EXPECT_EQ(e.blendshapes[0], std::vector<float>({.5, .5, .5, .5, .5, .5, .5, .5, .5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"skin_with_byte_joints_and_unskinned_mesh", true,
         [](GltfFixture& f) {
             // Per vertex: v0 uses joints 0 and 1 with weight 0.5 each, v1 uses joint 1 alone, v2
             // uses joint 0 alone; the plain mesh adds three unskinned vertices.
             addSkinnedTriangle(f, {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
             Json::Value plain;
             plain["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             f.node(plain);
         },
         [](const Extracted& e, const LogCapture&) {
             // One link list per vertex: three skinned vertices and three unskinned.
             ASSERT_EQ(e.bones.links.size(), 6u);
             EXPECT_EQ(e.bones.links[0][1].bone, 1);
             EXPECT_FLOAT_EQ(e.bones.links[0][1].weight, 0.5f);
             EXPECT_EQ(e.bones.links[1][0].bone, 1);
             EXPECT_FLOAT_EQ(e.bones.links[5][0].weight, 0.0f);  // the unskinned mesh
             EXPECT_THAT(e.bones.joints, ElementsAre(0, 1));
             EXPECT_EQ(e.bones.root, 0);
             ASSERT_EQ(e.bones.bones.size(), 2u);
             EXPECT_THAT(e.bones.bones.at(0).children, ElementsAre(1));
             EXPECT_THAT(floatsOf(e.bones.bones.at(0).translation), ElementsAre(1, 0, 0));
             EXPECT_FLOAT_EQ(e.bones.bones.at(0).inverseBindMatrix.at<float>(3, 0), -1.0f);  // stored order
             // Four nodes: the two joints, the skinned mesh node and the plain mesh node.
             ASSERT_EQ(e.nodes.size(), 4u);
             EXPECT_TRUE(e.nodes[0].isJoint && e.nodes[1].isJoint && !e.nodes[2].isJoint);
             // The inverse bind pose's translation carries the -1 stored at element 12 of the
             // first matrix.
             EXPECT_DOUBLE_EQ(e.nodes[0].inverseBindPose.getTvec().at<double>(0), -1.0);
             EXPECT_EQ(e.nodes[2].skin, 0);
             EXPECT_EQ(e.nodes[3].skin, -1);
         }},
        {"shared_and_multiple_skins", true,
         [](GltfFixture& f) {
             // Nodes 0 to 2 come from addSkinnedTriangle; the shared-skin node is node 3, the
             // empty joint is node 4 and the skin-1 mesh node is node 5.
             addSkinnedTriangle(f, {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
             Json::Value shared;  // a second node with the same skin on another mesh
             const int mesh = f.mesh(f.floats(kTriangle, "VEC3"));
             // Unsigned short joints this time: vertex 0 points at joint index 1, and vertices 1
             // and 2 point at joint index 0.
             const std::vector<uint16_t> joints = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
             f.primitive(mesh)["attributes"]["JOINTS_0"] = f.accessor(joints, kUnsignedShort, "VEC4");
             f.primitive(mesh)["attributes"]["WEIGHTS_0"] = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
             shared["mesh"] = mesh;
             shared["skin"] = 0;
             f.node(shared);
             // Skin 1 uses nodes 1 and 4: node 1 keeps skin 0's bind matrix.
             Json::Value skin;
             skin["joints"].append(1);
             skin["joints"].append(4);
             f.append("skins", skin);
             f.node(Json::Value(Json::objectValue), false);  // node 4, under the root joint
             // Node 4 becomes a child of the root, so it sits in the joint hierarchy.
             f.doc["nodes"][0]["children"].append(4);
             Json::Value third;
             third["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             f.primitive(third["mesh"].asInt())["attributes"]["JOINTS_0"] = f.accessor(joints, kUnsignedShort, "VEC4");
             f.primitive(third["mesh"].asInt())["attributes"]["WEIGHTS_0"] =
                 f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
             third["skin"] = 1;
             f.node(third);
         },
         [](const Extracted& e, const LogCapture& log) {
             // Bone slots are the union of every skin's joints in first-seen order: nodes 0 and 1
             // from skin 0, then node 4 from skin 1.
             EXPECT_THAT(e.bones.joints, ElementsAre(0, 1, 4));
             // Nine link lists: three vertices for each of the three skinned meshes.
             ASSERT_EQ(e.bones.links.size(), 9u);
             EXPECT_EQ(e.bones.links[3][0].bone, 1);  // shared skin: same slots
             EXPECT_EQ(e.bones.links[6][0].bone, 2);  // skin 1's joint 1 is node 4, slot 2
             EXPECT_EQ(e.bones.links[8][0].bone, 1);  // skin 1's joint 0 is node 1, slot 1
             // Node 1 belongs to both skins, which triggers the WARNING.
             EXPECT_GE(log.count(google::GLOG_WARNING, "joint of several skins"), 1u);
             EXPECT_TRUE(e.nodes[4].isJoint);
             EXPECT_EQ(e.bones.root, 0);
             EXPECT_THAT(e.bones.bones.at(0).children, ElementsAre(1, 4));
         }},
        {"matrix_nodes", true,
         [](GltfFixture& f) {
             Json::Value scaled, mirrored;
             // Column-major: x maps to 2x, y to 2z and z to -2y, a 90 degree turn about x with
             // uniform scale 2; the last column is the translation (5, 6, 7).
             for (double v : {2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, -2.0, 0.0, 0.0, 5.0, 6.0, 7.0, 1.0})
                 scaled["matrix"].append(v);
             // A reflection in x with no rotation, determinant -1.
             for (double v : {-1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0})
                 mirrored["matrix"].append(v);
             f.node(scaled);
             f.node(mirrored);
         },
         [](const Extracted& e, const LogCapture&) {
             ASSERT_EQ(e.nodes.size(), 2u);
             EXPECT_EQ(e.nodes[0].scale, cv::Vec3f(2, 2, 2));
             EXPECT_THAT(std::vector<double>(e.nodes[0].pose.getTvec()), ElementsAre(5, 6, 7));
             const cv::Mat q = e.nodes[0].pose.getQuaternion();  // 90 degrees about x
             EXPECT_NEAR(q.at<double>(0), 0.7071068, 1e-6);
             EXPECT_NEAR(q.at<double>(3), 0.7071068, 1e-6);
             // The reader puts the reflection into a negative x scale and leaves the rotation at
             // identity.
             EXPECT_EQ(e.nodes[1].scale, cv::Vec3f(-1, 1, 1));
             EXPECT_NEAR(cv::norm(e.nodes[1].pose.getRvec()), 0.0, 1e-9);
         }},
        {"cubic_spline_and_shared_input", true,
         [](GltfFixture& f) {
             addSkinnedTriangle(f, {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
             // One time accessor, with keys at 0 and 1, feeds both samplers.
             const int times = f.floats({0, 1}, "SCALAR");
             // (in-tangent, value, out-tangent) per key; the values are unit quaternions.
             const int cubic = f.floats({9, 9, 9, 9, 0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 0, 1, 0, 0, 9, 9, 9, 9}, "VEC4");
             const int moves = f.floats({0, 0, 0, 0, 0, 3}, "VEC3");
             Json::Value animation;
             animation["name"] = "wave";
             Json::Value sampler;
             sampler["input"] = times;
             sampler["output"] = cubic;
             sampler["interpolation"] = "CUBICSPLINE";
             animation["samplers"].append(sampler);
             // The second sampler reuses the first's input and changes only output and
             // interpolation, so both samplers point at the same time accessor.
             sampler["output"] = moves;
             sampler["interpolation"] = "LINEAR";
             animation["samplers"].append(sampler);
             Json::Value channel;
             channel["sampler"] = 0;
             channel["target"]["node"] = 1;
             channel["target"]["path"] = "rotation";
             animation["channels"].append(channel);
             channel["sampler"] = 1;
             channel["target"]["node"] = 0;
             channel["target"]["path"] = "translation";
             animation["channels"].append(channel);
             f.append("animations", animation);
         },
         [](const Extracted& e, const LogCapture& log) {
             ASSERT_EQ(e.animations.size(), 1u);
             const vorlune::Animation& a = e.animations[0];
             EXPECT_EQ(a.name, "wave");
             // The shared input gives a single timeframe list.
             ASSERT_EQ(a.timeframes.size(), 1u);
             EXPECT_THAT(a.timeframes[0], ElementsAre(0, 1));
             EXPECT_THAT(a.nodesAnimation[1].quaternions, ElementsAre(0, 0, 0, 1, 0, 1, 0, 0));
             EXPECT_TRUE(a.nodesAnimation[0].quaternions.empty());  // translation: key times only
             EXPECT_EQ(a.nodesAnimation[0].timeframeId, 0);
             ASSERT_EQ(e.frames.size(), 1u);
             ASSERT_EQ(e.frames[0].size(), 2u);
             // Bone frames are keyed by time, then by node; at t = 1, node 1 holds its second
             // rotation key and node 0 the end of its move.
             const auto& late = e.frames[0].at(1.0f);
             EXPECT_THAT(floatsOf(late.at(1).rotation), ElementsAre(0, 1, 0, 0));
             EXPECT_THAT(floatsOf(late.at(0).translation), ElementsAre(0, 0, 3));
             EXPECT_THAT(floatsOf(late.at(0).rotation), ElementsAre(0, 0, 0, 1));  // rest value kept
             EXPECT_EQ(log.count(google::GLOG_WARNING, "Unexpected interpolation type: CUBICSPLINE"), 1u);
         }},
        {"channels_keep_their_own_key_times", true,
         [](GltfFixture& f) {
             addSkinnedTriangle(f, {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
             Json::Value animation;
             // Node 1: a quarter and then a half turn about z in one second, and a move keyed at
             // other times (and in another number of keys); node 0: a stepped turn and a scale.
             const struct {
                 int node;
                 const char* path;
                 const char* interpolation;
                 std::vector<float> times, values;
                 const char* type;
             } channels[] = {
                 {1, "rotation", "LINEAR", {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f, 0, 0, 1, 0}, "VEC4"},
                 {1, "translation", "LINEAR", {0, 0.25f, 2, 4}, {0, 0, 0, 0, 0, 0, 7, 0, 0, 7, 1, 0}, "VEC3"},
                 {0, "rotation", "STEP", {0, 1}, {0, 0, 0, 1, 1, 0, 0, 0}, "VEC4"},
                 {0, "scale", "LINEAR", {0, 0.5f, 1.5f}, {1, 1, 1, 1, 1, 1, 3, 3, 3}, "VEC3"},
             };
             for (const auto& c : channels) {
                 Json::Value sampler, channel;
                 sampler["input"] = f.floats(c.times, "SCALAR");
                 sampler["output"] = f.floats(c.values, c.type);
                 sampler["interpolation"] = c.interpolation;
                 // The sampler index is the count before appending, so channel i refers to sampler
                 // i.
                 channel["sampler"] = animation["samplers"].size();
                 channel["target"]["node"] = c.node;
                 channel["target"]["path"] = c.path;
                 animation["samplers"].append(sampler);
                 animation["channels"].append(channel);
             }
             f.append("animations", animation);
         },
         [](const Extracted& e, const LogCapture&) {
             const vorlune::Animation& a = e.animations.at(0);
             // A node's animation points at its timeframe list through timeframeId.
             const auto timesOf = [&](int node) { return a.timeframes.at(a.nodesAnimation.at(node).timeframeId); };
             // Node 1's times are the union of its rotation keys 0, 0.5, 1 and its translation
             // keys 0, 0.25, 2, 4.
             EXPECT_THAT(timesOf(1), ElementsAre(0, 0.25f, 0.5f, 1, 2, 4));
             // Node 0's times merge the stepped rotation keys 0, 1 with the scale keys 0, 0.5,
             // 1.5.
             EXPECT_THAT(timesOf(0), ElementsAre(0, 0.5f, 1, 1.5f));
             // Halfway to the quarter turn, the quarter turn, then the half turn held.
             const float s = 0.38268343f, c = 0.92387953f, h = 0.7071068f;
             // At 0.25 the rotation is halfway from identity to the quarter turn, 45 degrees about
             // z, so (0, 0, sin 22.5, cos 22.5) = (0, 0, s, c); the half-turn key at 1 is held at
             // 2 and 4.
             EXPECT_THAT(a.nodesAnimation[1].quaternions,
                         testing::Pointwise(testing::FloatNear(1e-6f),
                                            std::vector<float>{0, 0, 0, 1, 0, 0, s, c, 0, 0, h, h, 0, 0, 1, 0, 0, 0,
                                                               1, 0, 0, 0, 1, 0}));
             // Stepped rotation sampled at 0, 0.5, 1, 1.5: the first key holds until 1, then the
             // second key takes over.
             EXPECT_THAT(a.nodesAnimation[0].quaternions, ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0));
             // Bone frames at the same times: every driven property at its value there.
             const vorlune::GltfBoneFrames& frames = e.frames.at(0);
             std::vector<float> times;
             for (const auto& frame : frames) times.push_back(frame.first);
             // Frames cover the union of both nodes' key times.
             EXPECT_THAT(times, ElementsAre(0, 0.25f, 0.5f, 1, 1.5f, 2, 4));
             // Node 0 has no key at 0.25, so that frame has no entry for it.
             EXPECT_EQ(frames.at(0.25f).count(0), 0u);
             const auto& atOne = frames.at(1.0f);
             // Translation at 1 lies between the keys at 0.25 (x = 0) and 2 (x = 7): (1 - 0.25) /
             // (2 - 0.25) = 3/7 of the way, so x = 3.
             EXPECT_THAT(floatsOf(atOne.at(1).translation), testing::Pointwise(testing::FloatNear(1e-6f), std::vector<float>{3, 0, 0}));
             EXPECT_THAT(floatsOf(atOne.at(1).rotation), ElementsAre(0, 0, 1, 0));
             // Scale at 1 is halfway between 1 at time 0.5 and 3 at time 1.5, giving 2.
             EXPECT_THAT(floatsOf(atOne.at(0).scale), ElementsAre(2, 2, 2));
             EXPECT_THAT(floatsOf(atOne.at(0).rotation), ElementsAre(1, 0, 0, 0));
             EXPECT_THAT(floatsOf(frames.at(0.5f).at(0).rotation), ElementsAre(0, 0, 0, 1));  // stepped
             // 4 is the last translation key, and the rotation keeps its final key.
             EXPECT_THAT(floatsOf(frames.at(4.0f).at(1).translation), ElementsAre(7, 1, 0));
             EXPECT_THAT(floatsOf(frames.at(4.0f).at(1).rotation), ElementsAre(0, 0, 1, 0));
         }},
        {"skins_listed_leaf_first", false,
         [](GltfFixture& f) {
             // A chain 0 - 1 - 2 - 3 with a branch 4 under 1; skin 0 lists the chain from the leaf,
             // skin 1 the branch and a joint already reached.
             const std::vector<std::vector<int>> children = {{1}, {2, 4}, {3}, {}, {}};
             for (size_t n = 0; n < children.size(); ++n) {
                 Json::Value node(Json::objectValue);
                 for (const int child : children[n]) node["children"].append(child);
                 // Only node 0 passes true; every other node is listed as someone's child.
                 f.node(node, n == 0);
             }
             // Skin 0 lists 3, 1, 0 and skin 1 lists 4, 2; each skin gets its own mesh node, nodes
             // 5 and 6.
             for (const std::vector<int>& joints : {std::vector<int>{3, 1, 0}, std::vector<int>{4, 2}}) {
                 Json::Value skin, meshNode;
                 for (const int joint : joints) skin["joints"].append(joint);
                 meshNode["skin"] = f.append("skins", skin);
                 meshNode["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
                 f.node(meshNode);
             }
         },
         [](const Extracted& e, const LogCapture&) {
             EXPECT_EQ(e.bones.root, 0);
             // Joints appear in first-seen order across both skins.
             EXPECT_THAT(e.bones.joints, ElementsAre(3, 1, 0, 4, 2));
             ASSERT_EQ(e.bones.bones.size(), 5u);
             EXPECT_THAT(e.bones.bones.at(0).children, ElementsAre(1));
             // Node 2 is absent from skin 0 but still appears as node 1's child once skin 1 adds
             // it.
             EXPECT_THAT(e.bones.bones.at(1).children, ElementsAre(2, 4));
             EXPECT_THAT(e.bones.bones.at(2).children, ElementsAre(3));
             EXPECT_TRUE(e.bones.bones.at(3).children.empty());
             // Two skinned triangles give six vertices.
             EXPECT_EQ(e.bones.links.size(), 6u);
         }},
        {"morph_weights_animation", true,
         [](GltfFixture& f) {
             Json::Value node;
             node["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"), -1, -1,
                                   {f.floats(std::vector<float>(9, 1), "VEC3"), f.floats(std::vector<float>(9, 2), "VEC3")});
             f.doc["meshes"][0]["weights"].append(0.0);
             f.doc["meshes"][0]["weights"].append(0.0);
             f.node(node);
             // Two keys times two targets: normalized signed bytes read as c / 127, so 127 -> 1,
             // -127 -> -1 and 64 -> 64/127.
             const std::vector<int8_t> weights = {127, 0, -127, 64};
             Json::Value sampler, channel, animation;
             sampler["input"] = f.floats({0, 0.5}, "SCALAR");
             sampler["output"] = f.accessor(weights, kByte, "SCALAR", true);
             sampler["interpolation"] = "STEP";
             channel["sampler"] = 0;
             channel["target"]["node"] = 0;
             channel["target"]["path"] = "weights";
             animation["samplers"].append(sampler);
             animation["channels"].append(channel);
             f.append("animations", animation);
         },
         [](const Extracted& e, const LogCapture&) {
             ASSERT_EQ(e.blendshapes.size(), 2u);
             const auto& coeffs = e.animations.at(0).nodesAnimation.at(0).blendshapesCoeffs;
             ASSERT_EQ(coeffs.size(), 2u);
             // One coefficient list per key, with one value per target.
             EXPECT_THAT(coeffs[0], ElementsAre(1.0f, 0.0f));
             EXPECT_THAT(coeffs[1], ElementsAre(-1.0f, 64.0f / 127.0f));
         }},
        {"data_uris", true,
         [](GltfFixture& f) {
             Json::Value node;
             node["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             f.node(node);
             // Two rows by three columns, so the decoded texture's size is width 3, height 2, with
             // channels in the order written.
             cv::Mat image(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
             std::vector<uchar> png;
             cv::imencode(".png", image, png);
             Json::Value entry;
             entry["name"] = "skin";
             // The PNG bytes go inline as a base64 data uri.
             entry["uri"] = "data:image/png;base64," + GltfFixture::standardBase64(std::string(png.begin(), png.end()));
             f.append("images", entry);
         },
         [](const Extracted& e, const LogCapture&) {
             ASSERT_EQ(e.texture.size(), cv::Size(3, 2));
             EXPECT_EQ(e.texture.at<cv::Vec3b>(1, 2), cv::Vec3b(10, 20, 30));
         }},
        {"image_in_buffer_view", true,
         [](GltfFixture& f) {
             Json::Value node;
             node["mesh"] = f.mesh(f.floats(kTriangle, "VEC3"));
             f.node(node);
             std::vector<uchar> png;
             cv::imencode(".png", cv::Mat(2, 3, CV_8UC3, cv::Scalar(10, 20, 30)), png);
             Json::Value entry;
             // Here the PNG sits in a buffer view with an explicit media type.
             entry["bufferView"] = f.view(png.data(), png.size());
             entry["mimeType"] = "image/png";
             f.append("images", entry);
         },
         [](const Extracted& e, const LogCapture&) {
             ASSERT_EQ(e.texture.size(), cv::Size(3, 2));
             EXPECT_EQ(e.texture.at<cv::Vec3b>(1, 2), cv::Vec3b(10, 20, 30));
         }},
    };
    return cases;
}

// Each test gets its own temporary folder for the documents it writes.
class GltfReaderFixtures : public ::testing::Test {
protected:
    TempFolder folder;
};

// Every case reads the same with the buffer as a file and as a data uri; the valid ones pass the
// Khronos validator, run once over all of them.
TEST_F(GltfReaderFixtures, ReadAsWrittenAndValid) {
    // Paths of the cases marked valid, collected for one validator run.
    std::vector<std::string> valid;
    for (const FixtureCase& c : fixtureCases()) {
        // Each case is written twice, once with a separate buffer file and once with the buffer
        // embedded.
        for (const bool dataUri : {false, true}) {
            SCOPED_TRACE(c.name + (dataUri ? " (data uri)" : " (file)"));
            // A fresh fixture per run, so the two variants share no state.
            GltfFixture fixture;
            c.build(fixture);
            // The _embedded suffix keeps the two variants' files apart.
            const std::string path = fixture.write(folder, c.name + (dataUri ? "_embedded" : ""), dataUri);
            // Recorded before reading, so a document that fails to read still goes to the
            // validator.
            if (c.validates) valid.push_back(path);
            // Started before the reader, so it catches everything the reader logs.
            LogCapture log;
            Extracted extracted;
            try {
                const vorlune::GltfReader reader(path);
                extracted.readFrom(reader);
            } catch (const std::exception& error) {
                // A throw fails this run and skips its check.
                ADD_FAILURE() << error.what();
                continue;
            }
            c.check(extracted, log);
        }
    }
    const std::map<std::string, std::string> reports = velmora_test::validateGltf(valid);
    // An empty report means no issue; a path with no report fails with the text no report.
    for (const std::string& path : valid) EXPECT_EQ(reports.count(path) ? reports.at(path) : "no report", "") << path;
}

TEST_F(GltfReaderFixtures, StreamsGiveWhatFilesGive) {
    GltfFixture fixture;
    // Uses the first table entry, two_meshes.
    fixtureCases()[0].build(fixture);
    const std::string path = fixture.write(folder, "doc");
    // Streams are keyed by the names the document uses: the document itself and its buffer
    // doc.bin.
    std::ifstream document(path, std::ios::binary), buffer(folder / "doc.bin", std::ios::binary);
    std::map<std::string, std::istream*> streams = {{"doc.gltf", &document}, {"doc.bin", &buffer}};
    Extracted fromStreams, fromFile;
    fromStreams.readFrom(vorlune::GltfReader("doc.gltf", streams));
    fromFile.readFrom(vorlune::GltfReader(path));
    EXPECT_EQ(fromStreams.xyz, fromFile.xyz);
    EXPECT_EQ(fromStreams.faces, fromFile.faces);
    EXPECT_EQ(fromStreams.uv, fromFile.uv);
    // The stream reader never looks at the disk, even with the file beside the working folder.
    std::istringstream again(velmora_test::readFile(path));
    std::map<std::string, std::istream*> onlyDocument = {{"doc.gltf", &again}};
    // Without a doc.bin stream, the reader throws.
    EXPECT_THROW(vorlune::GltfReader("doc.gltf", onlyDocument), vorlune::GltfReaderError);
}

TEST_F(GltfReaderFixtures, SectionsMirrorTheDocumentAndLogAsBefore) {
    GltfFixture fixture;
    Json::Value short_rotation;
    // Only two rotation components are given; the reader pads the rest with zeros.
    short_rotation["rotation"].append(0.1);
    short_rotation["rotation"].append(0.2);
    fixture.node(short_rotation);
    Json::Value parentA, parentB;
    parentA["children"].append(0);
    parentB["children"].append(0);
    // Nodes 1 and 2 both list node 0 as a child; the reader keeps the later one, node 2, as its
    // parent.
    fixture.node(parentA);
    fixture.node(parentB);
    const int mesh = fixture.mesh(fixture.floats(kTriangle, "VEC3"));
    // A second copy of the primitive triggers the several-primitives WARNING; only the first is
    // used.
    fixture.doc["meshes"][mesh]["primitives"].append(fixture.doc["meshes"][mesh]["primitives"][0]);
    Json::Value skinned, plain;
    // Nodes 3 and 4 instantiate the same mesh, and only node 3 has a skin.
    skinned["mesh"] = plain["mesh"] = mesh;
    skinned["skin"] = 0;
    fixture.node(skinned);
    fixture.node(plain);
    Json::Value skin;
    // Skin 0 has node 0 as its only joint and no inverse bind matrices.
    skin["joints"].append(0);
    fixture.append("skins", skin);
    Json::Value image;
    // A uri naming no file in the folder: the texture keeps its name but gets an empty image.
    image["uri"] = "missing.png";
    image["name"] = "absent";
    fixture.append("images", image);
    const std::string path = fixture.write(folder, "doc");
    LogCapture log;
    const vorlune::GltfReader reader(path);
    EXPECT_THAT(reader.nodes[0].rotation, ElementsAre(0.1f, 0.2f, 0.0f, 0.0f));
    EXPECT_EQ(reader.nodes[0].parent, 2);
    EXPECT_EQ(reader.meshes[0].skin, -1);  // the last node instantiating the mesh has no skin
    EXPECT_EQ(log.count(google::GLOG_WARNING, "Mesh contains several primitives. The first will be used"), 1u);
    ASSERT_EQ(reader.textures.size(), 1u);
    EXPECT_EQ(reader.textures[0].first, "absent");
    EXPECT_TRUE(reader.textures[0].second.empty());
    EXPECT_EQ(reader.buffers[0].size(), velmora_test::readFile(folder / "doc.bin").size());
    // Accessor 0 holds floats (5126), so asking for unsigned shorts gives null and an ERROR naming
    // both codes.
    EXPECT_EQ(reader.GetDataPointer(0, vorlune::GLTF_UNSIGNED_SHORT, "VEC3"), nullptr);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Invalid component type: 5126. Expected: 5123"), 1u);
    // With the right type, the pointer is the start of buffer 0, where accessor 0's data lies.
    EXPECT_EQ(reader.GetDataPointer(0, vorlune::GLTF_FLOAT, "VEC3"), reader.buffers[0].data());
    // A document without skins or animations: one ERROR for the skins, none for the animations.
    GltfFixture bare;
    bare.node();
    LogCapture bareLog;
    const vorlune::GltfReader bareReader(bare.write(folder, "bare"));
    EXPECT_EQ(bareLog.count(google::GLOG_ERROR, "Unable to parse skins: null"), 1u);
    EXPECT_EQ(bareLog.count("animations"), 0u);
}

// Images in any format the image library decodes read, from a file or a buffer view whatever its
// media type says; an image that does not decode leaves the texture empty behind a WARNING, and
// the geometry reads.
TEST_F(GltfReaderFixtures, ImagesOfEveryDecodableFormatRead) {
    // A 4 by 4 image of one colour, encoded below as JPEG, BMP and TIFF.
    const cv::Mat source(4, 4, CV_8UC3, cv::Scalar(50, 100, 150));
    std::vector<uchar> jpeg, bmp, tiff;
    cv::imencode(".jpg", source, jpeg);
    cv::imencode(".bmp", source, bmp);
    cv::imencode(".tiff", source, tiff);
    folder.write("texture.bmp", std::string(bmp.begin(), bmp.end()));
    // Only the first four bytes of the JPEG, too short to decode.
    folder.write("truncated.jpg", std::string(jpeg.begin(), jpeg.begin() + 4));
    // Makes a change that replaces the image entry with nothing but a uri, dropping the buffer
    // view and the media type.
    const auto file = [](const char* uri) {
        return [uri](Json::Value& image) {
            image = Json::objectValue;
            image["uri"] = uri;
        };
    };
    const struct {
        const char* name;
        std::function<void(Json::Value&)> change;
        const char* warning;  // null: the image reads
    } cases[] = {
        {"jpeg_view", [](Json::Value&) {}, nullptr},
        {"media_type_says_gif", [](Json::Value& image) { image["mimeType"] = "image/gif"; }, nullptr},
        {"no_media_type", [](Json::Value& image) { image.removeMember("mimeType"); }, nullptr},
        {"bmp_file", file("texture.bmp"), nullptr},
        {"uri_too", [](Json::Value& image) { image["uri"] = "texture.bmp"; }, "both a uri and a buffer view"},
        {"not_an_image", [](Json::Value& image) { image["bufferView"] = 0; }, "no image decoder accepts"},
        {"truncated_jpeg_file", file("truncated.jpg"), "no image decoder accepts"},
    };
    for (const bool tiffView : {false, true})
        for (const auto& c : cases) {
            // The TIFF pass repeats only the cases that should read, with TIFF bytes in a view
            // still labelled image/jpeg.
            if (tiffView && c.warning) continue;
            SCOPED_TRACE(std::string(c.name) + (tiffView ? " (TIFF in the view)" : ""));
            GltfFixture fixture;
            Json::Value node;
            node["mesh"] = fixture.mesh(fixture.floats(kTriangle, "VEC3"));
            fixture.node(node);
            // Default entry: the encoded bytes in a buffer view labelled image/jpeg, which each
            // case then edits.
            const std::vector<uchar>& bytes = tiffView ? tiff : jpeg;
            Json::Value image;
            image["bufferView"] = fixture.view(bytes.data(), bytes.size());
            image["mimeType"] = "image/jpeg";
            c.change(image);
            fixture.append("images", image);
            LogCapture log;
            Extracted extracted;
            extracted.readFrom(vorlune::GltfReader(fixture.write(folder, c.name)));
            // The geometry reads whatever happens to the image: three vertices, nine floats.
            EXPECT_EQ(extracted.xyz.size(), 9u);
            if (c.warning) {
                EXPECT_TRUE(extracted.texture.empty());
                EXPECT_EQ(log.count(google::GLOG_WARNING, c.warning), 1u);
                continue;
            }
            ASSERT_EQ(extracted.texture.size(), cv::Size(4, 4));
            // A tolerance of 4 per channel allows for JPEG's lossy encoding.
            EXPECT_LE(cv::norm(extracted.texture.at<cv::Vec3b>(2, 2), cv::Vec3b(50, 100, 150), cv::NORM_INF), 4);
        }
}

TEST_F(GltfReaderFixtures, LoadFunctionAppendsOrLeavesOutputsAlone) {
    GltfFixture fixture;
    // Builds the two_meshes case again.
    fixtureCases()[0].build(fixture);
    const std::string path = fixture.write(folder, "doc");
    // xyz starts with one value, so the test can see that the load appends rather than replaces.
    std::vector<float> xyz = {42}, uv;
    std::vector<std::vector<size_t>> faces;
    // Null is passed for the remaining outputs.
    ondrel::loadModelFromGLTFinFloat(path, &xyz, &faces, &uv, nullptr, nullptr, nullptr, nullptr);
    // One prior value plus 21 floats read.
    EXPECT_EQ(xyz.size(), 22u);
    EXPECT_EQ(xyz[0], 42);
    EXPECT_EQ(faces.size(), 3u);
    // Nine corners of two floats each.
    EXPECT_EQ(uv.size(), 18u);

    // A buffer uri that climbs out of the document's folder.
    folder.write("bad.gltf", "{\"buffers\": [{\"uri\": \"../escape.bin\"}]}");
    LogCapture log;
    ondrel::loadModelFromGLTFinFloat(folder / "bad.gltf", &xyz, &faces, &uv, nullptr, nullptr, nullptr, nullptr);
    // After the failed load, the outputs keep what they had.
    EXPECT_EQ(xyz.size(), 22u);
    // One ERROR names the document path, and one quotes the .. component.
    ASSERT_EQ(log.count(google::GLOG_ERROR, folder / "bad.gltf"), 1u);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "\"..\""), 1u);
}

}  // namespace
