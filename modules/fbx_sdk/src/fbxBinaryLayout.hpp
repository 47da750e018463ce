#pragma once

// Fixed byte sequences and sizes of the binary FBX layout, shared by the reader and the writer.

#include <cstddef>
#include <cstdint>

namespace ondrel::fbx::layout {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the codec copies little-endian payloads in bulk");

inline constexpr char kMagic[21] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ', 'B',
                                    'i', 'n', 'a', 'r', 'y', ' ', ' ', '\0'};
inline constexpr std::uint8_t kMagicTail[2] = {0x1A, 0x00};
inline constexpr std::size_t kHeaderSize = 27;

inline constexpr std::uint32_t kOldestReadable = 7100;
inline constexpr std::uint32_t kNewestReadable = 7700;
inline constexpr std::uint32_t kFirstWideVersion = 7500;  // 64-bit record offsets from here on

inline constexpr std::size_t recordHeaderSize(bool wide) { return wide ? 25 : 13; }

// The libdeflate level every compressed array is written with; a file's bytes depend on it (and
// on the libdeflate release). 2 is the fastest level whose files are no larger than those of
// zlib's fastest level: libdeflate's level 1 makes vertex and shape arrays 10-17% larger.
inline constexpr int kArrayCompressionLevel = 2;

// Deflate cannot expand less than this many output bytes per input byte at most; a declared
// array larger than that ratio allows is refused before anything is allocated.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// A whole file is held in memory while it is decoded; larger files are refused before any read.
inline constexpr std::size_t kMaxFileBytes = std::size_t(4) << 30;

// Records nest a handful deep in real files; the bound keeps hostile files off the stack.
inline constexpr int kMaxDepth = 64;

inline constexpr std::uint8_t kFooterMagic[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                                  0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
inline constexpr std::size_t kFooterZerosAfterVersion = 120;

inline constexpr std::size_t elementSize(char type) {
    switch (type) {
        case 'f':
        case 'i':
            return 4;
        case 'd':
        case 'l':
            return 8;
        case 'b':
        case 'c':
            return 1;
        default:
            return 0;
    }
}

}  // namespace ondrel::fbx::layout
