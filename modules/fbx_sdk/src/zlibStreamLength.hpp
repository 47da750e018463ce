#pragma once

// How many bytes a zlib stream inflates to, found by walking its Huffman codes without writing
// any of the output: the cost follows the stored bytes, however much they expand to.

#include <cstddef>
#include <cstdint>

namespace ondrel::fbx {

// The number of bytes the zlib stream at `data` produces when that is at most `limit`, or -1 when
// the walk cannot tell: the stream produces more than `limit`, is damaged or truncated, or uses a
// form this walk does not follow (a preset dictionary, an incomplete code other than the empty
// code or a single one-bit code). The checksum is not verified, as that needs the output; bytes
// after the end of the stream are ignored. Never reads outside [data, data + size).
// `reached`, when given, receives the bytes the symbols walked so far produce: the length found,
// more than `limit` for a longer stream, or what precedes the symbol the walk stopped at.
std::int64_t zlibStreamLength(const std::uint8_t* data, std::size_t size, std::uint64_t limit,
                              std::uint64_t* reached = nullptr);

}  // namespace ondrel::fbx
