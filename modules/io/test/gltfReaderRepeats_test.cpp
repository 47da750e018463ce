#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "io/test/gltfFixtureSupport.hpp"
#include "ondrel/io/gltfReader.hpp"

// Documents that name one thing many times: a view of key times, a buffer file, an image, a joint.
// What they cost must follow what they hold, not how often they name it.

namespace {

using velmora_test::GltfFixture;
using velmora_test::TempFolder;

constexpr long kMiB = 1024;  // in the kilobytes peakMemoryGrowthInChild reports

// The child's exit status for a GltfReaderError whose message starts with `path` and holds
// `part`: 0, or 1 to 3 for what went otherwise.
int refusedNaming(const std::string& path, const std::string& part, const std::function<void()>& call) {
    try {
        call();
        return 1;
    } catch (const vorlune::GltfReaderError& error) {
        const std::string message = error.what();
        if (message.rfind(path + ": ", 0) != 0) return 2;
        return message.find(part) == std::string::npos ? 3 : 0;
    }
}

// 2,000 input accessors over one 1 MiB view of key times, all driving one node: the times are
// read once, and the node's 2 GB of key times are refused before anything of that size exists.
TEST(GltfReaderRepeats, InputAccessorsOverOneViewReadItOnce) {
    TempFolder folder;
    GltfFixture f;
    std::vector<float> times(262144);
    for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<float>(i);
    const int input = f.floats(times, "SCALAR");
    Json::Value animation;
    for (int c = 0; c < 2000; ++c) {
        Json::Value sampler, channel;
        const Json::Value same = f.doc["accessors"][input];
        sampler["input"] = c == 0 ? input : f.append("accessors", same);
        sampler["output"] = input;
        channel["sampler"] = c;
        channel["target"]["node"] = 0;
        channel["target"]["path"] = "translation";
        animation["samplers"].append(sampler);
        animation["channels"].append(channel);
    }
    f.append("animations", animation);
    f.node();
    const std::string path = f.write(folder, "times");
    const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild([&] {
        const vorlune::GltfReader reader(path);
        std::vector<vorlune::Animation> animations;
        return refusedNaming(path, "more than the document's size can justify", [&] {
            reader.GetMesh(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &animations);
        });
    });
    EXPECT_TRUE(child.result.exited) << "signal " << child.result.signal;
    EXPECT_EQ(child.result.status, 0);
    EXPECT_LT(child.peakGrowthKb, 256 * kMiB);
}

// A document with `copies` more "buffers" entries naming its one buffer file.
std::string withRepeatedBuffer(GltfFixture f, const TempFolder& folder, int copies) {
    f.doc["buffers"][0]["uri"] = "big.bin";
    const Json::Value entry = f.doc["buffers"][0];
    for (int i = 0; i < copies; ++i) f.doc["buffers"].append(entry);
    return f.write(folder, "big");  // big.gltf and big.bin
}

// Three hundred entries naming one 4 MiB file would hold 1.2 GB: the file is read once and the
// repetition refused once its copies pass a bound.
TEST(GltfReaderRepeats, BufferEntriesNamingOneFileAreReadOnceAndBounded) {
    TempFolder folder;
    GltfFixture f;
    f.view(std::string(4 << 20, '\1').data(), 4 << 20);
    const std::string path = withRepeatedBuffer(f, folder, 299);
    const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild(
        [&] { return refusedNaming(path, "names big.bin again", [&] { vorlune::GltfReader reader(path); }); });
    EXPECT_TRUE(child.result.exited) << "signal " << child.result.signal;
    EXPECT_EQ(child.result.status, 0);
    EXPECT_LT(child.peakGrowthKb, 256 * kMiB);

    // A few repeats are read, each a copy of its own.
    const vorlune::GltfReader reader(withRepeatedBuffer(f, folder, 2));
    ASSERT_EQ(reader.buffers.size(), 3u);
    EXPECT_EQ(reader.buffers[2], reader.buffers[0]);
    EXPECT_NE(reader.buffers[2].data(), reader.buffers[0].data());
}

// Valid documents repeat a buffer file a few times, a small one a few dozen times: the copies may
// take several times the distinct bytes, with the output budget's floor for small files.
TEST(GltfReaderRepeats, AFewRepeatsOfABufferFileAreRead) {
    TempFolder folder;
    const struct {
        size_t bytes;
        int copies;
    } cases[] = {{size_t(21) << 20, 2}, {1100000, 19}, {size_t(10) << 20, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.copies) + " copies");
        GltfFixture f;
        std::string bytes(c.bytes, '\0');
        for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = char(i >> 12);
        f.view(bytes.data(), bytes.size());
        const vorlune::GltfReader reader(withRepeatedBuffer(f, folder, c.copies));
        ASSERT_EQ(reader.buffers.size(), size_t(c.copies) + 1);
        for (const std::vector<char>& buffer : reader.buffers)
            EXPECT_TRUE(buffer.size() == c.bytes && std::equal(buffer.begin(), buffer.end(), bytes.begin()));
    }
}

