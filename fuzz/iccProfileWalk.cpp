#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "ondrel/opencv_additions/imgcodecs.hpp"

// The APP2 segment walk of the ICC-aware image reader, on arbitrary JPEG-like bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    cv::ICCProfileReader reader(stream);
    const cv::ICCProfileColorSpace space = reader.getColorSpace();
    if (space < 0 || space > 2) __builtin_trap();
    return 0;
}
