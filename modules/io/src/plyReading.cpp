/*
 * Glue between the PLY readers and the parser: PlyFileBytes holds a file or its decrypted bytes,
 * and the two read functions turn a parser or decoder error message into one ERROR log line naming
 * the source.
 */
#include "plyReading.hpp"

#include <glog/logging.h>

namespace ondrel {
namespace detail {

bool PlyFileBytes::read(const std::string& path, bool encrypted) {
    // Both buffers are dropped first, so a failed read leaves no bytes from an earlier file behind
    // data() and size().
    release();
    if (!readFileBytes(path, file_)) return false;
    if (encrypted) {
        plain_ = decryptModelBytes(file_.data(), file_.size);
        // Once decrypted, only plain_ is kept, and data() and size() prefer it whenever it is
        // non-empty.
        file_ = FileBytes();
    }
    return true;
}

void PlyFileBytes::release() {
    file_ = FileBytes();
    plain_ = std::string();
}

bool readPlyHeader(const char* data, std::size_t size, const std::string& source, ply::Header& header) {
    std::string error;
    if (ply::parseHeader(data, size, header, error)) return true;
    LOG(ERROR) << source << ": " << error;
    return false;
}

ply::DecodeFault readPlyBody(const char* data, std::size_t size, const std::string& source, const ply::Header& header,
                             const ply::Request& request, ply::Body& body) {
    std::string error;
    const ply::DecodeFault fault = ply::decodeBody(data, size, header, request, body, error);
    if (fault != ply::DecodeFault::None) LOG(ERROR) << source << ": " << error;
    return fault;
}

PhysicalUnits plyUnits(const ply::Header& header) {
    return header.hasUnits ? string2physicalUnits(header.unitsName) : PhysicalUnits(0);
}

std::string firstTextureName(const ply::Header& header) {
    return header.textureNames.empty() ? std::string() : header.textureNames.front();
}

}  // namespace detail
}  // namespace ondrel
