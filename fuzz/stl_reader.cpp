// Feeds arbitrary bytes to the binary STL reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/io/stlFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = velmora_fuzz::writeScratchFile("f.stl", data, size);
    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    ondrel::loadModelFromBinSTL(path, &vertices, &normals, &faces);
    // Facets come from the bytes there are, three corners each.
    if (84 + 50 * faces.size() > size && !faces.empty()) std::abort();
    if (vertices.size() != 3 * faces.size() || normals.size() != faces.size()) std::abort();
    return 0;
}
