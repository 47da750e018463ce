#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ondrel/utils/gzip.hpp"

// Feeds arbitrary bytes to the gzip decoder; whatever it accepts must survive a round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string decoded = "stale";
    if (!vorlune::gzipInflate(input, decoded)) {
        if (!decoded.empty()) std::abort();
        return 0;
    }
    std::string recompressed, again;
    if (!vorlune::gzipDeflate(decoded, recompressed) || !vorlune::gzipInflate(recompressed, again) || again != decoded)
        std::abort();
    return 0;
}
