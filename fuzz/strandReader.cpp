// Feeds arbitrary bytes to the hair-strand reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/io/strandFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = velmora_fuzz::writeScratchFile("f.strands", data, size);
    std::vector<std::vector<cv::Point3f>> strands;
    ondrel::loadStrands(path, &strands);
    // An accepted file holds its counts and points, and perhaps bytes after them that are ignored.
    if (!strands.empty()) {
        size_t bytes = 4;
        for (const auto& strand : strands) bytes += 4 + 12 * strand.size();
        if (bytes > size) std::abort();
    }
    return 0;
}
