/*
 * Runs each of three scenes through GltfWriter twice, once with the buffer written to a file
 * beside the document and once embedded, and reads the document back with GltfReader into a
 * GltfReadOutputs. expectGeometry compares every triangle corner with the Source the scene's write
 * step reported. It indexes the source by the vertex the corner was written with and the read-back
 * by the index the reader gives, so the writer's seam copies are followed rather than assumed.
 * Each case's own check then covers what geometry does not: the embedded texture, the node tree,
 * the skin and the animations. The case list is built once and shared by both passes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/test/gltfReadOutputs.hpp"
#include "io/test/gltfTestScenes.hpp"
#include "ondrel/encryption/base64Decode.hpp"
#include "ondrel/io/gltfReader.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "utils/test/testSupport.hpp"

// Documents our glTF writer makes, each with its buffer in a file beside it and embedded as a data
// uri, read back by our reader: every triangle corner finds the position, texture coordinates,
// morph displacements and links it was written with, and the texture is the JPEG the writer
// embedded, decoded.

namespace {

using velmora_test::TempFolder;
using vorlune::GltfWriter;
using ::testing::ElementsAre;

using ReadBack = velmora_test::GltfReadOutputs;

// What a case gave the writer, per vertex of its mesh (before the writer splits seams).
struct Source {
    // Positions as given, indexed by `faces`; seam copies made by the writer are not in this list.
    std::vector<cv::Point3f> vertices;
    // Vertex indices per face; the read-back faces must match them in count and order.
    std::vector<std::vector<size_t>> faces;
    // One texture-coordinate pair per corner of each face, in face order.
    std::vector<std::vector<cv::Point2d>> uvMapping;
    // For each morph target, one displacement per given vertex; empty when the case adds none, and
    // its size must equal the number of read-back targets.
    std::vector<std::vector<cv::Point3f>> targets;
    // Four links per given vertex; left empty, it skips every skin comparison.
    std::vector<std::vector<vorlune::BoneLink>> links;
};

// A named scene: `write` fills a fresh writer and returns the Source, and `check` runs after the
// geometry comparison with the same writer and the read-back.
struct RoundTripCase {
    std::string name;
    // Fills the writer and says what it was given.
    std::function<Source(GltfWriter&)> write;
    // What the geometry checks do not cover: texture, nodes, skin, animations.
    std::function<void(const GltfWriter&, const ReadBack&)> check;
};

// Bone -> summed weight of one vertex's links, without zero weights (the writer merges a bone
// listed twice and normalises the sum to 1).
std::map<int, float> weightsByBone(const std::vector<vorlune::BoneLink>& links) {
    // Merging per bone makes the comparison independent of slot order and of the writer's merging:
    // links {1, 0.2}, {0, 0.2}, {1, 0.4}, {0, 0} give {0: 0.2, 1: 0.6}. Dropping zero weights
    // keeps a joint left in an empty slot from counting as a bone.
    std::map<int, float> weights;
    for (const vorlune::BoneLink& link : links)
        if (link.weight != 0.0f) weights[link.bone] += link.weight;
    return weights;
}

// The image the writer embedded, decoded as the reader decodes it.
cv::Mat embeddedImage(const GltfWriter& writer) {
    const std::string uri = writer.root["images"][0]["uri"].asString();
    // The part before the first comma must be exactly the JPEG data-uri header; the rest is base64
    // and is decoded strictly.
    const size_t comma = uri.find(',');
    std::string jpeg;
    EXPECT_EQ(uri.compare(0, comma, "data:image/jpeg;base64"), 0) << uri.substr(0, 40);
    EXPECT_TRUE(vorlune::base64DecodeStrict(uri.data() + comma + 1, uri.size() - comma - 1, jpeg));
    // The decoded bytes are wrapped as one row of 8-bit values without copying, so `jpeg` must
    // stay alive until imdecode has run.
    return cv::imdecode(cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, jpeg.data()), cv::IMREAD_UNCHANGED);
}

// Both read every element as the named type, so the Mat must hold float or double values
// respectively.
std::vector<float> floatsOf(const cv::Mat& m) { return std::vector<float>(m.begin<float>(), m.end<float>()); }
std::vector<double> doublesOf(const cv::Mat& m) { return std::vector<double>(m.begin<double>(), m.end<double>()); }

const std::vector<RoundTripCase>& roundTripCases() {
    // Built on the first call and reused by later ones.
    static const std::vector<RoundTripCase> cases = {
        {"textured_seam_cube",
         [](GltfWriter& writer) {
             gltf_test::SeamCube cube;
             writer.AddModel(&cube.vertices, &cube.faces, &cube.uvMapping);
             // A gradient of 8 rows by 16 columns: x * 16 reaches 240 and y * 32 reaches 224, both
             // within 8 bits, so rows and columns stay distinguishable after decoding.
             cv::Mat image(8, 16, CV_8UC3);
             for (int y = 0; y < image.rows; ++y)
                 for (int x = 0; x < image.cols; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 16, y * 32, 200);
             writer.AddTexture(0, image);
             return Source{cube.vertices, cube.faces, cube.uvMapping, {}, {}};
         },
         [](const GltfWriter& writer, const ReadBack& read) {
             // Compared with the writer's own JPEG decoded, not with `image`, because JPEG is
             // lossy; a NORM_INF of 0 then demands every pixel be equal.
             const cv::Mat expected = embeddedImage(writer);
             ASSERT_EQ(read.texture.size(), expected.size());
             ASSERT_EQ(read.texture.type(), expected.type());
             EXPECT_EQ(cv::norm(read.texture, expected, cv::NORM_INF), 0.0);
             // 24 vertices of 3 floats each.
             EXPECT_EQ(read.xyz.size(), 3u * 24);  // every cube corner split three ways
             EXPECT_TRUE(read.blendshapes.empty());
             EXPECT_TRUE(read.bones.links.empty());
         }},
        {"morph_targets_and_weights_animation",
         [](GltfWriter& writer) {
             gltf_test::SeamSquare square;
             writer.AddModel(&square.vertices, &square.faces, &square.uvMapping);
             // Two targets, each with one displacement per given vertex of the square, four in
             // all, before the seam split.
             const std::vector<std::vector<cv::Point3f>> targets = {
                 {{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, -1}, {1e-3f, 2e-3f, 3e-3f}},
                 {{-1, -1, -1}, {0, 0, 0}, {3, 2, 1}, {0.1f, 0.2f, 0.3f}}};
             writer.AddBlendshapes(0, targets);
             // Three rows of two weights, one per target; the rows land at times 0, 0.5 and 1, so
             // the last argument is the step between rows.
             cv::Mat weights = (cv::Mat_<float>(3, 2) << 0, 1, 0.25f, 0.75f, 1, 0);
             writer.AddAnimation(0, "talk", weights, 0.5f);
             return Source{square.vertices, square.faces, square.uvMapping, targets, {}};
         },
         [](const GltfWriter&, const ReadBack& read) {
             // The square's 4 vertices plus copies of vertices 0 and 2, which meet two pairs each.
             EXPECT_EQ(read.xyz.size(), 3u * 6);  // two seam vertices copied
             ASSERT_EQ(read.animations.size(), 1u);
             const vorlune::Animation& talk = read.animations[0];
             EXPECT_EQ(talk.name, "talk");
             ASSERT_EQ(talk.timeframes.size(), 1u);
             EXPECT_THAT(talk.timeframes[0], ElementsAre(0.0f, 0.5f, 1.0f));
             ASSERT_FALSE(talk.nodesAnimation.empty());
             EXPECT_THAT(talk.nodesAnimation[0].blendshapesCoeffs,
                         ElementsAre(ElementsAre(0.0f, 1.0f), ElementsAre(0.25f, 0.75f), ElementsAre(1.0f, 0.0f)));
             EXPECT_TRUE(read.texture.empty());
         }},
        {"skinned_strip_and_node_animation",
         [](GltfWriter& writer) {
             gltf_test::SkinnedStrip strip;
             writer.AddModel(&strip.vertices, &strip.faces, &strip.uvMapping);
             writer.AddSkeleton(0, strip.nodes, strip.bones);
             vorlune::Animation walk;
             walk.name = "walk";
             walk.timeframes = {{0, 1}};
             walk.nodesAnimation.resize(strip.nodes.size());
             // Two keys of four values each; the values of the second key have squares summing to
             // 0.36 + 0.64 = 1.
             walk.nodesAnimation[1].quaternions = {0, 0, 0, 1, 0, 0, 0.6f, 0.8f};
             writer.AddAnimations(0, {walk});
             return Source{strip.vertices, strip.faces, strip.uvMapping, {}, strip.bones.links};
         },
         [](const GltfWriter&, const ReadBack& read) {
             ASSERT_EQ(read.nodes.size(), 4u);
             EXPECT_EQ(read.nodes[0].name, "Armature");
             EXPECT_THAT(read.nodes[0].children, ElementsAre(1));
             EXPECT_THAT(read.nodes[1].children, ElementsAre(2));
             EXPECT_TRUE(read.nodes[1].isJoint && read.nodes[2].isJoint);
             EXPECT_FALSE(read.nodes[0].isJoint || read.nodes[3].isJoint);
             EXPECT_THAT(doublesOf(read.nodes[2].pose.getTvec()), ElementsAre(1, 0, 0));
             EXPECT_THAT(doublesOf(read.nodes[2].inverseBindPose.getTvec()), ElementsAre(-1, 0, 0));
             EXPECT_EQ(read.nodes[3].mesh, 0);
             EXPECT_EQ(read.nodes[3].skin, 0);
             EXPECT_THAT(read.bones.joints, ElementsAre(1, 2));
             // Node 0 holds both joints and has no parent, so it is the skeleton's root.
             EXPECT_EQ(read.bones.root, 0);
             ASSERT_EQ(read.bones.bones.count(2), 1u);
             // A 4x4 matrix in column-major order keeps the x translation at element 12, where the
             // knee's inverse bind pose puts -1.
             EXPECT_EQ(read.bones.bones.at(2).inverseBindMatrix.ptr<float>()[12], -1.0f);  // column-major
             EXPECT_THAT(floatsOf(read.bones.bones.at(2).translation), ElementsAre(1, 0, 0));
             ASSERT_EQ(read.animations.size(), 1u);
             EXPECT_EQ(read.animations[0].name, "walk");
             EXPECT_THAT(read.animations[0].timeframes, ElementsAre(ElementsAre(0.0f, 1.0f)));
             EXPECT_THAT(read.animations[0].nodesAnimation.at(1).quaternions,
                         ElementsAre(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, 0.8f));
             // The bone frames pose the hip at each key time.
             ASSERT_EQ(read.frames.size(), 1u);
             // The reader's bone frames are keyed by time; the frame at 1.0 must carry, under
             // index 1, the second key's rotation.
             ASSERT_EQ(read.frames[0].count(1.0f), 1u);
             EXPECT_THAT(floatsOf(read.frames[0].at(1.0f).at(1).rotation), ElementsAre(0.0f, 0.0f, 0.6f, 0.8f));
         }},
    };
    return cases;
}

// Per triangle corner: the position, texture coordinates, morph displacements and links of the
// vertex the corner was written with. The writer keeps triangles in order and float32 values as
// given, so everything compares exactly but the normalised weights.
void expectGeometry(const Source& source, const ReadBack& read) {
    // Texture coordinates come back per face corner, two floats each, hence 6 per triangle.
    ASSERT_EQ(read.faces.size(), source.faces.size());
    ASSERT_EQ(read.uv.size(), 6 * source.faces.size());
    ASSERT_EQ(read.blendshapes.size(), source.targets.size());
    // Counts the vertices as read back, seam copies included, so it can exceed
    // source.vertices.size().
    const size_t vertexCount = read.xyz.size() / 3;
    for (const std::vector<float>& target : read.blendshapes) ASSERT_EQ(target.size(), read.xyz.size());
    // With a skin there must be one link list per read-back vertex, copies included.
    if (!source.links.empty()) {
        ASSERT_EQ(read.bones.links.size(), vertexCount);
    }
    for (size_t f = 0; f < source.faces.size(); ++f) {
        ASSERT_EQ(read.faces[f].size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("face " + std::to_string(f) + " corner " + std::to_string(k));
            // `written` indexes the source's given vertices; `v` indexes the read-back vertices
            // and may be a seam copy of `written`.
            const size_t written = source.faces[f][k], v = read.faces[f][k];
            ASSERT_LT(v, vertexCount);
            const cv::Point3f& p = source.vertices[written];
            EXPECT_THAT(std::vector<float>(read.xyz.begin() + 3 * v, read.xyz.begin() + 3 * v + 3), ElementsAre(p.x, p.y, p.z));
            // The writer stores float32, so the double pairs are compared exactly after the same
            // conversion.
            EXPECT_EQ(read.uv[6 * f + 2 * k], static_cast<float>(source.uvMapping[f][k].x));
            EXPECT_EQ(read.uv[6 * f + 2 * k + 1], static_cast<float>(source.uvMapping[f][k].y));
            for (size_t t = 0; t < source.targets.size(); ++t) {
                const cv::Point3f& d = source.targets[t][written];
                EXPECT_THAT(std::vector<float>(read.blendshapes[t].begin() + 3 * v, read.blendshapes[t].begin() + 3 * v + 3),
                            ElementsAre(d.x, d.y, d.z));
            }
            if (source.links.empty()) continue;
            const std::map<int, float> expected = weightsByBone(source.links[written]);
            const std::map<int, float> got = weightsByBone(read.bones.links[v]);
            ASSERT_EQ(got.size(), expected.size());
            // Both sides must name the same bones; weights differ only by the writer's
            // normalisation, hence the tolerance of 2e-7.
            for (const auto& [bone, weight] : expected) {
                ASSERT_EQ(got.count(bone), 1u) << bone;
                EXPECT_NEAR(got.at(bone), weight, 2e-7f) << bone;
            }
        }
    }
}

// Every case runs twice in one temporary folder, with a ".bin" file and with the buffer embedded;
// the "_embedded" suffix keeps the two documents apart.
TEST(GltfWriterRoundTrip, OurFilesReadBackAsWritten) {
    TempFolder folder;
    for (const RoundTripCase& c : roundTripCases()) {
        for (const bool embedded : {false, true}) {
            SCOPED_TRACE(c.name + (embedded ? " (data uri)" : " (buffer file)"));
            GltfWriter writer;
            const Source source = c.write(writer);
            const std::string path = folder / (c.name + (embedded ? "_embedded" : "") + ".gltf");
            // An empty buffer path asks the writer to embed the buffer in the document.
            writer.WriteToFile(path, embedded ? "" : folder / (c.name + ".bin"));
            ReadBack read;
            try {
                // A reader exception is recorded as a failure and that pass is skipped, so the
                // remaining cases and passes still run.
                read.readFrom(vorlune::GltfReader(path));
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                continue;
            }
            expectGeometry(source, read);
            // The case's own check runs after the geometry and uses both the writer's state and
            // the read-back.
            c.check(writer, read);
        }
    }
}

}  // namespace
