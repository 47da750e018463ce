#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ondrel/encryption/base64.hpp"
#include "ondrel/encryption/base64Decode.hpp"

// Strict decoding accepts exactly the canonical texts: whatever it accepts, the standard encoder
// must give back byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string bytes;
    if (!vorlune::base64DecodeStrict(text, size, bytes)) return 0;
    base64_encodestate state;
    base64_init_encodestate(&state);
    std::vector<char> code(2 * bytes.size() + 8);
    int n = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), code.data(), &state, true, false);
    n += base64_encode_blockend(code.data() + n, &state, true, false);
    if (std::string(code.data(), static_cast<size_t>(n)) != std::string(text, size)) std::abort();
    return 0;
}
