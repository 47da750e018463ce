#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ondrel/utils/gzip.hpp"

// Feeds arbitrary bytes to the gzip decoder; whatever it accepts must survive a round trip and
// decode the same under a bound it fits in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string decoded = "stale";
    if (!vorlune::gzipInflate(input, decoded)) {
        if (!decoded.empty()) std::abort();
        return 0;
    }
    // A bound accepts exactly the streams that fit in it, with the same bytes.
    for (const size_t bound : {decoded.size(), decoded.size() / 2}) {
        std::string bounded = "stale";
        const bool fits = vorlune::gzipInflate(input, bounded, bound);
        if (fits != (decoded.size() <= bound) || bounded != (fits ? decoded : std::string())) std::abort();
    }
    std::string recompressed, again;
    if (!vorlune::gzipDeflate(decoded, recompressed) || !vorlune::gzipInflate(recompressed, again) || again != decoded)
        std::abort();
    return 0;
}
