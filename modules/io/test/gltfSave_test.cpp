// Saving models as ".gltf": the buffer beside the document, refusals, and the dispatch.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "io/test/gltfNodeChecks.hpp"
#include "io/test/gltfTestScenes.hpp"
#include "ondrel/io/gltfSave.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using gltf_test::parseJson;
using gltf_test::SeamCube;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;

// Collects the bare names of everything directly inside `folder`, subfolders included, and sorts
// them so tests can compare against a fixed list whatever order the directory yields.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Sends a SeamCube through the general saveModel entry with only vertices, faces, per-face texture
// coordinates, texture and the encrypt flag varying; the tests rely on a ".gltf" path producing
// the document plus a ".bin" buffer of the same stem beside it.
void save(const std::string& path, const SeamCube& cube, const cv::Mat* texture, bool encrypt = false) {
    ondrel::saveModel(path, &cube.vertices, nullptr, &cube.faces, &cube.uvMapping, "ignored.png", texture, nullptr,
                      nullptr, PhysicalUnits(1), encrypt, nullptr, nullptr, nullptr, nullptr);
}

// Four saves into one folder must give four document-and-buffer pairs the external checks accept:
// textured, untextured, with encryption asked for, and the flat float form.
TEST(GltfSave, DocumentAndItsOwnBufferValidate) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "out");
    const SeamCube cube;
    // A 16-bit, three-channel image 32 rows high and 16 columns wide; the validator later reports
    // width 16, so the columns become the image width.
    const cv::Mat texture(32, 16, CV_16UC3, cv::Scalar(1000, 30000, 65535));
    save(dir / "out/head.gltf", cube, &texture);
    save(dir / "out/body.gltf", cube, nullptr);
    {
        LogCapture log;
        // Asking for encryption is no refusal: the warning is logged once and plain.gltf and
        // plain.bin still appear in the listing below.
        save(dir / "out/plain.gltf", cube, &texture, true);
        EXPECT_EQ(log.count(google::GLOG_WARNING, "Encription isn't implemented for GLTF"), 1u);
    }
    // The flat form through the flat dispatch; an empty image is no texture.
    std::vector<float> flat, uv;
    // Flattening gives 24 floats for the 8 vertices and three pairs per face, so 12 faces give 72
    // texture-coordinate floats, six per triangle.
    for (const cv::Point3f& v : cube.vertices) flat.insert(flat.end(), {v.x, v.y, v.z});
    for (const auto& corners : cube.uvMapping)
        for (const cv::Point2d& c : corners) uv.insert(uv.end(), {float(c.x), float(c.y)});
    const cv::Mat empty;
    // An empty Mat passed as texture must yield no "images" member, like a null texture.
    ondrel::saveFloatModel(dir / "out/flat.gltf", &flat, &cube.faces, &uv, "", &empty, nullptr, PhysicalUnits(1), false);

    EXPECT_EQ(entries(dir / "out"), (std::vector<std::string>{"body.bin", "body.gltf", "flat.bin", "flat.gltf",
                                                               "head.bin", "head.gltf", "plain.bin", "plain.gltf"}));
    const Json::Value head = parseJson(readFile(dir / "out/head.gltf"));
    EXPECT_EQ(head["buffers"][0]["uri"].asString(), "head.bin");
    EXPECT_EQ(head["images"].size(), 1u);
    EXPECT_FALSE(parseJson(readFile(dir / "out/body.gltf")).isMember("images"));
    EXPECT_FALSE(parseJson(readFile(dir / "out/flat.gltf")).isMember("images"));
    // Equal buffers show that the flat form and the point form of the same cube produce
    // byte-identical data.
    EXPECT_EQ(readFile(dir / "out/flat.bin"), readFile(dir / "out/body.bin"));

    // One call checks all four documents; the result is keyed by file name.
    const Json::Value checks = gltf_test::nodeChecks(
        {dir / "out/head.gltf", dir / "out/body.gltf", dir / "out/plain.gltf", dir / "out/flat.gltf"});
    ASSERT_FALSE(checks.isNull()) << "the Node checks printed nothing";
    for (const char* name : {"head.gltf", "body.gltf", "plain.gltf", "flat.gltf"}) {
        EXPECT_EQ(checks[name]["validator"]["errors"].asInt(), 0) << name << checks[name];
        // 24 vertices: each of the cube's 8 corners is split three ways because it meets three
        // sides with different texture squares.
        EXPECT_EQ(checks[name]["three"]["meshes"][0]["vertexCount"].asInt(), 24) << name;
    }
    EXPECT_EQ(checks["head.gltf"]["validator"]["images"][0]["width"].asInt(), 16);
}

// The working folder is switched only around the save and restored before the listing, so a bare
// file name lands in `dir` with its buffer beside it.
TEST(GltfSave, PathWithoutFolderWritesInTheWorkingFolder) {
    TempFolder dir;
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const SeamCube cube;
    save("head.gltf", cube, nullptr);
    std::filesystem::current_path(previous);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"head.bin", "head.gltf"}));
}

TEST(GltfSave, UndefinedDataIsRefusedWithTheErrorLine) {
    TempFolder dir;
    const SeamCube cube;
    // The five calls each lack one input: null vertices, null texture coordinates, an empty list,
    // 3 lists for the cube's 12 faces, and 12 flat floats where 12 triangles need 72.
    const std::vector<std::vector<cv::Point2d>> noUv;
    const std::vector<std::vector<cv::Point2d>> shortUv(cube.uvMapping.begin(), cube.uvMapping.begin() + 3);
    const std::vector<float> flat(24, 0.0f), fewFloats(12, 0.0f);
    const std::function<void()> calls[] = {
        [&] { ondrel::saveModelToGLTF(dir / "a.gltf", nullptr, &cube.faces, &cube.uvMapping, "", nullptr, nullptr, PhysicalUnits(1), false); },
        [&] { ondrel::saveModelToGLTF(dir / "a.gltf", &cube.vertices, &cube.faces, nullptr, "", nullptr, nullptr, PhysicalUnits(1), false); },
        [&] { ondrel::saveModelToGLTF(dir / "a.gltf", &cube.vertices, &cube.faces, &noUv, "", nullptr, nullptr, PhysicalUnits(1), false); },
        [&] { ondrel::saveModelToGLTF(dir / "a.gltf", &cube.vertices, &cube.faces, &shortUv, "", nullptr, nullptr, PhysicalUnits(1), false); },
        [&] { ondrel::saveFloatModelToGLTF(dir / "a.gltf", &flat, &cube.faces, &fewFloats, "", nullptr, nullptr, PhysicalUnits(1), false); },
    };
    for (const auto& call : calls) {
        LogCapture log;
        try {
            // ADD_FAILURE is reached only if the call returns instead of throwing.
            call();
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            // The host learns from the exception what glTF saving needs.
            EXPECT_NE(std::string(e.what()).find("texture coordinates"), std::string::npos) << e.what();
        }
        // A fresh LogCapture per call, so each refusal must log exactly this one error line and no
        // other at error level.
        EXPECT_EQ(log.texts(google::GLOG_ERROR),
                  std::vector<std::string>{"Unable to save model in GLTF. Some data is undefined!"});
    }
    // No refused call may leave a document or buffer behind.
    EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
