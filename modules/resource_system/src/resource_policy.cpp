/*
 * Implements the policies. The plain one leaves names and resources untouched. The encrypted ones
 * take stored names from an owned ResourceEncryptor. They transform bytes in fixed orders:
 * compress then encrypt when storing, decrypt then inflate when reading. Each step replaces the
 * resource with a new in-memory one, and a result that is not good stops the chain.
 * maxUncompressedBytes bounds both directions: storing refuses anything larger, and reading stops
 * decoding there. The Unity variant changes naming only for two folder prefixes.
 */
#include "ondrel/resource_system/resource_policy.hpp"

#include <new>
#include <stdexcept>

#include <glog/logging.h>

#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/gzip.hpp"
#include "ondrel/utils/pathJoin.hpp"
#include "ondrel/utils/strings.hpp"

namespace vorlune {

namespace {

std::unique_ptr<Resource> gzippedResource(const std::string& plain, const std::string& name) {
    std::string packed;
    const bool ok = gzipDeflate(plain, packed);
    if (!ok) LOG(INFO) << "Could not zip resource: " << name;
    // A zlib failure gives a resource that is not good, so the write direction stops before
    // encrypting.
    return std::make_unique<ResourceInMemory>(std::move(packed), ok);
}

}  // namespace

ResourcePolicy::~ResourcePolicy() = default;

ResourcePolicyPlain::~ResourcePolicyPlain() = default;

std::string ResourcePolicyPlain::mangleName(const std::string& name) const { return name; }

void ResourcePolicyPlain::convertToPlainResource(const std::string&, std::unique_ptr<Resource>&) {}

void ResourcePolicyPlain::convertToDeformResource(const std::string&, std::unique_ptr<Resource>&) {}

ResourcePolicyEncrypted::ResourcePolicyEncrypted(bool compress_, ResourceEncryptor* encryptor_)
    : compress(compress_), encryptor(encryptor_ != nullptr ? encryptor_ : new ResourceEncryptor()) {}

ResourcePolicyEncrypted::~ResourcePolicyEncrypted() { delete encryptor; }

std::string ResourcePolicyEncrypted::mangleName(const std::string& name) const {
    return encryptor->mangleResourceName(name);
}

bool ResourcePolicyEncrypted::isCompressedResource(const std::string& name) const {
    // For example, "face_model.pb" and "skin.png" are stored uncompressed, while "skin.png.txt" is
    // compressed.
    return compress && !endsWith(name, "_model.pb") && !endsWith(name, ".png") && !endsWith(name, ".jpg");
}

bool ResourcePolicyEncrypted::isEncryptedResource(const std::string&) const { return true; }

std::unique_ptr<Resource> ResourcePolicyEncrypted::uncompressResource(Resource& resource) {
    std::string plain;
    // A few stored bytes may claim gigabytes: decoding stops at the bound instead.
    const bool ok = gzipInflate(resource.extractData(), plain, maxUncompressedBytes);
    if (!ok) LOG(INFO) << "Could not unzip the resource";
    return std::make_unique<ResourceInMemory>(std::move(plain), ok);
}

std::unique_ptr<Resource> ResourcePolicyEncrypted::compressResource(Resource& resource) {
    return gzippedResource(resource.extractData(), resource.name);
}

void ResourcePolicyEncrypted::convertToDeformResource(const std::string& name, std::unique_ptr<Resource>& resource) {
    // A null pointer is left as it is. A resource that is not good skips compression and, at the
    // check below, encryption.
    if (!resource) return;
    if (resource->good() && isCompressedResource(name)) {
        // The read direction inflates no more than maxUncompressedBytes: a larger resource would be
        // stored only to be refused when it is asked for.
        const std::string plain = resource->extractData();
        if (plain.size() > maxUncompressedBytes) {
            LOG(ERROR) << "Could not store the resource " << name << ": its " << plain.size()
                       << " bytes are more than the " << maxUncompressedBytes << " its reading inflates";
            // The replacement holds no bytes; the caller sees only a resource that is not good.
            resource = std::make_unique<ResourceInMemory>(std::string(), false);
            return;
        }
        resource = gzippedResource(plain, name);
    }
    if (!resource->good()) return;
    // Encryption errors (a missing key, or more than INT_MAX bytes for an uncompressed name) are
    // not caught in this direction.
    resource = std::make_unique<ResourceInMemory>(encryptor->encryptResource(name, resource->extractData()), true);
}

void ResourcePolicyEncrypted::convertToPlainResource(const std::string& name, std::unique_ptr<Resource>& resource) {
    if (!resource || !resource->good()) return;
    // Callers of getResource expect only the cipher's error; memory that runs out while a
    // resource is decoded makes it a resource that is not good instead.
    try {
        // Decryption comes before inflation, the reverse of the write order. InvalidCiphertext is
        // not caught here and reaches the caller.
        resource = std::make_unique<ResourceInMemory>(encryptor->decryptResource(name, resource->extractData()), true);
        if (isCompressedResource(name)) resource = uncompressResource(*resource);
    } catch (const std::bad_alloc&) {
        LOG(ERROR) << "Could not decode the resource " << name << ": out of memory";
        resource = std::make_unique<ResourceInMemory>(std::string(), false);
    } catch (const std::length_error&) {
        LOG(ERROR) << "Could not decode the resource " << name << ": too large";
        resource = std::make_unique<ResourceInMemory>(std::string(), false);
    }
}

std::string UnityResourcePolicyEncrypted::mangleName(const std::string& name) const {
    const std::string stored = encryptor->mangleResourceName(name);
    // A plain prefix test, so "/haircutsold/x" also qualifies. "/haircuts/short/model.ply" becomes
    // pathJoin("/haircuts/short", stored name), placing the file in that folder beneath the
    // manager's root.
    if (startsWith(name, "/haircuts") || startsWith(name, "/blendshapes")) return pathJoin(getDirectory(name), stored);
    return stored;
}

}  // namespace vorlune
