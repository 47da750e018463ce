#pragma once

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// AES-256-CBC with PKCS #7 padding over buffers and whole files. The cipher text is exactly the CBC
// output (no header, IV, length or checksum), 16 * (n / 16 + 1) bytes for n plain bytes. Keys are
// 32 bytes and IVs 16 bytes; every function that takes key and IV pointers reads exactly that many.
// Decryption failures surface as CryptoPP::InvalidCiphertext ("StreamTransformationFilter:
// ciphertext length is not a multiple of block size" / "...: invalid PKCS #7 block padding found").

namespace vorlune {

// Replaces `out` with the encryption of `size` bytes at `data` under `key` and `iv`.
// Refuses (std::invalid_argument) a negative size, and null data with a non-zero size or a null
// key or IV.
VELMORA_EXPORT void encryptSymmetric(const void* data, int size, std::vector<unsigned char>& out,
                                     const unsigned char* key, const unsigned char* iv);

// As above with the key manager's current key and IV; throws std::runtime_error when no key is
// configured.
VELMORA_EXPORT void encryptSymmetric(const void* data, int size, std::vector<unsigned char>& out);

// Decrypts `size` bytes at `data` and appends the plain text to `out` (earlier contents stay in
// front). Throws CryptoPP::InvalidCiphertext for a bad length or padding; on a padding error `out`
// keeps what was appended before the last block. Argument refusals as for encryptSymmetric.
VELMORA_EXPORT void decryptSymmetric(const void* data, int size, std::string& out, const unsigned char* key,
                                     const unsigned char* iv);

// As above with the key manager's current key and IV; std::runtime_error when no key is configured.
VELMORA_EXPORT void decryptSymmetric(const void* data, int size, std::string& out);

// Decrypts every element of the byte container `in` and replaces `out` with the plain bytes; on
// failure (CryptoPP::InvalidCiphertext) `out` is left untouched. Containers past INT_MAX elements
// are refused with std::length_error.
template <class In, class Out>
void decryptSymmetric(const In& in, Out& out, const unsigned char* key, const unsigned char* iv) {
    if (in.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("decryptSymmetric: cipher text larger than INT_MAX bytes");
    std::string plain;
    decryptSymmetric(in.data(), static_cast<int>(in.size()), plain, key, iv);
    out.assign(plain.begin(), plain.end());
}

// Encrypts the file at `path` in place with the key manager's key and IV, through the library's
// atomic file replacement (README, "How files are written"): a symbolic link's target is
// encrypted and the link kept, and a failure never leaves a half-written file. Throws
// std::runtime_error naming the path when it is not a regular file, cannot be read or written, is
// larger than INT_MAX bytes, or no key is configured.
VELMORA_EXPORT void encryptFileSymmetric(const std::string& path);

// Decrypts the file at `path` in place with the key manager's key and IV, writing as
// encryptFileSymmetric does. Throws before anything is written: CryptoPP::InvalidCiphertext when the
// contents do not decrypt, std::runtime_error for the file and key failures of encryptFileSymmetric.
VELMORA_EXPORT void decryptFileSymmetric(const std::string& path);

// Returns the plain bytes of the encrypted file at `path`; the file is not changed. Throws
// std::runtime_error when it cannot be read or exceeds INT_MAX bytes, CryptoPP::InvalidCiphertext
// when it does not decrypt.
VELMORA_EXPORT std::vector<unsigned char> getDecryptedFileContent(const std::string& path, const unsigned char* key,
                                                                  const unsigned char* iv);

// As above with the key manager's current key and IV; std::runtime_error when no key is configured.
VELMORA_EXPORT std::vector<unsigned char> getDecryptedFileContent(const std::string& path);

// Returns the MD5 digest of the bytes of `text` itself (not of a file it might name) as 32
// upper-case hexadecimal digits.
VELMORA_EXPORT std::string getMD5(const std::string& text);

// A 32-byte AES key and its 16-byte CBC IV, owned by value.
class VELMORA_EXPORT EncryptionKey {
public:
    // Copies 32 bytes from `key` and 16 bytes from `iv`.
    EncryptionKey(const unsigned char* key, const unsigned char* iv);

    // Overwrites the 32 key bytes and the 16 IV bytes in place.
    void setData(const unsigned char* key, const unsigned char* iv);

    // Writable pointers to the 32 key bytes and the 16 IV bytes, valid as long as the object lives.
    unsigned char* getKey();
    unsigned char* getIv();

private:
    std::vector<unsigned char> key_;
    std::vector<unsigned char> iv_;
};

// The process-wide key and IV used by every call that passes none. Its initial key and IV are
// read once from the environment variables VORLUNE_DEFAULT_KEY (64 hex digits) and
// VORLUNE_DEFAULT_IV (32 hex digits); without both, they are the build's (the CMake settings
// VELMORA_DEFAULT_KEY and VELMORA_DEFAULT_IV); without either, no key is configured until the host
// calls setKey. It takes no lock: replace the key only while no key-less helper runs.
class VELMORA_EXPORT EncryptionKeyManager {
public:
    // The one manager of the process, created on first use.
    static EncryptionKeyManager* getInstance();

    // Starts from the environment's default key and IV (or none, see above).
    EncryptionKeyManager();

    // The current key and IV (all zero while no key is configured).
    EncryptionKey& getKey();

    // Copies 32 key bytes and 16 IV bytes over the current ones; a key is configured afterwards.
    void setKey(const unsigned char* key, const unsigned char* iv);

    // Restores the environment's default key and IV; without them, no key is configured afterwards.
    void resetToDefault();

    // Whether a key and IV are configured, by the environment or by setKey.
    bool hasKey() const;

private:
    EncryptionKey key_;
    bool hasKey_;
};

}  // namespace vorlune
