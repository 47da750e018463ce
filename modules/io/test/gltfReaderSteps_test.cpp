#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <sstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "io/test/gltfFixtureSupport.hpp"
#include "ondrel/io/gltfReader.hpp"

// The single reading steps a host may call: their signatures, and their refusals.

namespace {

using velmora_test::GltfFixture;
using velmora_test::TempFolder;
using vorlune::GltfReader;
using ::testing::ElementsAre;

using Faces = std::vector<std::vector<size_t>>;
using Links = std::vector<std::vector<vorlune::BoneLink>>;
static_assert(std::is_same_v<decltype(&GltfReader::init), void (GltfReader::*)(std::istream&)>);
static_assert(std::is_same_v<decltype(&GltfReader::ReadBuffers), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseBufferViews), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseAccessors), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseNodes), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseMeshes), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseSkins), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseAnimations), int (GltfReader::*)()>);
static_assert(std::is_same_v<decltype(&GltfReader::ParseTextures), int (GltfReader::*)()>);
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

std::string writeDocument(const TempFolder& folder) {
    return velmora_test::skinnedAnimatedTriangle().write(folder, "steps");
}

TEST(GltfReaderSteps, ReadWhatTheyAreGiven) {
    TempFolder folder;
    GltfReader reader(writeDocument(folder));
    Faces faces = {{9, 9, 9}};
    EXPECT_EQ(reader.ReadFaces(1, faces, 10), 1);
    EXPECT_THAT(faces, ElementsAre(ElementsAre(9, 9, 9), ElementsAre(10, 11, 12)));
    std::vector<float> xyz, uv;
    EXPECT_EQ(reader.ReadVertices(0, xyz), 3);
    EXPECT_EQ(xyz.size(), 9u);
    EXPECT_EQ(reader.ReadVerticesUv(2, uv), 3);
    EXPECT_THAT(uv, ElementsAre(0, 0, 1, 0, 0, 1));
    vorlune::BonesData bones;
    reader.ReadBones(reader.meshes[0], bones);
    EXPECT_EQ(bones.root, 0);
    EXPECT_THAT(bones.bones.at(0).children, ElementsAre(1));
    reader.ReadJointsAndWeights(reader.meshes[0], 3, bones.links);
    ASSERT_EQ(bones.links.size(), 3u);
    EXPECT_EQ(bones.links[2][0].bone, 1);
    EXPECT_FLOAT_EQ(bones.links[2][0].weight, 1.0f);
    std::map<int, vorlune::Bone> chain;
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, -1, chain), 0);
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, 2, chain), 0);
    EXPECT_EQ(reader.AddNodeAndParentsToBones(1, 2, chain), 0);
    EXPECT_THAT(chain.at(1).children, ElementsAre(2));  // once
    EXPECT_THAT(chain.at(0).children, ElementsAre(1));
    vorlune::GltfBoneFrames frames;
    reader.ReadAnimation(0, bones.bones, frames);
    ASSERT_EQ(frames.size(), 2u);
    vorlune::Bone bone;
    reader.ReadAnimatedPropertyForBone(1, &bone, reader.animations[0].targets[0]);
    EXPECT_EQ(cv::norm(bone.rotation, frames.at(1.0f).at(1).rotation, cv::NORM_INF), 0.0);
    float* positions = static_cast<float*>(reader.GetDataPointer(0, vorlune::GLTF_FLOAT, "VEC3"));
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions[3], 1.0f);
}

// Every refusal is a GltfReaderError naming the document, and the output stays as it was.
TEST(GltfReaderSteps, RefuseWhatIsOutOfRange) {
    TempFolder folder;
    const std::string path = writeDocument(folder);
    GltfReader reader(path);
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
             reader.nodes[0].parent = 1;  // as a host may edit the records
             reader.AddNodeAndParentsToBones(1, -1, chain);
         }},
    };
    for (const auto& [fault, call] : cases) {
        SCOPED_TRACE(fault);
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const vorlune::GltfReaderError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(fault), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(faces.empty() && floats.empty() && bones.bones.empty() && links.empty() && chain.empty() &&
                frames.empty());
    // GetMesh checks edited records too.
    reader.nodes[2].translation = {1};
    std::vector<float> xyz;
    EXPECT_THROW(reader.GetMesh(&xyz, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                 vorlune::GltfReaderError);
}

// A second document replaces the first; binary glTF leaves the reader empty.
TEST(GltfReaderSteps, InitStartsAfresh) {
    TempFolder folder;
    GltfReader reader(writeDocument(folder));
    std::istringstream glb(std::string("glTF\x02\x00\x00\x00", 8));
    velmora_test::LogCapture log(google::GLOG_ERROR);
    reader.init(glb);
    EXPECT_TRUE(reader.root.isNull() && reader.buffers.empty() && reader.accessors.empty() && reader.nodes.empty());
    EXPECT_EQ(log.count("Could not parse gltf file! Binary glTF (GLB) is not supported"), 1u);
    EXPECT_EQ(reader.ParseNodes(), -1);
    EXPECT_EQ(log.count("Unable to parse nodes: null"), 1u);
}

}  // namespace
