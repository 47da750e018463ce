/*
 * Feeds GltfReader documents broken in one way each and checks how it refuses them. The first test
 * starts every case from a fresh skinnedAnimatedTriangle fixture, applies one mutation from the
 * hostileCases table, writes the result into a temporary folder and expects a GltfReaderError
 * whose message starts with the path and contains the case's fault text, while the Outputs
 * sentinels stay as they were. The second checks that files which cannot be opened or parsed only
 * log an error and leave the reader empty, and that a map of streams throws for missing or null
 * entries. The third bounds the peak memory spent on a small document that implies huge outputs.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/test/gltfFixtureSupport.hpp"
#include "ondrel/io/gltfReader.hpp"

namespace {

using velmora_test::GltfFixture;
using velmora_test::TempFolder;

// Each output starts non-empty, holding the value 7 or one default element, so untouched() can
// tell an output GetMesh wrote or cleared from one it left alone; empty defaults could not tell
// those apart.
struct Outputs {
    std::vector<float> xyz = {7}, uv = {7};
    std::vector<std::vector<size_t>> faces = {{7}};
    cv::Mat texture = cv::Mat(1, 1, CV_8UC1, cv::Scalar(7));
    std::vector<std::vector<float>> blendshapes = {{7}};
    // Starts empty, so untouched() expects its bones and links to still be empty afterwards.
    vorlune::BonesData bones;
    std::vector<vorlune::GltfBoneFrames> frames = {{}};
    std::vector<vorlune::Node> nodes = {vorlune::Node()};
    std::vector<vorlune::Animation> animations = {vorlune::Animation()};

    void readFrom(const vorlune::GltfReader& reader) {
        reader.GetMesh(&xyz, &faces, &uv, &texture, &blendshapes, &bones, &frames, &nodes, &animations);
    }
    // Compares xyz and uv in full but checks only sizes for the nested, matrix and struct outputs.
    bool untouched() const {
        return xyz == std::vector<float>{7} && uv == std::vector<float>{7} && faces.size() == 1 &&
               blendshapes.size() == 1 && blendshapes[0].size() == 1 && texture.total() == 1 && bones.bones.empty() &&
               bones.links.empty() && frames.size() == 1 && nodes.size() == 1 && animations.size() == 1;
    }
};

// An image entry that takes its PNG bytes from buffer view `view`.
void addViewImage(GltfFixture& f, int view) {
    Json::Value image;
    image["bufferView"] = view;
    image["mimeType"] = "image/png";
    f.append("images", image);
}

// name labels the SCOPED_TRACE, breakIt mutates the fixture in place before it is written, and
// fault is matched as a substring anywhere in the error text.
struct HostileCase {
    std::string name;
    std::function<void(GltfFixture&)> breakIt;
    std::string fault;  // part of the refusal's message
};

// Built once as a function-local static. The lambdas rely on the layout of
// skinnedAnimatedTriangle, e.g. accessor 0 has count 3 (count 4 is one past its view), accessor 2
// has count 3, and there are three nodes, so indices 3, 5 and 99 fall out of range.
const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"position accessor out of range", [](GltfFixture& f) { f.primitive(0)["attributes"]["POSITION"] = 99; },
         "out of range"},
        {"negative index", [](GltfFixture& f) { f.primitive(0)["indices"] = -1; }, "non-negative"},
        {"view one past its buffer", [](GltfFixture& f) { f.doc["bufferViews"][0]["byteOffset"] = static_cast<int>(f.bytes.size()) - 35; },
         "ends past its buffer"},
        {"count one past its view", [](GltfFixture& f) { f.doc["accessors"][0]["count"] = 4; }, "past their buffer view"},
        {"huge count", [](GltfFixture& f) { f.doc["accessors"][0]["count"] = 2147483647; }, "past their buffer view"},
        {"number beyond int", [](GltfFixture& f) { f.doc["bufferViews"][0]["byteOffset"] = 1e20; }, "non-negative int"},
        {"string number", [](GltfFixture& f) { f.doc["accessors"][0]["count"] = "3"; }, "non-negative int"},
        {"element not an object", [](GltfFixture& f) { f.doc["accessors"].append(1); }, "not an object"},
        {"stride below the element", [](GltfFixture& f) { f.doc["bufferViews"][0]["byteStride"] = 8; },
         "below the element size"},
        {"unknown component type", [](GltfFixture& f) { f.doc["accessors"][1]["componentType"] = 5124; },
         "unknown component type"},
        {"float joints", [](GltfFixture& f) { f.primitive(0)["attributes"]["JOINTS_0"] = 5; }, "JOINTS_0"},
        {"integer uv not normalized",
         [](GltfFixture& f) {
             // Component type 5123 is unsigned short; with no "normalized" flag the integer
             // texture coordinates must be refused.
             const std::vector<uint16_t> uv = {0, 0, 1, 0, 0, 1};
             f.primitive(0)["attributes"]["TEXCOORD_0"] = f.accessor(uv, 5123, "VEC2");
         },
         "integers not normalized"},
        {"vertex index beyond the vertices",
         [](GltfFixture& f) {
             // With three vertices the valid indices are 0 to 2, so 3 is one past the last.
             const std::vector<uint16_t> far = {0, 1, 3};
             f.primitive(0)["indices"] = f.accessor(far, 5123, "SCALAR");
         },
         "vertex index out of range"},
        {"joint beyond the skin",
         [](GltfFixture& f) {
             // Twelve unsigned bytes (5121) make three VEC4 joint sets, one per vertex; the first
             // vertex names joint 2.
             const std::vector<uint8_t> far = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             f.primitive(0)["attributes"]["JOINTS_0"] = f.accessor(far, 5121, "VEC4");
         },
         "beyond its skin's joints"},
        {"uv count differs", [](GltfFixture& f) { f.doc["accessors"][2]["count"] = 2; }, "count 2 where 3"},
        {"image view out of range", [](GltfFixture& f) { addViewImage(f, 99); },
         "images[0]: buffer view 99 out of range"},
        {"image view past its buffer",
         [](GltfFixture& f) {
             addViewImage(f, 0);
             f.doc["bufferViews"][0]["byteLength"] = static_cast<int>(f.bytes.size()) + 1;
         },
         "images[0]: buffer view 0 ends past its buffer"},
        {"sparse indices not increasing",
         [](GltfFixture& f) {
             // Two unsigned short indices fill 4 bytes and six floats fill 24 bytes, two VEC3
             // values; both indices are 1, so the sparse indices are not strictly increasing.
             const std::vector<uint16_t> twice = {1, 1};
             const std::vector<float> values(6, 0.0f);
             Json::Value sparse;
             sparse["count"] = 2;
             sparse["indices"]["bufferView"] = f.view(twice.data(), 4);
             sparse["indices"]["componentType"] = 5123;
             sparse["values"]["bufferView"] = f.view(values.data(), 24);
             f.doc["accessors"][0]["sparse"] = sparse;
         },
         "not increasing"},
        {"cycle of children", [](GltfFixture& f) { f.doc["nodes"][1]["children"].append(0); }, "own descendants"},
        {"child of itself", [](GltfFixture& f) { f.doc["nodes"][2]["children"].append(2); }, "own descendants"},
        {"child out of range", [](GltfFixture& f) { f.doc["nodes"][0]["children"].append(3); }, "out of range"},
        {"mesh out of range", [](GltfFixture& f) { f.doc["nodes"][1]["mesh"] = 5; }, "out of range"},
        {"skin out of range", [](GltfFixture& f) { f.doc["nodes"][2]["skin"] = 1; }, "out of range"},
        {"joint node out of range", [](GltfFixture& f) { f.doc["skins"][0]["joints"].append(9); }, "out of range"},
        {"sampler out of range", [](GltfFixture& f) { f.doc["animations"][0]["channels"][0]["sampler"] = 3; },
         "out of range"},
        {"animated node out of range",
         [](GltfFixture& f) { f.doc["animations"][0]["channels"][0]["target"]["node"] = 3; }, "out of range"},
        {"output count differs",
         [](GltfFixture& f) { f.doc["animations"][0]["samplers"][0]["output"] = f.floats({0, 0, 0, 1}, "VEC4"); },
         "values where 8"},
        {"weights without targets",
         [](GltfFixture& f) { f.doc["animations"][0]["channels"][0]["target"]["path"] = "weights"; }, "weights"},
        {"too few inverse bind matrices",
         [](GltfFixture& f) { f.doc["skins"][0]["joints"].append(2); }, "fewer inverse bind matrices"},
        {"scaled inverse bind matrix",
         [](GltfFixture& f) {
             std::vector<float> scaled(32, 0.0f);
             // Fills the diagonals of two column-major 4x4 matrices: i = 0..3 gives offsets 0, 5,
             // 10, 15 and i = 4..7 gives 16, 21, 26, 31, with 2 on the first three and 1 on the
             // last, a uniform scale of 2.
             for (int i = 0; i < 8; ++i) scaled[5 * (i % 4) + 16 * (i / 4)] = i % 4 == 3 ? 1.0f : 2.0f;
             f.doc["skins"][0]["inverseBindMatrices"] = f.floats(scaled, "MAT4");
         },
         "not a rigid transform"},
        {"zero column matrix",
         [](GltfFixture& f) {
             // Only element 15 is 1, so the first three columns of node 0's matrix are all zero.
             for (int i = 0; i < 16; ++i) f.doc["nodes"][0]["matrix"].append(i == 15 ? 1.0 : 0.0);
         },
         "zero column"},
        {"required extension",
         [](GltfFixture& f) { f.doc["extensionsRequired"].append("KHR_mesh_quantization"); }, "KHR_mesh_quantization"},
        {"traversal uri", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "../hostile.bin"; }, "\"..\""},
        {"escaped traversal uri", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "a/%2e%2e/%2E%2E/x.bin"; },
         "\"..\""},
        {"absolute uri", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "/etc/passwd"; }, "absolute"},
        {"uri with a scheme", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "file:///etc/passwd"; }, "scheme"},
        {"uri with NUL", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "hostile.bin%00.png"; }, "NUL"},
        {"empty uri", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = ""; }, "empty uri"},
        {"fifo uri", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "pipe"; }, "no regular file"},
        {"bad base64", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64,QR=="; },
         "bad base64"},
        {"data uri not base64", [](GltfFixture& f) { f.doc["buffers"][0]["uri"] = "data:,AAAA"; }, "not base64"},
    };
    return cases;
}

// Each broken document is refused with one GltfReaderError naming it, and the outputs stay as
// they were; none of them may crash (the sanitizer build runs this table too).
TEST(GltfReaderHostile, RefusedWithTheDocumentNamedAndOutputsUntouched) {
    // The FIFO is the target of the "fifo uri" case; opening a FIFO for reading would block until
    // a writer appears, so the reader must refuse it before opening.
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    {
        // Reading the intact fixture first shows that each later refusal comes from its mutation,
        // not from the base document.
        GltfFixture intact = velmora_test::skinnedAnimatedTriangle();
        Outputs outputs;
        outputs.readFrom(vorlune::GltfReader(intact.write(folder, "intact")));
        ASSERT_EQ(outputs.xyz.size(), 10u);
        ASSERT_EQ(outputs.bones.links.size(), 3u);
    }
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        GltfFixture fixture = velmora_test::skinnedAnimatedTriangle();
        c.breakIt(fixture);
        Json::Value document = fixture.doc;
        const std::string path = fixture.write(folder, "hostile");
        Outputs outputs;
        // Reaching ADD_FAILURE means the constructor and GetMesh both finished without throwing.
        try {
            outputs.readFrom(vorlune::GltfReader(path));
            ADD_FAILURE() << "read without complaint";
        } catch (const vorlune::GltfReaderError& error) {
            const std::string message = error.what();
            // rfind with start 0 only matches at position 0, so this checks that the message
            // begins with the path and ": ".
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
        // Checked whether or not the read threw, so a read that succeeded must not have written
        // the outputs either.
        EXPECT_TRUE(outputs.untouched());
    }
}

// Documents that cannot be read at all leave an empty reader behind an ERROR line.
TEST(GltfReaderHostile, UnreadableDocumentsLeaveAnEmptyReader) {
    TempFolder folder;
    GltfFixture base = velmora_test::skinnedAnimatedTriangle();
    // The buffer is embedded as a base64 data uri, so the text stands alone and stays readable
    // after being cut or prefixed below.
    const std::string good = Json::FastWriter().write([&] {
        Json::Value d = base.doc;
        d["buffers"][0]["uri"] = "data:application/octet-stream;base64," + GltfFixture::standardBase64(base.bytes);
        return d;
    }());
    ASSERT_EQ(mkfifo((folder / "fifo.gltf").c_str(), 0600), 0);
    // Covers a document cut in half, 100000 nested brackets that a recursive parser would descend
    // into, a binary glTF header before valid JSON, and a top-level array instead of an object.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated.gltf", good.substr(0, good.size() / 2)},
        {"deep.gltf", std::string(100000, '[') + std::string(100000, ']')},
        {"binary.glb", std::string("glTF\x02\x00\x00\x00", 8) + good},
        {"array.gltf", "[1, 2]"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Captures ERROR lines for this case only; exactly one line, the parse error, is expected.
        velmora_test::LogCapture log(google::GLOG_ERROR);
        Outputs outputs;
        const vorlune::GltfReader reader(folder.write(name, text));
        outputs.readFrom(reader);
        // GetMesh on the empty reader leaves xyz at its one-element sentinel instead of throwing.
        EXPECT_TRUE(reader.root.isNull() && reader.buffers.empty() && reader.nodes.empty());
        EXPECT_EQ(outputs.xyz.size(), 1u);
        EXPECT_EQ(log.size(), 1u);
        EXPECT_EQ(log.count("Could not parse gltf file!"), 1u);
    }
    // An absent file, a FIFO and a directory all fail to open and log once, without throwing.
    for (const std::string& missing : {folder / "absent.gltf", folder / "fifo.gltf", folder.path()}) {
        velmora_test::LogCapture log(google::GLOG_ERROR);
        const vorlune::GltfReader reader(missing);
        EXPECT_EQ(log.count("Can't open gltf file!"), 1u) << missing;
    }
    std::istringstream document(good);
    // Unlike the path constructor, the stream-map constructor throws when the name is absent or
    // mapped to null, and parses a present stream.
    std::map<std::string, std::istream*> streams = {{"doc.gltf", &document}, {"null.gltf", nullptr}};
    EXPECT_THROW(vorlune::GltfReader("absent.gltf", streams), vorlune::GltfReaderError);
    EXPECT_THROW(vorlune::GltfReader("null.gltf", streams), vorlune::GltfReaderError);
    EXPECT_NO_THROW(vorlune::GltfReader("doc.gltf", streams));
}

// Linux reports ru_maxrss in kilobytes as the process's high-water mark, so a difference of two
// readings only grows with new peaks.
long peakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A small document whose outputs would be the product of its parts is refused before they are
// allocated: 10,000 empty morph targets on 10,000 vertices (a 150 KB document) would take 1.2 GB.
TEST(GltfReaderHostile, OutputsBeyondWhatTheDocumentJustifiesAreRefusedBeforeTheyAreAllocated) {
    TempFolder folder;
    GltfFixture f;
    // 30000 floats as VEC3 make 10000 vertices.
    const int mesh = f.mesh(f.floats(std::vector<float>(30000, 0.5f), "VEC3"));
    // 10000 targets on 10000 vertices would need 10000 × 10000 × 3 floats × 4 bytes = 1.2 GB of
    // blendshapes.
    for (int t = 0; t < 10000; ++t) f.primitive(mesh)["targets"].append(Json::Value(Json::objectValue));
    Json::Value node;
    node["mesh"] = mesh;
    f.node(node);
    const std::string path = f.write(folder, "targets");
    const long before = peakMemoryKb();
    std::vector<std::vector<float>> blendshapes;
    try {
        // Only blendshapes are requested; every other output is passed as nullptr.
        vorlune::GltfReader(path).GetMesh(nullptr, nullptr, nullptr, nullptr, &blendshapes, nullptr, nullptr, nullptr,
                                          nullptr);
        ADD_FAILURE() << "read without complaint";
    } catch (const vorlune::GltfReaderError& error) {
        EXPECT_NE(std::string(error.what()).find("more than the document's size can justify"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(blendshapes.empty());
    // 256 × 1024 kB is 256 MB, far below the 1.2 GB a full allocation would take.
    EXPECT_LT(peakMemoryKb() - before, 256 * 1024);
}

}  // namespace
