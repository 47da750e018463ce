// Feeds arbitrary text to the float-matrix reader; the first byte picks the matrix size.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "ondrel/io/io_utils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t rows = 1 + (data[0] & 7), cols = 1 + (data[0] >> 3 & 15);
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        const cv::Mat mat = loadFloatMatFromStream(stream, rows, cols);
        if (mat.rows != static_cast<int>(rows) || mat.cols != static_cast<int>(cols) || mat.type() != CV_32FC1)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
