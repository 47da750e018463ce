/*
 * Encrypts and decrypts with AES-256 in CBC mode through Crypto++, on buffers or on whole files,
 * and hashes text with MD5 to hex. Each operation either takes an explicit 32-byte key and 16-byte
 * IV, or uses the one held by the process-wide EncryptionKeyManager. The manager's initial and
 * reset values come from a default settled once, from the environment or else the build. File
 * operations read the whole file, transform it in memory and replace the file through a temporary,
 * so a read or transform that throws leaves the file as it was.
 */
#include "ondrel/encryption/encryption.hpp"

// Crypto++ places MD5 in its Weak namespace, which this macro enables; it must come before the
// headers.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>

#include <algorithm>

#include "ondrel/encryption/keySettings.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace vorlune {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;

void checkCipherArguments(const char* function, const void* data, int size, const unsigned char* key,
                          const unsigned char* iv) {
    // Rejects sizes and pointers the cipher cannot use; zero bytes with null data are allowed.
    if (size < 0) throw std::invalid_argument(std::string(function) + ": negative size");
    if (data == nullptr && size != 0) throw std::invalid_argument(std::string(function) + ": null data");
    if (key == nullptr || iv == nullptr) throw std::invalid_argument(std::string(function) + ": null key or IV");
}

// The key manager's key, or a clear failure when the deployment configured none.
EncryptionKey& configuredKey() {
    EncryptionKeyManager* manager = EncryptionKeyManager::getInstance();
    if (!manager->hasKey())
        throw std::runtime_error(
            "No encryption key configured: build with VELMORA_DEFAULT_KEY and VELMORA_DEFAULT_IV, set "
            "VORLUNE_DEFAULT_KEY and VORLUNE_DEFAULT_IV or call EncryptionKeyManager::setKey");
    return manager->getKey();
}

struct DefaultKeySetting {
    // Zero-filled to full size so the manager can copy kKeyBytes and kIvBytes from it even when
    // present is false.
    std::vector<unsigned char> key = std::vector<unsigned char>(kKeyBytes, 0);
    std::vector<unsigned char> iv = std::vector<unsigned char>(kIvBytes, 0);
    bool present = false;
};

#ifdef VELMORA_BUILT_IN_KEY
const char* const kBuiltInKey = VELMORA_BUILT_IN_KEY;
const char* const kBuiltInIv = VELMORA_BUILT_IN_IV;
#else
const char* const kBuiltInKey = nullptr;
const char* const kBuiltInIv = nullptr;
#endif

// The deployment's default key and IV, settled once per process: the environment's, else the
// build's.
const DefaultKeySetting& defaultKeySetting() {
    // A function-local static is initialised once and thread-safely, so the environment is read at
    // first use and later changes to it are not seen, not even by resetToDefault.
    static const DefaultKeySetting setting = [] {
        DefaultKeySetting s;
        std::vector<unsigned char> key, iv;
        if (resolveDefaultKey(kBuiltInKey, kBuiltInIv, kKeyBytes, kIvBytes, key, iv)) {
            s.key = key;
            s.iv = iv;
            s.present = true;
        }
        return s;
    }();
    return setting;
}

// Capped at INT_MAX so that a file's size fits the int taken by encryptSymmetric.
const std::size_t kMaxFileBytes = static_cast<std::size_t>(INT_MAX);

}  // namespace

void encryptSymmetric(const void* data, int size, std::vector<unsigned char>& out, const unsigned char* key,
                      const unsigned char* iv) {
    checkCipherArguments("encryptSymmetric", data, size, key, iv);
    CryptoPP::AES::Encryption aes(key, kKeyBytes);
    CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(aes, iv);
    std::string cipher;
    // The filter owns the StringSink. MessageEnd pads the last block, so the ciphertext is a whole
    // number of 16-byte blocks, at least one.
    CryptoPP::StreamTransformationFilter filter(cbc, new CryptoPP::StringSink(cipher));
    filter.Put(static_cast<const CryptoPP::byte*>(data), static_cast<std::size_t>(size));
    filter.MessageEnd();
    out.assign(cipher.begin(), cipher.end());
}

void encryptSymmetric(const void* data, int size, std::vector<unsigned char>& out) {
    EncryptionKey& key = configuredKey();
    encryptSymmetric(data, size, out, key.getKey(), key.getIv());
}

