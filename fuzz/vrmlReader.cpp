// Feeds arbitrary bytes to the VRML reader as a file beside a small texture it may name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "fuzzSupport.hpp"
#include "ondrel/io/vrmlFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::imwrite(velmora_fuzz::scratchFolder() + "/t.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    return velmora_fuzz::silenceLogs();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = velmora_fuzz::writeScratchFile("f.wrl", data, size);
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
    cv::Mat texture;
    std::string textureName;
    PhysicalUnits units;
    ondrel::loadModelFromVRML(path, &vertices, &faces, &uvMapping, &texture, &textureName, &units);
    // What the reader accepted holds together: triangles over the vertices read (faces never come
    // without the vertices they index, since vertices are asked for).
    for (const auto& face : faces) {
        if (face.size() != 3) std::abort();
        for (size_t index : face)
            if (index >= vertices.size()) std::abort();
    }
    for (const auto& corners : uvMapping)
        if (corners.size() != 3) std::abort();
    return 0;
}
