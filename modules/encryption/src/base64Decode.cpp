/*
 * Decodes standard-alphabet base64 strictly: only canonical, padded text with no white space is
 * accepted, and the caller's container is replaced only on success. A table built at compile time
 * maps each alphabet character to 0..63 and every other byte to 0xff. One template serves both the
 * std::string and the std::vector<char> overloads.
 */
#include "ondrel/encryption/base64Decode.hpp"
#include "ondrel/encryption/base64DecodeBytes.hpp"

#include <array>
#include <cstdint>

namespace vorlune {

namespace {

constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& value : table) value = kInvalid;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> kDecode = makeDecodeTable();

// Decodes into a fresh container of the kind `Bytes` and swaps it into `bytes` on success.
template <typename Bytes>
bool decodeStrict(const char* text, size_t length, Bytes& bytes) {
    if (length % 4 != 0) return false;
    if (length == 0) {
        bytes.clear();
        return true;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    // The last one or two characters decide the padding; an '=' anywhere else is refused later
    // because it decodes to kInvalid.
    const size_t padding = in[length - 1] != '=' ? 0 : (in[length - 2] == '=' ? 2 : 1);
    Bytes decoded(length / 4 * 3 - padding, '\0');
    char* out = decoded.data();
    // A padded last group is decoded separately below; for example, "Zg==" has no full groups and
    // gives one byte.
    const size_t fullGroups = length / 4 - (padding > 0 ? 1 : 0);
    for (size_t g = 0; g < fullGroups; ++g, in += 4) {
        const uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if (((a | b | c | d) & 0xc0u) != 0) return false;  // kInvalid has both high bits set
        const uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8);
        *out++ = static_cast<char>(group);
    }
    if (padding > 0) {
        const uint32_t a = kDecode[in[0]], b = kDecode[in[1]];
        const uint32_t c = padding == 2 ? 0 : kDecode[in[2]];
        if (((a | b | c) & 0xc0u) != 0) return false;
        // The bits that the padding leaves out must be zero, so every text has one decoding.
        if (padding == 2 ? (b & 0x0fu) != 0 : (c & 0x03u) != 0) return false;
        // For "Zg==", Z is 25 and g is 32, so the top byte is 25 << 2 | 32 >> 4 = 102, which is
        // 'f'.
        const uint32_t group = (a << 18) | (b << 12) | (c << 6);
        *out++ = static_cast<char>(group >> 16);
        if (padding == 1) *out++ = static_cast<char>(group >> 8);
    }
    // decoded is a local, so every earlier return left the caller's container unchanged.
    bytes.swap(decoded);
    return true;
}

}  // namespace

bool base64DecodeStrict(const char* text, size_t length, std::string& bytes) {
    return decodeStrict(text, length, bytes);
}

bool base64DecodeStrict(const char* text, size_t length, std::vector<char>& bytes) {
    return decodeStrict(text, length, bytes);
}

}  // namespace vorlune
