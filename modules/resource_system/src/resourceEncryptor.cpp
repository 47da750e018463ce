/*
 * Derives per-resource keys, stored names and ciphertexts from three environment settings, each
 * read lazily and only once into a function-local static. Every path starts from the sanitised
 * name. The key is the base key with its last byte replaced by that name's byte sum. The stored
 * name is built from the encryption of the sanitised name under that key. Key derivation is
 * memoised for the most recent name and base key under the object's mutex. Both encryption
 * directions use the shared IV. The animation subclass changes only the base key and the form and
 * suffix of the name.
 */
#include <glog/logging.h>

#include <cstdint>
#include <stdexcept>

#include "ondrel/encryption/base64.hpp"
#include "ondrel/encryption/encryption.hpp"
#include "ondrel/encryption/keySettings.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/resource_system/resource_policy.hpp"
#include "ondrel/utils/strings.hpp"

namespace vorlune {

namespace {

// One deployment setting: the bytes, or an empty vector when the environment does not give them.
std::vector<unsigned char> settingOrEmpty(const char* variable, size_t bytes) {
    std::vector<unsigned char> value;
    // When readKeySetting reports failure, anything it wrote is discarded, so such a setting
    // always ends up as the empty vector that requireSetting refuses.
    if (!readKeySetting(variable, bytes, value)) value.clear();
    return value;
}

const std::vector<unsigned char>& requireSetting(const std::vector<unsigned char>& value, const char* variable) {
    if (value.empty())
        throw std::runtime_error(std::string("No resource key configured: set ") + variable + " (hexadecimal)");
    return value;
}

const std::vector<unsigned char>& defaultResourceKey() {
    // The environment is read the first time a key is needed. A missing setting is kept as empty,
    // so every later call throws again without rereading the environment.
    static const std::vector<unsigned char> key = settingOrEmpty("VORLUNE_RESOURCE_KEY", 32);
    return requireSetting(key, "VORLUNE_RESOURCE_KEY");
}

const std::vector<unsigned char>& animationResourceKey() {
    static const std::vector<unsigned char> key = settingOrEmpty("VORLUNE_ANIMATION_RESOURCE_KEY", 32);
    return requireSetting(key, "VORLUNE_ANIMATION_RESOURCE_KEY");
}

const std::vector<unsigned char>& defaultResourceIv() {
    static const std::vector<unsigned char> iv = settingOrEmpty("VORLUNE_RESOURCE_IV", 16);
    return requireSetting(iv, "VORLUNE_RESOURCE_IV");
}

std::string sanitizeResourceName(const std::string& name) {
    // Pieces come from both separators, so "a//b\c" gives "_0_a_1_b_2_c".
    const std::vector<std::string> pieces = splitString(name, "/\\");
    std::string sanitized;
    for (size_t i = 0; i < pieces.size(); ++i) sanitized += "_" + std::to_string(i) + "_" + pieces[i];
    return sanitized;
}

std::string checkedEncrypt(const std::string& data, const std::vector<unsigned char>& key) {
    // encryptSymmetric takes an int length, so larger inputs are refused before the cast.
    if (data.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("Resource larger than INT_MAX bytes");
    std::vector<unsigned char> cipher;
    // The key is an argument, so it is looked up before the IV. With both settings missing, the
    // key's error is the one raised.
    encryptSymmetric(data.data(), static_cast<int>(data.size()), cipher, key.data(), defaultResourceIv().data());
    return std::string(cipher.begin(), cipher.end());
}

// The encryption of the sanitised name under the resource's key: the seed of every stored name.
std::string encryptedSanitizedName(ResourceEncryptor& encryptor, const std::string& name) {
    // encryptionKeyForResource is virtual, so an animation encryptor's own base key is used here.
    return checkedEncrypt(sanitizeResourceName(name), encryptor.encryptionKeyForResource(name));
}

}  // namespace

ResourceEncryptor::ResourceEncryptor() = default;

ResourceEncryptor::~ResourceEncryptor() = default;

std::string ResourceEncryptor::mangleResourceName(const std::string& name) { return mangleResourceName(name, true); }

std::vector<unsigned char> ResourceEncryptor::encryptionKeyForResource(const std::string& name) {
    // 32 bytes is the AES-256 key length, the same length the setting is read with.
    return encryptionKeyForResource(name, defaultResourceKey().data(), 32);
}

std::vector<unsigned char> ResourceEncryptor::encryptionKeyForResource(const std::string& name,
                                                                       const unsigned char* baseKey, int keyLength) {
    if (baseKey == nullptr) throw std::invalid_argument("encryptionKeyForResource: null base key");
    if (keyLength < 1) throw std::invalid_argument("encryptionKeyForResource: key length below 1");
    // The return copies cachedKey before the lock is released, so a recompute by another thread
    // cannot change the caller's key.
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The cache answers only for the same name under the same base key and length: the base
    // encryptor and the animation one share it.
    const std::vector<unsigned char> base(baseKey, baseKey + keyLength);
    if (!hasCachedKey || name != cachedName || base != cachedBaseKey) {
        // Only the low byte of the sum is kept, so wrapping does not matter. Example: name "a"
        // sanitises to "_0_a" (bytes 95, 48, 95, 97), the sum is 335, and 335 & 255 = 79 becomes
        // the last key byte.
        unsigned sum = 0;
        for (unsigned char c : sanitizeResourceName(name)) sum += c;
        cachedKey = base;
        // keyLength was checked to be at least 1, so back() always exists.
        cachedKey.back() = static_cast<unsigned char>(sum & 255);
        cachedBaseKey = base;
        cachedName = name;
        hasCachedKey = true;
    }
    return cachedKey;
}

std::string ResourceEncryptor::mangleResourceName(const std::string& name, bool shortForm) {
    const std::string cipher = encryptedSanitizedName(*this, name);
    if (!shortForm) return "res_" + base64Encode(cipher.data(), cipher.size()) + ".bytes";
    // The hash wraps modulo 2^64. Its 8 bytes encode to 12 base64 characters, which with "res_"
    // (4) and ".bytes" (6) gives the 22 characters.
    uint64_t hash = 7193;
    for (unsigned char b : cipher) hash = hash * 33 + b;
    unsigned char littleEndian[8];
    for (int i = 0; i < 8; ++i) littleEndian[i] = static_cast<unsigned char>(hash >> (8 * i));
    return "res_" + base64Encode(littleEndian, 8) + ".bytes";
}

std::string ResourceEncryptor::encryptResource(const std::string& name, const std::string& data) {
    return checkedEncrypt(data, encryptionKeyForResource(name));
}

std::string ResourceEncryptor::decryptResource(const std::string& name, const std::string& data) {
    // Same guard as checkedEncrypt, since decryptSymmetric also takes an int size.
    if (data.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("Resource larger than INT_MAX bytes");
    const std::vector<unsigned char> key = encryptionKeyForResource(name);
    std::string plain;
    decryptSymmetric(data.data(), static_cast<int>(data.size()), plain, key.data(), defaultResourceIv().data());
    return plain;
}

bool ResourceEncryptor::encryptResource(const std::string& name, const std::string& outputPath,
                                        const std::vector<unsigned char>& data) {
    // Both vector overloads copy the bytes into a string and delegate to the string overload.
    return encryptResource(name, outputPath, std::string(data.begin(), data.end()));
}

bool ResourceEncryptor::encryptResource(const std::string& name, const std::string& outputPath,
                                        const std::vector<char>& data) {
    return encryptResource(name, outputPath, std::string(data.begin(), data.end()));
}

bool ResourceEncryptor::encryptResource(const std::string& name, const std::string& outputPath,
                                        const std::string& data) {
    // Encryption runs outside the try. A missing key setting or an oversized input therefore
    // propagates as an exception, and only the runtime_error of the file replacement becomes
    // false.
    const std::string cipher = encryptResource(name, data);
    try {
        replaceWholeFile(outputPath, cipher.data(), cipher.size());
    } catch (const std::runtime_error& e) {
        LOG(ERROR) << "Could not write encrypted resource " << name << ": " << e.what();
        return false;
    }
    return true;
}

std::string AnimationResourceEncryptor::mangleResourceName(const std::string& name) {
    // Uses the same encrypted sanitised name as the base class, under the animation key through
    // the virtual lookup. It skips the hash and encodes the whole ciphertext.
    const std::string cipher = encryptedSanitizedName(*this, name);
    return "res_" + base64Encode(cipher.data(), cipher.size()) + ".bin";
}

std::vector<unsigned char> AnimationResourceEncryptor::encryptionKeyForResource(const std::string& name) {
    return ResourceEncryptor::encryptionKeyForResource(name, animationResourceKey().data(), 32);
}

}  // namespace vorlune