// The copies are charged against every distinct buffer, wherever it stands among the entries: a
// 4 MiB file named 18 times beside a distinct 5 MiB file (68 MiB of copies, within 8 times the
// 9 MiB read) is read in any order, and named 25 times (96 MiB) is refused in any order.
TEST(GltfReaderRepeats, RepeatsAreBoundedAlikeInAnyOrder) {
    TempFolder folder;
    folder.write("small.bin", std::string(4 << 20, '\1'));
    folder.write("large.bin", std::string(5 << 20, '\2'));
    const struct {
        int copies;
        bool read;
    } cases[] = {{17, true}, {24, false}};
    for (const auto& c : cases) {
        for (const bool largeFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(c.copies) + " copies, the larger file " + (largeFirst ? "first" : "last"));
            Json::Value small, large;
            small["uri"] = "small.bin";
            small["byteLength"] = 4 << 20;
            large["uri"] = "large.bin";
            large["byteLength"] = 5 << 20;
            Json::Value document;
            document["asset"]["version"] = "2.0";
            Json::Value& buffers = document["buffers"];
            if (largeFirst) buffers.append(large);
            for (int i = 0; i <= c.copies; ++i) buffers.append(small);
            if (!largeFirst) buffers.append(large);
            const std::string path = folder.write("repeats.gltf", Json::StyledWriter().write(document));
            if (!c.read) {
                EXPECT_EQ(refusedNaming(path, "names small.bin again", [&] { vorlune::GltfReader reader(path); }), 0);
                continue;
            }
            const vorlune::GltfReader reader(path);
            ASSERT_EQ(reader.buffers.size(), size_t(c.copies) + 2);
            for (size_t i = 0; i < reader.buffers.size(); ++i) {
                const bool isLarge = i == (largeFirst ? 0 : reader.buffers.size() - 1);
                const std::vector<char>& buffer = reader.buffers[i];
                EXPECT_TRUE(buffer.size() == size_t(isLarge ? 5 << 20 : 4 << 20) &&
                            std::count(buffer.begin(), buffer.end(), isLarge ? '\2' : '\1') == long(buffer.size()))
                    << "buffer " << i;
            }
        }
    }
}

