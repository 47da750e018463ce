#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ondrel/resource_system/resource.hpp"
#include "ondrel/resource_system/resource_policy.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {

// Answers requests for named resources and stores new ones through its policy, which it owns.
// A process-wide slot lets the host install one manager for everybody to find.
class VELMORA_EXPORT ResourceManager {
public:
    // Takes ownership of `policy`; null gives a new ResourcePolicyPlain.
    explicit ResourceManager(ResourcePolicy* policy);
    virtual ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The resource stored under `name`; a missing one is returned not good (not an error).
    virtual std::unique_ptr<Resource> getResource(const std::string& name) = 0;

    // Decodes bytes the caller obtained elsewhere in the stored form of `name` (decrypts and, where
    // the name calls for it, inflates). Throws CryptoPP::InvalidCiphertext as the policy does.
    virtual std::unique_ptr<Resource> getResource(const std::string& name, const std::vector<char>& data);

    // Stores the file at `sourcePath` as resource `name`; failures are logged at ERROR.
    virtual void putResource(const std::string& name, const std::string& sourcePath) = 0;

    // Where resource `name` is (or would be) stored.
    virtual std::string getResourcePath(const std::string& name) = 0;

    virtual std::string getRootPath() = 0;
    virtual void setRootPath(const std::string& rootPath) = 0;

    // The installed-manager slot (not owning) and its mutex.
    static ResourceManager*& instance();
    static std::mutex& singletonMutex();

    // Installs `manager` in the slot, replacing (not deleting) any earlier one. The host keeps it
    // alive until it calls cleanResourceManager.
    static void initializeResourceManager(ResourceManager* manager);

    // Empties the slot; deletes nothing.
    static void cleanResourceManager();

    // The installed manager; when the slot is empty, installs (and logs so at INFO) the default
    // folder manager with an empty root path and the plain policy, created once per process.
    static ResourceManager* getInstance();

protected:
    std::unique_ptr<ResourcePolicy> policy;
};

// Resources stored as files under a root folder (an empty root means the working folder).
// Names with a ".." piece, and stored paths that would leave the root (an absolute stored path
// under an empty root), are refused with an ERROR line: getResource gives a resource that is not
// good and putResource writes nothing.
class VELMORA_EXPORT ResourceManagerFilesystem : public ResourceManager {
public:
    ResourceManagerFilesystem(const std::string& rootPath, ResourcePolicy* policy);

    using ResourceManager::getResource;

    // Opens the stored file, decodes it through the policy and sets the result's name. A missing
    // file gives a resource that is not good; CryptoPP::InvalidCiphertext from the policy passes.
    std::unique_ptr<Resource> getResource(const std::string& name) override;

    // Encodes the file at `sourcePath` through the policy and writes it to the stored path,
    // creating missing folders, through the library's atomic file replacement. An unreadable
    // source, a failed conversion or a failed write (a special file at the path included) is
    // logged at ERROR.
    void putResource(const std::string& name, const std::string& sourcePath) override;

    // fullPath(stored name of `name`).
    std::string getResourcePath(const std::string& name) override;

    std::string getRootPath() override;
    void setRootPath(const std::string& rootPath) override;

    // `storedName` under an empty root, else pathJoin(root, storedName).
    std::string fullPath(const std::string& storedName) const;

private:
    std::string rootPath;
};

// Resources supplied by the host: each request calls the host's callback with the stored name, and
// the callback delivers the bytes through putResource(data, size, ok) before it returns, on the
// same thread. Requests are served one at a time; the callback must not request a resource from
// the same manager.
class VELMORA_EXPORT ResourceManagerExternal : public ResourceManager {
public:
    ResourceManagerExternal(void (*callback)(const char*), ResourcePolicy* policy);

    using ResourceManager::getResource;
    using ResourceManager::putResource;

    // Asks the host for the resource and decodes what it delivered. A callback that delivers
    // nothing, reports failure, or is null gives a resource that is not good.
    std::unique_ptr<Resource> getResource(const std::string& name) override;

    // The host's delivery for the request in progress: `size` bytes at `data` and whether the
    // host found the resource. Null data with a non-zero size counts as a failed delivery.
    void putResource(const void* data, size_t size, bool ok);

    // `name` unchanged.
    std::string getResourcePath(const std::string& name) override;

    // The policy's stored name of the empty name.
    std::string getRootPath() override;

    // Do nothing: the host owns storage.
    void putResource(const std::string& name, const std::string& sourcePath) override;
    void setRootPath(const std::string& rootPath) override;

private:
    std::mutex requestMutex;
    void (*callback)(const char*);
    std::string temporaryStorage;
    bool status = false;
};

// Writes all bytes of `data` to `path` through the library's atomic file replacement (README, "How
// files are written"). Returns false, with an ERROR line, when the file cannot be written or the
// path names a device, FIFO, socket or folder (the old file, if any, is kept).
template <typename Container>
VELMORA_EXPORT bool writeAllBytes(const std::string& path, const Container& data);

extern template VELMORA_EXPORT bool writeAllBytes<std::string>(const std::string& path, const std::string& data);

}  // namespace vorlune
