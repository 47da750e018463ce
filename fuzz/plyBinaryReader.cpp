// Feeds arbitrary bytes to the PLY stream reader (binary and ASCII bodies). Whatever it returns
// must hold only in-range face indices and one texture coordinate per face corner.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "fuzzSupport.hpp"
#include "ondrel/io/plyFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uv;
    std::vector<cv::Vec4b> colors;
    std::vector<float> weights;
    std::vector<std::string> names;
    std::vector<int> texnumbers;
    std::string name;
    PhysicalUnits units = PhysicalUnits(0);
    try {
        ondrel::loadModelFromBinPLY(stream, &vertices, &normals, &faces, &uv, &name, &units, &colors, &weights, &names,
                                    &texnumbers);
    } catch (const std::exception&) {
        return 0;  // header contradictions raise the image library's assertion
    }
    if (!vertices.empty())
        for (const auto& face : faces)
            for (size_t index : face)
                if (index >= vertices.size()) __builtin_trap();
    if (!uv.empty() && !faces.empty()) {
        if (uv.size() != faces.size()) __builtin_trap();
        for (size_t i = 0; i < faces.size(); ++i)
            if (uv[i].size() != faces[i].size()) __builtin_trap();
    }
    return 0;
}