// The bound on the outputs follows the bytes of the distinct buffers: 300 empty morph targets on a
// 1 MiB mesh (315 MB) are refused with or without entries that repeat its buffer file.
TEST(GltfReaderRepeats, RepeatedBufferEntriesDoNotLiftTheOutputBound) {
    TempFolder folder;
    GltfFixture f;
    const int mesh = f.mesh(f.floats(std::vector<float>(3 * 87381, 0.5f), "VEC3"));
    for (int t = 0; t < 300; ++t) f.primitive(mesh)["targets"].append(Json::Value(Json::objectValue));
    Json::Value node;
    node["mesh"] = mesh;
    f.node(node);
    for (const int copies : {0, 2}) {
        SCOPED_TRACE(copies);
        const std::string path = withRepeatedBuffer(f, folder, copies);
        std::vector<std::vector<float>> blendshapes;
        const vorlune::GltfReader reader(path);
        EXPECT_EQ(refusedNaming(path, "more than the document's size can justify",
                                [&] {
                                    reader.GetMesh(nullptr, nullptr, nullptr, nullptr, &blendshapes, nullptr, nullptr,
                                                   nullptr, nullptr);
                                }),
                  0);
        EXPECT_TRUE(blendshapes.empty());
    }
}

// Forty images naming one small PNG of 4096 x 4096 (in three spellings) would decode 670 MB: the
// file is decoded once and every entry shares its pixels, each with its own name.
TEST(GltfReaderRepeats, ImagesNamingOneFileShareItsPixels) {
    TempFolder folder;
    ASSERT_TRUE(cv::imwrite(folder / "big.png", cv::Mat(4096, 4096, CV_8UC1, cv::Scalar(3))));
    GltfFixture f;
    const char* spellings[] = {"big.png", "./big.png", "%62ig.png"};
    for (int i = 0; i < 40; ++i) {
        Json::Value image;
        image["uri"] = spellings[i % 3];
        image["name"] = "image" + std::to_string(i);
        f.append("images", image);
    }
    const std::string path = f.write(folder, "images");
    const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild([&] {
        const vorlune::GltfReader reader(path);
        if (reader.textures.size() != 40 || reader.textures[39].first != "image39") return 1;
        for (const auto& [name, image] : reader.textures)
            if (image.rows != 4096 || image.data != reader.textures[0].second.data) return 2;
        return 0;
    });
    EXPECT_TRUE(child.result.exited) << "signal " << child.result.signal;
    EXPECT_EQ(child.result.status, 0);
    EXPECT_LT(child.peakGrowthKb, 256 * kMiB);
}

// A skin listing one node 20,000 times, and a second skin sharing it, read as before with one
// WARNING line per cause that counts the joints.
TEST(GltfReaderRepeats, RepeatedJointsWarnOncePerCause) {
    TempFolder folder;
    GltfFixture f;
    const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Json::Value repeating, sharing;
    for (int j = 0; j < 20000; ++j) repeating["joints"].append(0);
    sharing["joints"].append(1);
    sharing["joints"].append(0);
    f.append("skins", repeating);
    f.append("skins", sharing);
    f.node();
    f.node();
    for (int skin = 0; skin < 2; ++skin) {
        Json::Value node;
        node["mesh"] = f.mesh(f.floats(triangle, "VEC3"));
        node["skin"] = skin;
        f.node(node);
    }
    const vorlune::GltfReader reader(f.write(folder, "joints"));
    for (const bool withBones : {true, false}) {
        SCOPED_TRACE(withBones);
        velmora_test::LogCapture log(google::GLOG_WARNING);
        vorlune::BonesData bones;
        std::vector<vorlune::Node> nodes;
        reader.GetMesh(nullptr, nullptr, nullptr, nullptr, nullptr, withBones ? &bones : nullptr, nullptr, &nodes,
                       nullptr);
        EXPECT_EQ(log.size(), 2u);
        EXPECT_EQ(log.count("Skin 0: 19999 joint entries repeat a joint of the same skin (node 0 first)"), 1u);
        EXPECT_EQ(log.count("Skin 1: 1 joint entries name a joint of an earlier skin (node 0 first)"), 1u);
        EXPECT_TRUE(nodes[0].isJoint && nodes[1].isJoint);
        if (withBones) {
            EXPECT_EQ(bones.joints, (std::vector<int>{0, 1}));
        }
    }
}

}  // namespace
