#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ondrel/resource_system/resource.hpp"
#include "ondrel/utils/export.hpp"

// How a resource manager names and transforms what it stores.
//
// Resource folder format of the encrypted policies, for a requested name N:
// - sanitised name S(N): the pieces of N between "/" and "\" (empty ones dropped), piece i written
//   as "_<i>_<piece>" and concatenated: /haircuts/short/model.ply -> _0_haircuts_1_short_2_model.ply;
// - resource key K(N): the encryptor's 32-byte base key with its last byte replaced by the byte sum
//   of S(N) modulo 256;
// - stored bytes: gzip of the bytes (unless N ends "_model.pb", ".png" or ".jpg", or compression is
//   off), then AES-256-CBC (PKCS #7) under K(N) and the resource IV;
// - stored name: see ResourceEncryptor::mangleResourceName.
// The base keys and the IV are deployment settings read once from the environment as hex:
// VORLUNE_RESOURCE_KEY and VORLUNE_ANIMATION_RESOURCE_KEY (64 digits), VORLUNE_RESOURCE_IV (32
// digits). Using an encrypted policy without them throws std::runtime_error.

namespace vorlune {

// Decides the stored name of a resource and how its bytes change on the way in and out.
class VELMORA_EXPORT ResourcePolicy {
public:
    virtual ~ResourcePolicy();

    // The name under which `name` is stored.
    virtual std::string mangleName(const std::string& name) const = 0;

    // Read direction: turns the stored form into the bytes the host wants; may replace `resource`.
    // A resource that is not good (or null) passes through unchanged.
    virtual void convertToPlainResource(const std::string& name, std::unique_ptr<Resource>& resource) = 0;

    // Write direction: turns the host's bytes into the stored form; may replace `resource`.
    virtual void convertToDeformResource(const std::string& name, std::unique_ptr<Resource>& resource) = 0;
};

// Names and bytes unchanged; the default policy of every manager.
class VELMORA_EXPORT ResourcePolicyPlain : public ResourcePolicy {
public:
    ~ResourcePolicyPlain() override;
    std::string mangleName(const std::string& name) const override;
    void convertToPlainResource(const std::string& name, std::unique_ptr<Resource>& resource) override;
    void convertToDeformResource(const std::string& name, std::unique_ptr<Resource>& resource) override;
};

// Derives per-resource keys and stored names (see the format above). Key derivations are cached
// one at a time under a mutex, so one encryptor may serve several threads.
class VELMORA_EXPORT ResourceEncryptor {
public:
    ResourceEncryptor();
    virtual ~ResourceEncryptor();
    ResourceEncryptor(const ResourceEncryptor&) = delete;
    ResourceEncryptor& operator=(const ResourceEncryptor&) = delete;

    // The short stored name: mangleResourceName(name, true).
    virtual std::string mangleResourceName(const std::string& name);

    // The 32-byte key of the resource under the resource base key; std::runtime_error when
    // VORLUNE_RESOURCE_KEY is not configured.
    virtual std::vector<unsigned char> encryptionKeyForResource(const std::string& name);

    // `keyLength` bytes of `baseKey` with the last one replaced by the byte sum of the sanitised
    // name modulo 256. Refuses (std::invalid_argument) a null base key and a keyLength below 1.
    std::vector<unsigned char> encryptionKeyForResource(const std::string& name, const unsigned char* baseKey,
                                                        int keyLength);

    // With E the encryption of S(name) under the resource's key and the resource IV: short form
    // "res_" + base64 (safe alphabet) of the 8 little-endian bytes of h (h = 7193, h = 33 h + b over
    // the bytes of E, 64-bit) + ".bytes", always 22 characters; long form "res_" + base64(E) + ".bytes".
    std::string mangleResourceName(const std::string& name, bool shortForm);

    // AES-256-CBC of `data` under the resource's key and the resource IV.
    std::string encryptResource(const std::string& name, const std::string& data);

    // The inverse of encryptResource; throws CryptoPP::InvalidCiphertext for bytes that are not a
    // valid encryption under that key.
    std::string decryptResource(const std::string& name, const std::string& data);

