/*
 * Detects the DICOM signature at byte offset 128 so such bytes can be kept from OpenCV's decoders;
 * the file test feeds its read head to the byte test.
 */
#include "ondrel/opencv_additions/decoderScreen.hpp"

#include <cstring>
#include <fstream>

namespace vorlune {

namespace {
constexpr std::size_t kDicomPreambleBytes = 128;
constexpr std::size_t kDicomHeadBytes = kDicomPreambleBytes + 4;
}  // namespace

bool isScreenedImageBytes(const unsigned char* bytes, std::size_t size) {
    return bytes != nullptr && size >= kDicomHeadBytes && std::memcmp(bytes + kDicomPreambleBytes, "DICM", 4) == 0;
}

bool isScreenedImageFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char head[kDicomHeadBytes];
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount is 0 for a file that failed to open, so a missing path reads as not screened.
    return isScreenedImageBytes(head, static_cast<std::size_t>(file.gcount()));
}

}  // namespace vorlune
