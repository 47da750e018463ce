#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

// Textures a model file names are outside input: an image the image library refuses or cannot
// allocate leaves the texture empty with one ERROR line, whichever reader loads it.

namespace {

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return bigEndian(std::uint32_t(data.size())) + body + bigEndian(std::uint32_t(crc));
}

// A PNG of a few hundred bytes whose header claims 65536 x 65536 16-bit RGBA pixels (32 GiB): the
// image library throws cv::Exception for it rather than read it.
std::string gigapixelPng() {
    const std::string header = bigEndian(65536) + bigEndian(65536) + std::string{16, 6, 0, 0, 0};
    const std::string zeros(1000, '\0');
    std::string packed(compressBound(uLong(zeros.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(zeros.data()),
             uLong(zeros.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed) +
           pngChunk("IEND", "");
}

TEST(ModelTextures, ImageTheLibraryRefusesLeavesTheTextureEmpty) {
    const std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::vector<size_t>> faces = {{0, 1, 2}};
    const std::vector<std::vector<cv::Point2d>> uv = {{{0, 0}, {1, 0}, {0, 1}}};
    using Read = std::function<void(const std::string&, cv::Mat*, std::string*)>;
    struct Case {
        const char* file;
        Read read;
    };
    const Read byExtension = [](const std::string& path, cv::Mat* texture, std::string* name) {
        ondrel::loadModel(path, nullptr, nullptr, nullptr, nullptr, texture, name, nullptr);
    };
    const Case cases[] = {
        {"model.obj", byExtension},
        {"model.ply", byExtension},
        {"model.wrl", byExtension},
        {"text.ply",
         [](const std::string& path, cv::Mat* texture, std::string* name) {
             ondrel::loadModelFromTextPLY(path, nullptr, nullptr, nullptr, nullptr, texture, name, nullptr, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        velmora_test::TempFolder dir;
        const std::string path = dir / c.file;
        // The writers store the image beside the model and name it there; then the image is swapped.
        const cv::Mat small(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
        if (std::string(c.file) == "text.ply") {
            ondrel::saveModelToTextPLY(path, &vertices, nullptr, &faces, &uv, dir / "huge.png", &small, nullptr,
                                       nullptr, PhysicalUnits(1), false);
        } else {
            ondrel::saveModel(path, &vertices, nullptr, &faces, &uv, dir / "huge.png", &small, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
        }
        cv::Mat texture;
        std::string name;
        c.read(path, &texture, &name);
        ASSERT_EQ(texture.size(), small.size());
        const std::string texturePath = name;
        dir.write("huge.png", gigapixelPng());

        velmora_test::LogCapture log;
        EXPECT_NO_THROW(c.read(path, &texture, &name));
        EXPECT_TRUE(texture.empty());
        EXPECT_EQ(name, texturePath);
        EXPECT_EQ(log.count(google::GLOG_ERROR, "huge.png"), 1u);
    }
}

}  // namespace