    // Writes the encryption of `data` to `outputPath` (no folder is created) through the library's
    // atomic file replacement (README, "How files are written"). Returns false, with an ERROR line,
    // when the file cannot be written or the path names a device, FIFO, socket or folder.
    bool encryptResource(const std::string& name, const std::string& outputPath, const std::vector<unsigned char>& data);
    bool encryptResource(const std::string& name, const std::string& outputPath, const std::vector<char>& data);
    bool encryptResource(const std::string& name, const std::string& outputPath, const std::string& data);

private:
    std::mutex cacheMutex;
    bool hasCachedKey = false;
    std::string cachedName;
    std::vector<unsigned char> cachedBaseKey;
    std::vector<unsigned char> cachedKey;
};

// The animation family: base key VORLUNE_ANIMATION_RESOURCE_KEY, and stored names
// "res_" + base64(E) + ".bin" (no hash), whose length grows with the name.
class VELMORA_EXPORT AnimationResourceEncryptor : public ResourceEncryptor {
public:
    std::string mangleResourceName(const std::string& name) override;
    std::vector<unsigned char> encryptionKeyForResource(const std::string& name) override;
};

// Stored names from the encryptor; bytes gzip-compressed (see isCompressedResource) and encrypted.
class VELMORA_EXPORT ResourcePolicyEncrypted : public ResourcePolicy {
public:
    // Takes ownership of `encryptor`; null gives a new ResourceEncryptor.
    explicit ResourcePolicyEncrypted(bool compress = true, ResourceEncryptor* encryptor = nullptr);
    ~ResourcePolicyEncrypted() override;
    ResourcePolicyEncrypted(const ResourcePolicyEncrypted&) = delete;
    ResourcePolicyEncrypted& operator=(const ResourcePolicyEncrypted&) = delete;

    // The encryptor's stored name.
    std::string mangleName(const std::string& name) const override;

    // Largest resource, once inflated, that the read direction decodes (256 MiB).
    static constexpr size_t maxUncompressedBytes = size_t(256) << 20;

    // Decrypts a good resource and, for compressed names, inflates it. Throws
    // CryptoPP::InvalidCiphertext for bytes that do not decrypt; bytes that do not inflate or
    // inflate past maxUncompressedBytes give a resource that is not good ("Could not unzip the
    // resource" at INFO), as does memory running out (an ERROR line); no allocation error leaves.
    void convertToPlainResource(const std::string& name, std::unique_ptr<Resource>& resource) override;

    // Compresses a good resource for compressed names, then encrypts it; a failed compression
    // leaves a resource that is not good, and so does a compressed name's resource of more than
    // maxUncompressedBytes, which convertToPlainResource would refuse (one ERROR line naming it).
    void convertToDeformResource(const std::string& name, std::unique_ptr<Resource>& resource) override;

    // True when compression is on and the name ends with none of "_model.pb", ".png", ".jpg".
    bool isCompressedResource(const std::string& name) const;

    // True for every name.
    bool isEncryptedResource(const std::string& name) const;

    // A new in-memory resource with the gunzipped bytes of `resource`; not good when they do not
    // inflate or would exceed maxUncompressedBytes (decoding stops there, holding no more).
    std::unique_ptr<Resource> uncompressResource(Resource& resource);

    // A new in-memory resource with the gzip of the bytes of `resource`; not good on a zlib failure.
    std::unique_ptr<Resource> compressResource(Resource& resource);

protected:
    bool compress;
    ResourceEncryptor* encryptor;
};

// As ResourcePolicyEncrypted, but names beginning "/haircuts" or "/blendshapes" keep their folder:
// they are stored as pathJoin(folder of the name, stored name).
class VELMORA_EXPORT UnityResourcePolicyEncrypted : public ResourcePolicyEncrypted {
public:
    using ResourcePolicyEncrypted::ResourcePolicyEncrypted;
    std::string mangleName(const std::string& name) const override;
};

}  // namespace vorlune
