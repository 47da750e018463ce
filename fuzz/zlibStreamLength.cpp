#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fbx_sdk/src/zlibStreamLength.hpp"

// Arbitrary bytes as a zlib stream: a length the code walk finds must be exactly what libdeflate
// inflates. The walk may decline a stream libdeflate reads (the reader then inflates it without the
// walk's help), never vouch for one it does not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kLimit = size_t(1) << 20;
    static const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    static std::vector<uint8_t> out(kLimit);
    std::uint64_t reached = 0;
    const std::int64_t walked = ondrel::fbx::zlibStreamLength(data, size, kLimit, &reached);
    if (walked < -1 || walked > std::int64_t(kLimit)) std::abort();
    if (walked < 0) return 0;
    if (reached != std::uint64_t(walked)) std::abort();
    // The walk checks no checksum: the deflate data after the two header bytes must inflate to
    // exactly the length it found.
    if (size < 2) std::abort();
    size_t inflated = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor.get(), data + 2, size - 2, out.data(), out.size(), &inflated);
    if (result != LIBDEFLATE_SUCCESS || std::int64_t(inflated) != walked) std::abort();
    return 0;
}
