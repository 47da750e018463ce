#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "io/test/gltfFixtureSupport.hpp"
#include "ondrel/io/gltfReader.hpp"

// The section steps run again after a host edits `root`: they append what a fresh reader of the
// edited document reads, whatever the records held before, and a refused section leaves its records
// as they were.

namespace {

using velmora_test::TempFolder;
using vorlune::GltfReader;

// The steps in the order the constructor runs them, each with the records it appends to.
const std::pair<const char*, int (GltfReader::*)()> kSteps[] = {
    {"buffers", &GltfReader::ReadBuffers},        {"bufferViews", &GltfReader::ParseBufferViews},
    {"accessors", &GltfReader::ParseAccessors},   {"nodes", &GltfReader::ParseNodes},
    {"meshes", &GltfReader::ParseMeshes},         {"skins", &GltfReader::ParseSkins},
    {"animations", &GltfReader::ParseAnimations}, {"textures", &GltfReader::ParseTextures},
};

template <typename T>
std::string listed(const std::vector<T>& values) {
    std::ostringstream text;
    for (const T& value : values) text << value << ",";
    return text.str();
}

// Every record as one line of text, by the name of its records: what the steps set, comparable
// between two readers.
using Records = std::map<std::string, std::vector<std::string>>;
Records recordsOf(const GltfReader& r) {
    Records out;
    for (const std::vector<char>& buffer : r.buffers) out["buffers"].emplace_back(buffer.begin(), buffer.end());
    for (const vorlune::GltfBufferView& v : r.bufferViews)
        out["bufferViews"].push_back(listed<int>({v.buffer, v.byteOffset, v.byteLength, v.byteStride, v.target}));
    for (const vorlune::GltfAccessor& a : r.accessors) {
        const vorlune::GltfSparse& s = a.sparse;
        out["accessors"].push_back(a.type +
                                   listed<int>({a.bufferView, a.byteOffset, a.componentType, a.count, a.normalized,
                                                s.count, s.indicesBufferView, s.indicesByteOffset,
                                                s.indicesComponentType, s.valuesBufferView, s.valuesByteOffset}));
    }
    for (const vorlune::GltfNode& n : r.nodes)
        out["nodes"].push_back(n.name + listed<int>({n.mesh, n.skin, n.parent}) + listed(n.children) +
                               listed(n.matrix) + listed(n.translation) + listed(n.rotation) + listed(n.scale));
    for (const vorlune::GltfMesh& m : r.meshes)
        out["meshes"].push_back(listed<int>({m.indices, m.position, m.joints, m.weights, m.texcoord, m.skin, m.mode}) +
                                listed(m.targets));
    for (const vorlune::GltfSkin& s : r.skins)
        out["skins"].push_back(listed<int>({s.inverseBindMatrices, s.skeleton}) + listed(s.joints));
    for (const vorlune::GltfAnimation& a : r.animations) {
        std::string line = a.name;
        for (const vorlune::GltfAnimationTarget& t : a.targets)
            line += t.path + t.interpolation + listed<int>({t.node, t.input, t.output});
        out["animations"].push_back(line);
    }
    for (const auto& [name, image] : r.textures) {
        const cv::Mat pixels = image.clone();  // continuous
        out["textures"].push_back(name + listed<int>({pixels.rows, pixels.cols, pixels.type()}) +
                                  std::string(pixels.ptr<char>(), pixels.total() * pixels.elemSize()));
    }
    for (const auto& step : kSteps) out[step.first];  // empty records listed too
    return out;
}

Json::Value imageNamed(const char* uri) {
    Json::Value image;
    image["uri"] = uri;
    return image;
}

std::string pngOf(const cv::Mat& image) {
    std::vector<uchar> png;
    cv::imencode(".png", image, png);
    return std::string(png.begin(), png.end());
}

// The bytes of "image.bin", a buffer an edit may add for an image in a view.
const std::string& imageBuffer() {
    static const std::string bytes = pngOf(cv::Mat(3, 3, CV_8UC1, cv::Scalar(9)));
    return bytes;
}

// The skinned triangle with an image, its buffer in "doc.bin", and the files an edit may name: a
// copy of that buffer whose first position differs, a second image and a buffer holding a third.
std::string writeDocument(const TempFolder& folder) {
    velmora_test::GltfFixture f = velmora_test::skinnedAnimatedTriangle();
    f.append("images", imageNamed("a.png"));
    folder.write("a.png", pngOf(cv::Mat(2, 3, CV_8UC1, cv::Scalar(7))));
    folder.write("b.png", pngOf(cv::Mat(4, 1, CV_8UC3, cv::Scalar(1, 2, 3))));
    folder.write("image.bin", imageBuffer());
    std::string other = f.bytes;
    const float moved = 5.0f;
    std::memcpy(&other[0], &moved, sizeof(moved));  // accessor 0, the positions, starts the buffer
    folder.write("other.bin", other);
    return f.write(folder, "doc");
}

using Edit = std::function<void(Json::Value&)>;

// The refusal's text after the document's name, or all of it when it does not start so.
std::string faultOf(const vorlune::GltfReaderError& error, const std::string& document) {
    const std::string message = error.what();
    return message.rfind(document + ": ", 0) == 0 ? message.substr(document.size() + 2) : message;
}

// A reader of the document at `original`, and that document with `edit` applied, written beside it.
struct Edited {
    Edited(const TempFolder& folder, const std::string& original, const Edit& edit) : reader(original) {
        root = reader.root;
        edit(root);
        path = folder.write("edited.gltf", Json::StyledWriter().write(root));
    }
    GltfReader reader;
    Json::Value root;
    std::string path;
};

// After an edit of `root`, every step again in the constructor's order: what each appends is what a
// reader made from the edited document holds.
TEST(GltfReaderStepsAgain, AppendWhatAFreshReaderOfTheEditedDocumentReads) {
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"two buffer entries naming another file",
         [](Json::Value& d) {
             d["buffers"][0]["uri"] = "other.bin";
             d["buffers"][1] = d["buffers"][0];
         }},
        {"one buffer entry naming the first file again, one another",
         [](Json::Value& d) {
             d["buffers"][1] = d["buffers"][0];
             d["buffers"][0]["uri"] = "other.bin";
             d["buffers"][2] = d["buffers"][0];
         }},
        {"node 1 the parent of node 0",
         [](Json::Value& d) {
             d["nodes"][0].removeMember("children");
             d["nodes"][1]["children"].append(0);
         }},
        {"a second mesh, the skinned one",
         [](Json::Value& d) {
             d["meshes"].append(d["meshes"][0]);
             d["nodes"][2]["mesh"] = 1;
         }},
        {"no nodes, skins or animations",
         [](Json::Value& d) {
             d.removeMember("nodes");
             d.removeMember("skins");
             d.removeMember("animations");
         }},
        {"one more accessor",
         [](Json::Value& d) {
             Json::Value accessor = d["accessors"][0];
             accessor["count"] = 2;
             d["accessors"].append(accessor);
         }},
        {"an image in a view of another buffer",
         [](Json::Value& d) {
             Json::Value buffer, view, image;
             buffer["uri"] = "image.bin";
             view["buffer"] = d["buffers"].size();
             view["byteLength"] = static_cast<int>(imageBuffer().size());
             image["bufferView"] = d["bufferViews"].size();
             image["mimeType"] = "image/png";
             d["buffers"].append(buffer);
             d["bufferViews"].append(view);
             d["images"][0] = image;
         }},
        {"images naming the second file twice around the first",
         [](Json::Value& d) {
             d["images"][0] = imageNamed("b.png");
             d["images"][1] = imageNamed("a.png");
             d["images"][2] = imageNamed("b.png");
         }},
    };
    TempFolder folder;
    const std::string path = writeDocument(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edited edited(folder, path, c.edit);
        GltfReader& reader = edited.reader;
        const GltfReader fresh(edited.path);
        const Records before = recordsOf(reader);
        reader.root = edited.root;
        for (const auto& step : kSteps) (reader.*step.second)();
        const Records again = recordsOf(reader), expected = recordsOf(fresh);
        for (const auto& [records, lines] : again) {
            SCOPED_TRACE(records);
            const size_t kept = before.at(records).size();
            ASSERT_GE(lines.size(), kept);
            EXPECT_TRUE(std::equal(before.at(records).begin(), before.at(records).end(), lines.begin()))
                << "records of the first run changed";
            EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(kept), lines.end()),
                      expected.at(records));
        }
    }
}

