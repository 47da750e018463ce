#include <cryptopp/cryptlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ondrel/resource_system/resource_policy.hpp"
#include "ondrel/utils/check.hpp"

// Decoding of stored resource bytes (decrypt, then gunzip) as a host's getResource(name, data)
// runs it. The first byte picks the path: hostile cipher text as it is, or arbitrary bytes
// encrypted first so that they reach the gzip decoder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VORLUNE_RESOURCE_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    setenv("VORLUNE_RESOURCE_IV", "0f0e0d0c0b0a09080706050403020100", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vorlune::ResourcePolicyEncrypted policy(true);
    static vorlune::ResourceEncryptor encryptor;
    if (size == 0) return 0;
    const std::string name = (data[0] & 2) ? "/meshes/head.ply" : "/textures/skin.png";
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) bytes = encryptor.encryptResource(name, bytes);
    std::unique_ptr<vorlune::Resource> resource = std::make_unique<vorlune::ResourceInMemory>(std::move(bytes), true);
    try {
        policy.convertToPlainResource(name, resource);
        if (resource->good()) resource->extractData();
    } catch (const CryptoPP::InvalidCiphertext&) {
    }
    return 0;
}
