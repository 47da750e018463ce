// Skeleton data reader on arbitrary bytes: it must refuse or read, never crash or over-allocate,
// and what it reads must account for exactly the bytes it took from the stream (bytes after the
// record are the caller's).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ondrel/core/skeletonData.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<cv::Point3f> nodes;
    std::vector<std::vector<size_t>> bones;
    std::vector<cv::Vec<float, 4>> weights;
    std::vector<cv::Vec<int, 4>> indices;
    try {
        loadSkeletonData(stream, nodes, bones, weights, indices);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const size_t record = 12 + 12 * nodes.size() + 8 * bones.size() + 32 * weights.size();
    const std::streamoff consumed = stream.tellg();
    if (record > size || consumed < 0 || static_cast<size_t>(consumed) != record) std::abort();
    if (weights.size() != indices.size()) std::abort();
    for (const auto& bone : bones) {
        if (bone.size() != 2) std::abort();
    }
    return 0;
}
