#include <cstddef>
#include <cstdint>
#include <string>

#include "ondrel/utils/check.hpp"

// Keeps the fuzz build exercised until the first reader lands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        VORLUNE_CHECK_LT(size, size_t(1) << 20) << std::string(reinterpret_cast<const char*>(data), size);
    } catch (const vorlune::CheckFailedException&) {
    }
    return 0;
}
