// Feeds arbitrary bytes to the OBJ reader as an OBJ file plus its material file: the input is split
// at the first "\n#MTL\n"; the part before is the OBJ text, the part after is written both as the
// default material file (<obj>.mtl) and as "m.mtl" so "mtllib" lines can reach it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "fuzzSupport.hpp"
#include "ondrel/io/objFiles.hpp"

// A small texture the material file may name, beside the files every input is written to.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::imwrite(velmora_fuzz::scratchFolder() + "/t.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t marker = input.find("\n#MTL\n");
    const std::string obj = input.substr(0, marker);
    const std::string mtl = marker == std::string::npos ? std::string() : input.substr(marker + 6);
    const std::string path = velmora_fuzz::writeScratchFile("f.obj", obj.data(), obj.size());
    velmora_fuzz::writeScratchFile("f.obj.mtl", mtl.data(), mtl.size());
    velmora_fuzz::writeScratchFile("m.mtl", mtl.data(), mtl.size());

    // Read without positions (faces that index another file's vertices): no face number may size
    // memory, and the normals cover at most the file's "v" lines.
    std::vector<cv::Point3f> looseNormals;
    std::vector<std::vector<size_t>> looseFaces;
    try {
        ondrel::loadModelFromOBJ(path, nullptr, &looseNormals, &looseFaces, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::runtime_error&) {
    }

    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
    cv::Mat texture;
    std::string textureName;
    PhysicalUnits units;
    try {
        ondrel::loadModelFromOBJ(path, &vertices, &normals, &faces, &uvMapping, &texture, &textureName, &units);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What the reader accepted must hold together: indices inside what was read, one uv per corner.
    for (const auto& face : faces)
        for (size_t index : face)
            if (index >= vertices.size()) std::abort();
    if (uvMapping.size() > faces.size()) std::abort();
    return 0;
}
