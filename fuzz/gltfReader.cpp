#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "io/test/gltfReadOutputs.hpp"
#include "ondrel/io/gltfReader.hpp"

// A glTF document with one buffer and one image, read through the stream constructor and
// extracted with every output. The input holds the three parts separated by the byte pair
// 0xff 0x00: document, "buffer.bin", "image.png" (missing parts are empty streams).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return velmora_fuzz::silenceLogs();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 2) {
        const size_t separator = input.find(std::string("\xff\x00", 2), start);
        if (separator == std::string::npos) break;
        parts.push_back(input.substr(start, separator - start));
        start = separator + 2;
    }
    parts.push_back(input.substr(start));
    parts.resize(3);
    std::istringstream document(parts[0]), buffer(parts[1]), image(parts[2]);
    std::map<std::string, std::istream*> streams = {
        {"doc.gltf", &document}, {"buffer.bin", &buffer}, {"image.png", &image}};
    try {
        const vorlune::GltfReader reader("doc.gltf", streams);
        velmora_test::GltfReadOutputs().readFrom(reader);
    } catch (const vorlune::GltfReaderError&) {
    }
    return 0;
}
