/*
 * Turns hexadecimal text from the environment or the build into key and IV bytes. parseHexKey does
 * the checking, readKeySetting adds the environment lookup and the logging, and resolveDefaultKey
 * picks a complete pair from a single source.
 */
#include "ondrel/encryption/keySettings.hpp"

#include <cstdlib>
#include <cstring>

#include <glog/logging.h>

namespace vorlune {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parseHexKey(const char* hexText, std::size_t byteCount, std::vector<unsigned char>& bytes) {
    // Checking the length first keeps the loop inside the string; for example, a 32-byte key needs
    // exactly 64 digits.
    if (hexText == nullptr || std::strlen(hexText) != 2 * byteCount) return false;
    std::vector<unsigned char> parsed(byteCount);
    for (std::size_t i = 0; i < byteCount; ++i) {
        const int high = hexDigitValue(hexText[2 * i]);
        const int low = hexDigitValue(hexText[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parsed[i] = static_cast<unsigned char>(high * 16 + low);
    }
    bytes.swap(parsed);
    return true;
}

bool readKeySetting(const char* variable, std::size_t byteCount, std::vector<unsigned char>& bytes) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    if (!parseHexKey(value, byteCount, bytes)) {
        LOG(ERROR) << "Ignoring " << variable << ": it must hold " << 2 * byteCount << " hexadecimal digits";
        return false;
    }
    return true;
}

bool resolveDefaultKey(const char* builtInKeyHex, const char* builtInIvHex, std::size_t keyBytes,
                       std::size_t ivBytes, std::vector<unsigned char>& key, std::vector<unsigned char>& iv) {
    std::vector<unsigned char> k, i;
    const bool fromEnvironment =
        readKeySetting("VORLUNE_DEFAULT_KEY", keyBytes, k) && readKeySetting("VORLUNE_DEFAULT_IV", ivBytes, i);
    if (!fromEnvironment &&
        !(parseHexKey(builtInKeyHex, keyBytes, k) && parseHexKey(builtInIvHex, ivBytes, i)))
        return false;
    key.swap(k);
    iv.swap(i);
    return true;
}

}  // namespace vorlune
