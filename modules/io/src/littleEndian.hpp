#pragma once

// Internal: 32-bit fields of the binary model files, little-endian whatever the host's byte order
// (the byte shifts compile to plain loads and stores on little-endian hosts).

#include <cstdint>
#include <cstring>

namespace ondrel {
namespace detail {

inline std::uint32_t loadLittleEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

inline void storeLittleEndian32(char* bytes, std::uint32_t value) {
    auto* b = reinterpret_cast<unsigned char*>(bytes);
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
    b[2] = static_cast<unsigned char>(value >> 16);
    b[3] = static_cast<unsigned char>(value >> 24);
}

inline float loadLittleEndianFloat(const char* bytes) {
    const std::uint32_t bits = loadLittleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void storeLittleEndianFloat(char* bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeLittleEndian32(bytes, bits);
}

}  // namespace detail
}  // namespace ondrel