// Indices the edited document holds past its own sections are refused as a fresh reader refuses
// them, though the records of the first run reach that far; a refused section leaves its records as
// they were.
TEST(GltfReaderStepsAgain, RefuseWhatAFreshReaderRefuses) {
    const struct {
        const char* name;
        Edit edit;
        const char* fault;
    } cases[] = {
        {"a child past the nodes",
         [](Json::Value& d) {
             Json::Value node;
             node["children"].append(2);
             d["nodes"] = Json::arrayValue;
             d["nodes"].append(node);
         },
         "nodes[0] has the child 2 out of range"},
        {"a node's mesh past the meshes", [](Json::Value& d) { d["nodes"][2]["mesh"] = 1; },
         "nodes[2] has the mesh 1 out of range"},
        {"an accessor refused after another", [](Json::Value& d) { d["accessors"][1]["componentType"] = 1; },
         "accessors[1] has the unknown component type 1"},
        {"an image refused after another", [](Json::Value& d) { d["images"][1]["bufferView"] = 99; },
         "images[1]: buffer view 99 out of range"},
    };
    TempFolder folder;
    const std::string path = writeDocument(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edited edited(folder, path, c.edit);
        std::string freshFault = "no refusal";
        try {
            GltfReader fresh(edited.path);
        } catch (const vorlune::GltfReaderError& error) {
            freshFault = faultOf(error, edited.path);
        }
        EXPECT_EQ(freshFault, c.fault);
        GltfReader& reader = edited.reader;
        reader.root = edited.root;
        std::string fault = "no refusal";
        for (const auto& [records, step] : kSteps) {
            const Records before = recordsOf(reader);
            try {
                (reader.*step)();
            } catch (const vorlune::GltfReaderError& error) {
                fault = faultOf(error, path);
                EXPECT_EQ(recordsOf(reader).at(records), before.at(records)) << records;
                break;
            }
        }
        EXPECT_EQ(fault, c.fault);
    }
}

}  // namespace