void decryptSymmetric(const void* data, int size, std::string& out, const unsigned char* key,
                      const unsigned char* iv) {
    checkCipherArguments("decryptSymmetric", data, size, key, iv);
    CryptoPP::AES::Decryption aes(key, kKeyBytes);
    CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(aes, iv);
    // StringSink appends, so the plaintext is added after whatever out already holds.
    CryptoPP::StreamTransformationFilter filter(cbc, new CryptoPP::StringSink(out));
    filter.Put(static_cast<const CryptoPP::byte*>(data), static_cast<std::size_t>(size));
    filter.MessageEnd();
}

void decryptSymmetric(const void* data, int size, std::string& out) {
    EncryptionKey& key = configuredKey();
    decryptSymmetric(data, size, out, key.getKey(), key.getIv());
}

void encryptFileSymmetric(const std::string& path) {
    // The key is taken before reading, so a missing key throws without touching the file.
    EncryptionKey& key = configuredKey();
    std::vector<unsigned char> plain;
    readWholeFile(path, plain, kMaxFileBytes);
    std::vector<unsigned char> cipher;
    encryptSymmetric(plain.data(), static_cast<int>(plain.size()), cipher, key.getKey(), key.getIv());
    replaceWholeFile(path, cipher.data(), cipher.size());
}

void decryptFileSymmetric(const std::string& path) {
    // Decrypts fully before writing, so an exception from the read or the decryption leaves the
    // file unchanged.
    const std::vector<unsigned char> plain = getDecryptedFileContent(path);
    replaceWholeFile(path, plain.data(), plain.size());
}

std::vector<unsigned char> getDecryptedFileContent(const std::string& path, const unsigned char* key,
                                                   const unsigned char* iv) {
    std::vector<unsigned char> cipher;
    readWholeFile(path, cipher, kMaxFileBytes);
    std::vector<unsigned char> plain;
    decryptSymmetric(cipher, plain, key, iv);
    return plain;
}

std::vector<unsigned char> getDecryptedFileContent(const std::string& path) {
    EncryptionKey& key = configuredKey();
    return getDecryptedFileContent(path, key.getKey(), key.getIv());
}

std::string getMD5(const std::string& text) {
    CryptoPP::Weak::MD5 md5;
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    std::string hex;
    // true asks HexEncoder for upper-case digits, giving 32 characters for the 16-byte digest.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), true);
    encoder.Put(digest, sizeof(digest));
    encoder.MessageEnd();
    return hex;
}

// Copies exactly kKeyBytes and kIvBytes from the pointers, which must reach that far.
EncryptionKey::EncryptionKey(const unsigned char* key, const unsigned char* iv)
    : key_(key, key + kKeyBytes), iv_(iv, iv + kIvBytes) {}

// Overwrites in place, relying on the sizes the constructor fixed.
void EncryptionKey::setData(const unsigned char* key, const unsigned char* iv) {
    std::copy(key, key + kKeyBytes, key_.begin());
    std::copy(iv, iv + kIvBytes, iv_.begin());
}

unsigned char* EncryptionKey::getKey() { return key_.data(); }

unsigned char* EncryptionKey::getIv() { return iv_.data(); }

EncryptionKeyManager* EncryptionKeyManager::getInstance() {
    static EncryptionKeyManager manager;
    return &manager;
}

// The manager starts with the settled default. hasKey_ stays false when none was found, and
// configuredKey then refuses the zero bytes copied in.
EncryptionKeyManager::EncryptionKeyManager()
    : key_(defaultKeySetting().key.data(), defaultKeySetting().iv.data()), hasKey_(defaultKeySetting().present) {}

EncryptionKey& EncryptionKeyManager::getKey() { return key_; }

void EncryptionKeyManager::setKey(const unsigned char* key, const unsigned char* iv) {
    if (key == nullptr || iv == nullptr) throw std::invalid_argument("EncryptionKeyManager::setKey: null key or IV");
    key_.setData(key, iv);
    hasKey_ = true;
}

void EncryptionKeyManager::resetToDefault() {
    key_.setData(defaultKeySetting().key.data(), defaultKeySetting().iv.data());
    hasKey_ = defaultKeySetting().present;
}

bool EncryptionKeyManager::hasKey() const { return hasKey_; }

}  // namespace vorlune
