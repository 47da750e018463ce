/*
 * Checks the reading steps of GltfReader that a host may call one by one. Static assertions pin
 * each step's exact signature, so a changed parameter, return type or constness fails the build.
 * The runtime tests read the skinned animated triangle fixture, call each step with valid and
 * out-of-range arguments, and require every refusal to be a GltfReaderError whose message starts
 * with the document path, with the caller's outputs left untouched. Further tests cover init
 * replacing the document, constructor streams not being read again, negative fields in host-edited
 * records, bone matrices of foreign shapes and types, and roots that are not JSON objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "io/test/gltfFixtureSupport.hpp"
#include "io/test/gltfReadOutputs.hpp"
#include "ondrel/io/gltfReader.hpp"

// The single reading steps a host may call: their signatures, and their refusals.

namespace {

using velmora_test::GltfFixture;
using velmora_test::TempFolder;
using vorlune::GltfReader;
using ::testing::ElementsAre;

using Faces = std::vector<std::vector<size_t>>;
using Links = std::vector<std::vector<vorlune::BoneLink>>;
// A pointer-to-member type includes every parameter, the return type and the const qualifier, so
// each assertion fails on any change to them.
static_assert(std::is_same_v<decltype(&GltfReader::init), void (GltfReader::*)(std::istream&)>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadBuffers), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseBufferViews), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseAccessors), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseNodes), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseMeshes), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseSkins), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseAnimations), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseTextures), int (GltfReader::*)()>);
// For GetDataPointer only the result type of one call is pinned: accessor 0 read as float VEC3
// must yield a void*.
static_assert(std::is_same_v<decltype(std::declval<GltfReader&>().GetDataPointer(0, vorlune::GLTF_FLOAT, "VEC3")), void*>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadFaces), int (GltfReader::*)(int, Faces&, int) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadVertices), int (GltfReader::*)(int, std::vector<float>&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadVerticesUv), int (GltfReader::*)(int, std::vector<float>&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadBones),
                             void (GltfReader::*)(const vorlune::GltfMesh&, vorlune::BonesData&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadJointsAndWeights),
                             void (GltfReader::*)(const vorlune::GltfMesh&, int, Links&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::AddNodeAndParentsToBones),
                             int (GltfReader::*)(int, int, std::map<int, vorlune::Bone>&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadAnimation),
                             void (GltfReader::*)(int, const std::map<int, vorlune::Bone>&, vorlune::GltfBoneFrames&) const>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadAnimatedPropertyForBone),
                             void (GltfReader::*)(int, vorlune::Bone*, const vorlune::GltfAnimationTarget&) const>);

// Returns the path the readers open; the refusal tests require messages to begin with this same
// path followed by ": ".
std::string writeDocument(const TempFolder& folder) {
    return velmora_test::skinnedAnimatedTriangle().write(folder, "steps");
}

TEST(GltfReaderSteps, ReadWhatTheyAreGiven) {
    TempFolder folder;
    GltfReader reader(writeDocument(folder));
    // The sentinel row shows that ReadFaces appends to the given list instead of clearing it.
    Faces faces = {{9, 9, 9}};
    // Mesh 1 read with an offset of 10: its one face comes back as 10, 11, 12, the triangle's
    // indices 0, 1, 2 each shifted by the offset, and the return value counts that one face.
    EXPECT_EQ(reader.ReadFaces(1, faces, 10), 1);
    EXPECT_THAT(faces, ElementsAre(ElementsAre(9, 9, 9), ElementsAre(10, 11, 12)));
    std::vector<float> xyz, uv;
    // Accessor 0 holds three VEC3 positions, so nine floats; accessor 2 holds three VEC2 texture
    // coordinates, so six.
    EXPECT_EQ(reader.ReadVertices(0, xyz), 3);
    EXPECT_EQ(xyz.size(), 9u);
    EXPECT_EQ(reader.ReadVerticesUv(2, uv), 3);
    EXPECT_THAT(uv, ElementsAre(0, 0, 1, 0, 0, 1));
    vorlune::BonesData bones;
    reader.ReadBones(reader.meshes[0], bones);
    EXPECT_EQ(bones.root, 0);
    EXPECT_THAT(bones.bones.at(0).children, ElementsAre(1));
    // One list of links per vertex, three in all; vertex 2 is weighted fully to bone 1.
    reader.ReadJointsAndWeights(reader.meshes[0], 3, bones.links);
    ASSERT_EQ(bones.links.size(), 3u);
    EXPECT_EQ(bones.links[2][0].bone, 1);
    EXPECT_FLOAT_EQ(bones.links[2][0].weight, 1.0f);
    std::map<int, vorlune::Bone> chain;
    // A child of -1 adds only node 1 and its parent chain; adding child 2 twice must still record
    // it once in node 1's children, and node 0 appears as node 1's parent.
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, -1, chain), 0);
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, 2, chain), 0);
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, 2, chain), 0);
    EXPECT_THAT(chain.at(1).children, ElementsAre(2));  // once
    EXPECT_THAT(chain.at(0).children, ElementsAre(1));
    vorlune::GltfBoneFrames frames;
    // The frames are keyed by time; at 1.0 the frame for bone 1 must match what key 1 of the first
    // channel writes into a bone directly.
    reader.ReadAnimation(0, bones.bones, frames);
    ASSERT_EQ(frames.size(), 2u);
    vorlune::Bone bone;
    reader.ReadAnimatedPropertyForBone(1, &bone, reader.animations[0].targets[0]);
    EXPECT_EQ(cv::norm(bone.rotation, frames.at(1.0f).at(1).rotation, cv::NORM_INF), 0.0);
    // positions[3] is the x of the second vertex, since each vertex takes three floats.
    float* positions = static_cast<float*>(reader.GetDataPointer(0, vorlune::GLTF_FLOAT, "VEC3"));
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions[3], 1.0f);
}

// Every refusal is a GltfReaderError naming the document, and the output stays as it was.
TEST(GltfReaderSteps, RefuseWhatIsOutOfRange) {
    TempFolder folder;
    const std::string path = writeDocument(folder);
    // One reader serves every case, so each refusal must leave the reader usable for the next.
    GltfReader reader(path);
    // A copy of mesh 0 whose skin index 3 lies past the skins, for ReadBones to refuse.
    vorlune::GltfMesh otherSkin = reader.meshes[0];
    otherSkin.skin = 3;
    vorlune::GltfAnimationTarget channel = reader.animations[0].targets[0];
    Faces faces;
    std::vector<float> floats;
    vorlune::BonesData bones;
    Links links;
    std::map<int, vorlune::Bone> chain;
    vorlune::GltfBoneFrames frames;
    vorlune::Bone bone;
    // Each pair holds a phrase the refusal message must contain and a call that must throw.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"out of range", [&] { reader.ReadFaces(42, faces, 0); }},
        {"negative", [&] { reader.ReadFaces(1, faces, -1); }},
        {"VEC2 is needed", [&] { reader.ReadVerticesUv(0, floats); }},
        {"out of range", [&] { reader.ReadVertices(-1, floats); }},
        {"skin 3 out of range", [&] { reader.ReadBones(otherSkin, bones); }},
        {"count 3 where 4", [&] { reader.ReadJointsAndWeights(reader.meshes[0], 4, links); }},
        {"negative", [&] { reader.ReadJointsAndWeights(reader.meshes[0], -1, links); }},
        {"node 7 out of range", [&] { reader.AddNodeAndParentsToBones(7, -1, chain); }},
        {"child node 9 out of range", [&] { reader.AddNodeAndParentsToBones(1, 9, chain); }},
        {"animation 1 out of range", [&] { reader.ReadAnimation(1, bones.bones, frames); }},
        {"key 2 out of range", [&] { reader.ReadAnimatedPropertyForBone(2, &bone, channel); }},
        {"no bone", [&] { reader.ReadAnimatedPropertyForBone(0, nullptr, channel); }},
        {"form a cycle",
         [&] {
             // Node 0 is already node 1's parent, so making node 1 the parent of node 0 closes a
             // loop; walking up the parents must refuse instead of running forever.
             reader.nodes[0].parent = 1;  // as a host may edit the records
             reader.AddNodeAndParentsToBones(1, -1, chain);
         }},
    };
    for (const auto& [fault, call] : cases) {
        SCOPED_TRACE(fault);
        try {
            call();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "no refusal";
        } catch (const vorlune::GltfReaderError& error) {
            const std::string message = error.what();
            // rfind from position 0 can only match at the start, so this tests that the message
            // begins with the path.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(fault), std::string::npos) << message;
        }
    }
    // All outputs, the cycle case's chain included, are still empty after every refusal.
    EXPECT_TRUE(faces.empty() && floats.empty() && bones.bones.empty() && links.empty() && chain.empty() &&
                frames.empty());
    // GetMesh checks edited records too.
    reader.nodes[2].translation = {1};
    std::vector<float> xyz;
    // A translation of one value instead of three is in the reader's records only, set after
    // reading; GetMesh must still refuse it.
    EXPECT_THROW(reader.GetMesh(&xyz, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                 vorlune::GltfReaderError);
}

// A second document replaces the first; binary glTF leaves the reader empty.
TEST(GltfReaderSteps, InitStartsAfresh) {
    TempFolder folder;
    GltfReader reader(writeDocument(folder));
    // Eight bytes that begin the binary glTF header: its magic and version 2.
    std::istringstream glb(std::string("glTF\x02\x00\x00\x00", 8));
    velmora_test::LogCapture log(google::GLOG_ERROR);
    // For this input init logs an error and clears the reader's records instead of throwing.
    reader.init(glb);
    EXPECT_TRUE(reader.root.isNull() && reader.buffers.empty() && reader.accessors.empty() && reader.nodes.empty());
    EXPECT_EQ(log.count("Could not parse gltf file! Binary glTF (GLB) is not supported"), 1u);
    // A null root makes ParseNodes return -1 and log, unlike the non-object roots in the last
    // test, which throw.
    EXPECT_EQ(reader.ParseNodes(), -1);
    EXPECT_EQ(log.count("Unable to parse nodes: null"), 1u);
}

// The offset, length, count and stride fields that a host edits to negative values, and the
// indices below -1: each is refused by the steps that would use it, and GetMesh refuses them all.
TEST(GltfReaderSteps, RefuseNegativeFieldsOfEditedRecords) {
    TempFolder folder;
    const std::string path = writeDocument(folder);
    using Edit = std::function<void(GltfReader&)>;
    std::vector<float> floats;
    // Reads accessor 0; its lambda type also marks, at the check after the steps, the cases whose
    // edit concerns accessor 0 or its view.
    const auto readPositions = [&](GltfReader& r) { r.ReadVertices(0, floats); };
    // Makes accessor 0 sparse with one entry, indices from view 1 as unsigned shorts and values
    // from view 0, so the sparse count and offsets are actually used.
    const auto sparse = [](GltfReader& r) -> vorlune::GltfSparse& {
        vorlune::GltfSparse& part = r.accessors[0].sparse;
        part.count = 1;
        part.indicesBufferView = 1;
        part.indicesComponentType = vorlune::GLTF_UNSIGNED_SHORT;
        part.valuesBufferView = 0;
        return part;
    };
    const struct {
        const char* name;
        Edit edit;
        Edit step;  // besides GetMesh; readPositions: accessor 0 gets no data pointer either
    } cases[] = {
        {"view offset", [](GltfReader& r) { r.bufferViews[0].byteOffset = -16; }, readPositions},
        {"view length", [](GltfReader& r) { r.bufferViews[0].byteLength = -1; }, readPositions},
        {"view stride", [](GltfReader& r) { r.bufferViews[0].byteStride = -4; }, readPositions},
        {"accessor offset", [](GltfReader& r) { r.accessors[0].byteOffset = -12; }, readPositions},
        {"accessor count", [](GltfReader& r) { r.accessors[0].count = -1; }, readPositions},
        {"count without view",
         [](GltfReader& r) {
             // Without a view the negative count must still be refused.
             r.accessors[0].bufferView = -1;
             r.accessors[0].count = -3;
         },
         readPositions},
        {"sparse count", [&](GltfReader& r) { sparse(r).count = -1; }, readPositions},
        {"sparse indices offset", [&](GltfReader& r) { sparse(r).indicesByteOffset = -2; }, readPositions},
        {"sparse values offset", [&](GltfReader& r) { sparse(r).valuesByteOffset = -12; }, readPositions},
        {"mesh attribute", [](GltfReader& r) { r.meshes[0].joints = -2; },
         [](GltfReader& r) {
             Links links;
             r.ReadJointsAndWeights(r.meshes[0], 3, links);
         }},
        {"mesh skin", [](GltfReader& r) { r.meshes[0].skin = -2; },
         [](GltfReader& r) {
             vorlune::BonesData bones;
             r.ReadBones(r.meshes[0], bones);
         }},
        {"node parent", [](GltfReader& r) { r.nodes[1].parent = -2; },
         [](GltfReader& r) {
             std::map<int, vorlune::Bone> bones;
             r.AddNodeAndParentsToBones(1, -1, bones);
         }},
        {"animated node", [](GltfReader& r) { r.animations[0].targets[0].node = -2; },
         [](GltfReader& r) {
             vorlune::GltfBoneFrames frames;
             r.ReadAnimation(0, {}, frames);
         }},
        {"inverse bind matrices", [](GltfReader& r) { r.skins[0].inverseBindMatrices = -2; }, nullptr},
        {"mesh target", [](GltfReader& r) { r.meshes[0].targets[0] = -5; }, nullptr},
        {"node mesh", [](GltfReader& r) { r.nodes[2].mesh = -2; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader per case keeps the edits from accumulating.
        GltfReader reader(path);
        c.edit(reader);
        // The read through GltfReadOutputs runs for every case, and the case's own step after it
        // when there is one.
        std::vector<Edit> steps = {[](GltfReader& r) { velmora_test::GltfReadOutputs().readFrom(r); }};
        if (c.step) steps.push_back(c.step);
        for (const Edit& step : steps) {
            try {
                step(reader);
                ADD_FAILURE() << "no refusal";
            } catch (const vorlune::GltfReaderError& error) {
                EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0u) << error.what();
            }
        }
        // std::function::target is non-null only when the stored callable has exactly the type of
        // readPositions, which is const-qualified as declared; for those cases accessor 0 must
        // also give a null data pointer.
        if (c.step.target<std::remove_const_t<decltype(readPositions)>>() != nullptr) {
            EXPECT_EQ(reader.GetDataPointer(0, vorlune::GLTF_FLOAT, "VEC3"), nullptr);
        }
    }
    // No refused read left any value in the shared float list.
    EXPECT_TRUE(floats.empty());
}

// Once the stream constructor has returned, its streams are not read again, even when they are
// still there: a second document naming them is refused (buffers) or reads empty images.
TEST(GltfReaderSteps, InitReadsNoStreamOfTheConstructor) {
    velmora_test::GltfFixture f = velmora_test::skinnedAnimatedTriangle();
    Json::Value document = f.doc;
    // The buffer and the image are named so that both are looked up in the stream map instead of
    // on disk.
    document["buffers"][0]["uri"] = "doc.bin";
    Json::Value image;
    image["uri"] = "image.png";
    document["images"].append(image);
    const std::string text = Json::FastWriter().write(document);
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)), png);
    std::istringstream documentStream(text), imageStream(std::string(png.begin(), png.end()));
    // Held on the heap so the test can release it after construction while the map still points at
    // it.
    auto bufferStream = std::make_unique<std::istringstream>(f.bytes);
    std::map<std::string, std::istream*> streams = {
        {"doc.gltf", &documentStream}, {"doc.bin", bufferStream.get()}, {"image.png", &imageStream}};
    GltfReader reader("doc.gltf", streams);
    ASSERT_EQ(reader.buffers.size(), 1u);
    ASSERT_EQ(reader.textures.size(), 1u);
    EXPECT_EQ(reader.textures[0].second.rows, 2);
    // From here the map holds a dangling pointer; the reader must never read it again.
    bufferStream.reset();  // the host lets a stream go

    // The same text names doc.bin again, so init must refuse the buffer instead of reading a
    // stream.
    std::istringstream again(text);
    try {
        reader.init(again);
        ADD_FAILURE() << "no refusal";
    } catch (const vorlune::GltfReaderError& error) {
        EXPECT_NE(
            std::string(error.what()).find("doc.gltf: buffers[0]: no stream is read once the constructor has returned"),
            std::string::npos)
            << error.what();
    }
    // Without buffers only the image remains; it reads as an empty texture with a warning instead
    // of a refusal.
    document.removeMember("buffers");
    std::istringstream imageOnly(Json::FastWriter().write(document));
    velmora_test::LogCapture log(google::GLOG_WARNING);
    reader.init(imageOnly);
    ASSERT_EQ(reader.textures.size(), 1u);
    EXPECT_TRUE(reader.textures[0].second.empty());
    EXPECT_EQ(log.count("Image 0 of doc.gltf not read: no stream is read once the constructor has returned"), 1u);
}

// Bones a host filled with matrices of other shapes, types or sharing: the steps write into new
// matrices of the right shape and type, never through the host's.
TEST(GltfReaderSteps, WriteBonesOfAnyShapeIntoMatricesOfTheirOwn) {
    TempFolder folder;
    GltfReader reader(writeDocument(folder));
    const vorlune::GltfAnimationTarget rotation = reader.animations[0].targets[0];
    // Kept by the test: a write through a shared header would show up in the final countNonZero
    // check.
    const cv::Mat shared = cv::Mat::zeros(4, 1, CV_32F);
    // Key 1 of the rotation channel is the identity quaternion, as a four-row float column.
    const cv::Mat expectedRotation = (cv::Mat_<float>(4, 1) << 0, 0, 0, 1);
    const std::pair<const char*, std::function<void(vorlune::Bone&)>> fills[] = {
        {"empty", [](vorlune::Bone& b) { b.rotation = cv::Mat(); }},
        {"1x1", [](vorlune::Bone& b) { b.rotation = cv::Mat(1, 1, CV_32F, cv::Scalar(5)); }},
        {"doubles", [](vorlune::Bone& b) { b.rotation = cv::Mat(4, 1, CV_64F, cv::Scalar(5)); }},
        {"1x4", [](vorlune::Bone& b) { b.rotation = cv::Mat(1, 4, CV_32F, cv::Scalar(5)); }},
        {"shared", [&](vorlune::Bone& b) { b.rotation = shared; }},
    };
    for (const auto& [name, fill] : fills) {
        SCOPED_TRACE(name);
        vorlune::Bone bone;
        fill(bone);
        reader.ReadAnimatedPropertyForBone(1, &bone, rotation);
        EXPECT_EQ(bone.rotation.type(), CV_32F);
        // cv::Size takes width first, so (1, 4) is a column of four rows.
        EXPECT_EQ(bone.rotation.size(), cv::Size(1, 4));
        EXPECT_EQ(cv::norm(bone.rotation, expectedRotation, cv::NORM_INF), 0.0);

        // The copy is refilled so that ReadAnimation also starts from the host's ill-shaped
        // matrix.
        std::map<int, vorlune::Bone> rest = {{1, bone}};
        fill(rest.at(1));
        vorlune::GltfBoneFrames frames;
        reader.ReadAnimation(0, rest, frames);
        EXPECT_EQ(cv::norm(frames.at(1.0f).at(1).rotation, expectedRotation, cv::NORM_INF), 0.0);
    }
    // Zero non-zero elements shows that no step wrote through the shared matrix.
    EXPECT_EQ(cv::countNonZero(shared), 0);

    // A skeleton that arrives with a bone of a 3x3 inverse bind matrix.
    vorlune::BonesData bones;
    // A 3x3 matrix must be replaced by the skin's 4x4 matrix, here the identity.
    bones.bones[1].inverseBindMatrix = cv::Mat::zeros(3, 3, CV_32F);
    reader.ReadBones(reader.meshes[0], bones);
    EXPECT_EQ(bones.bones.at(1).inverseBindMatrix.size(), cv::Size(4, 4));
    EXPECT_EQ(cv::norm(bones.bones.at(1).inverseBindMatrix, cv::Mat::eye(4, 4, CV_32F), cv::NORM_INF), 0.0);
    vorlune::BonesData filled;
    filled.bones[1].inverseBindMatrix = cv::Mat(2, 2, CV_8U);
    // GetMesh with only the bones output: a 2x2 byte matrix comes back as a 4x4 float one.
    reader.GetMesh(nullptr, nullptr, nullptr, nullptr, nullptr, &filled, nullptr, nullptr, nullptr);
    EXPECT_EQ(filled.bones.at(1).inverseBindMatrix.type(), CV_32F);
    EXPECT_EQ(filled.bones.at(1).inverseBindMatrix.size(), cv::Size(4, 4));
}

// With `root` set to something other than a JSON object, every section step refuses in its own
// terms, naming the document.
TEST(GltfReaderSteps, SectionStepsRefuseARootThatIsNoObject) {
    TempFolder folder;
    const std::string path = writeDocument(folder);
    GltfReader reader(path);
    const std::pair<const char*, int (GltfReader::*)()> steps[] = {
        {"ReadBuffers", &GltfReader::ReadBuffers},         {"ParseBufferViews", &GltfReader::ParseBufferViews},
        {"ParseAccessors", &GltfReader::ParseAccessors},   {"ParseNodes", &GltfReader::ParseNodes},
        {"ParseMeshes", &GltfReader::ParseMeshes},         {"ParseSkins", &GltfReader::ParseSkins},
        {"ParseAnimations", &GltfReader::ParseAnimations}, {"ParseTextures", &GltfReader::ParseTextures},
    };
    // An array, a string and a number: each step must throw the same message for all three.
    for (const Json::Value& root : {Json::Value(Json::arrayValue), Json::Value("text"), Json::Value(3)}) {
        reader.root = root;
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(name);
            try {
                (reader.*step)();
                ADD_FAILURE() << "no refusal";
            } catch (const vorlune::GltfReaderError& error) {
                EXPECT_EQ(std::string(error.what()), path + ": the document root is not a JSON object");
            }
        }
    }
}

}  // namespace
