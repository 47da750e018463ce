/*
 * Implements the resource managers: a process-wide installed instance, a filesystem manager that
 * maps names to files under a root, and an external manager that asks a host callback for bytes.
 * Each read goes from the name to the policy's stored name, then to a raw resource, then through
 * convertToPlainResource. Filesystem writes go the other way, through convertToDeformResource and
 * a whole-file replacement. The filesystem manager refuses names or stored names with a ".." piece
 * and, under an empty root, stored names starting with a separator. The external manager sees only
 * bytes that putResource stores before the callback returns.
 */
#include "ondrel/resource_system/resource_manager.hpp"

#include <glog/logging.h>

#include <stdexcept>

#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"
#include "ondrel/utils/strings.hpp"

namespace vorlune {

namespace {

bool hasParentPiece(const std::string& path) {
    // Both separators split, so "a\..\b" counts as well as "a/../b"; a piece such as "..x" does
    // not count.
    for (const std::string& piece : splitString(path, "/\\"))
        if (piece == "..") return true;
    return false;
}

std::unique_ptr<Resource> notGoodResource(const std::string& name) {
    // Callers get a resource that is not good and carries the requested name, not a null pointer.
    auto resource = std::make_unique<ResourceInMemory>(std::string(), false);
    resource->name = name;
    return resource;
}

}  // namespace

template <typename Container>
bool writeAllBytes(const std::string& path, const Container& data) {
    try {
        replaceWholeFile(path, data.data(), data.size());
    } catch (const std::runtime_error& e) {
        LOG(ERROR) << e.what();
        return false;
    }
    return true;
}

// Explicit instantiation for the string form that putResource writes.
template bool writeAllBytes<std::string>(const std::string& path, const std::string& data);

// ---- ResourceManager ----------------------------------------------------------------------------

ResourceManager::ResourceManager(ResourcePolicy* policy_)
    : policy(policy_ != nullptr ? policy_ : new ResourcePolicyPlain()) {
    LOG(INFO) << "vorlune::ResourceManager::ResourceManager(vorlune::ResourcePolicy *)";
}

ResourceManager::~ResourceManager() { LOG(INFO) << "virtual vorlune::ResourceManager::~ResourceManager()"; }

std::unique_ptr<Resource> ResourceManager::getResource(const std::string& name, const std::vector<char>& data) {
    // Treats bytes from the caller as if they had been stored, so an encrypted policy decrypts
    // them under the key of `name` and may inflate them.
    std::unique_ptr<Resource> resource = std::make_unique<ResourceInMemory>(data, true);
    policy->convertToPlainResource(name, resource);
    return resource;
}

ResourceManager*& ResourceManager::instance() {
    // A reference to a function-local static, so the three functions below can install, clear and
    // lazily default it while holding singletonMutex.
    static ResourceManager* installed = nullptr;
    return installed;
}

std::mutex& ResourceManager::singletonMutex() {
    static std::mutex mutex;
    return mutex;
}

void ResourceManager::initializeResourceManager(ResourceManager* manager) {
    std::lock_guard<std::mutex> lock(singletonMutex());
    // Stores the pointer only; neither this nor cleanResourceManager deletes the manager.
    instance() = manager;
}

void ResourceManager::cleanResourceManager() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    instance() = nullptr;
}

ResourceManager* ResourceManager::getInstance() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    if (instance() == nullptr) {
        LOG(INFO) << "static vorlune::ResourceManager *vorlune::ResourceManager::getInstance()"
                  << " Resource manager not initialized! Using default implementation";
        // Built once, on the first call with nothing installed. Its empty root makes names
        // relative to the working folder. A call after cleanResourceManager installs this same
        // object again.
        static ResourceManagerFilesystem defaultManager("", new ResourcePolicyPlain());
        instance() = &defaultManager;
    }
    return instance();
}

// ---- ResourceManagerFilesystem ------------------------------------------------------------------

ResourceManagerFilesystem::ResourceManagerFilesystem(const std::string& rootPath_, ResourcePolicy* policy_)
    : ResourceManager(policy_), rootPath(rootPath_) {}

std::string ResourceManagerFilesystem::fullPath(const std::string& storedName) const {
    return rootPath.empty() ? storedName : pathJoin(rootPath, storedName);
}

namespace {

// Why a request may not touch the disk, or empty when it may. The name is checked as given (the
// stored name of the plain and Unity policies keeps its pieces), the stored name for leaving the
// root: pathJoin keeps any stored name inside a non-empty root, an empty root is the working folder.
std::string refusalReason(const std::string& name, const std::string& storedName, const std::string& rootPath) {
    // The name itself is checked even when an encrypted policy derives the stored name from it, so
    // "a/../b" is refused under every policy.
    if (hasParentPiece(name) || hasParentPiece(storedName)) return "the name holds a \"..\" piece";
    if (rootPath.empty() && !storedName.empty() && (storedName[0] == '/' || storedName[0] == '\\'))
        return "the name resolves outside the resource root";
    return "";
}

}  // namespace

std::unique_ptr<Resource> ResourceManagerFilesystem::getResource(const std::string& name) {
    // An encrypted policy encrypts here, so a missing key setting throws before any refusal check.
    const std::string stored = policy->mangleName(name);
    const std::string reason = refusalReason(name, stored, rootPath);
    if (!reason.empty()) {
        LOG(ERROR) << "Refusing resource " << name << ": " << reason;
        return notGoodResource(name);
    }
    // A missing or non-regular file gives a resource that is not good. Every policy passes it
    // through, so the caller gets a resource that is not good rather than an exception.
    std::unique_ptr<Resource> resource = std::make_unique<ResourceFilesystem>(fullPath(stored));
    policy->convertToPlainResource(name, resource);
    // Set after conversion because the policy may have replaced the resource with a new in-memory
    // one.
    resource->name = name;
    return resource;
}

void ResourceManagerFilesystem::putResource(const std::string& name, const std::string& sourcePath) {
    const std::string stored = policy->mangleName(name);
    const std::string reason = refusalReason(name, stored, rootPath);
    if (!reason.empty()) {
        LOG(ERROR) << "Refusing resource " << name << ": " << reason;
        return;
    }
    std::unique_ptr<Resource> resource = std::make_unique<ResourceFilesystem>(sourcePath);
    resource->name = name;
    policy->convertToDeformResource(name, resource);
    // Covers an unreadable source file as well as a failed or refused compression; nothing is
    // written.
    if (!resource->good()) {
        LOG(ERROR) << "Unable create resource: " << name << ", from file: " << sourcePath;
        return;
    }
    const std::string path = fullPath(stored);
    const std::string data = resource->extractData();
    const std::string folder = getDirectory(path);
    // Creates only a missing folder chain. Under the Unity policy this is the name's own folder
    // beneath the root.
    if (!folder.empty() && !doesDirectoryExist(folder)) {
        try {
            makeDirectoryWithParents(folder);
        } catch (const std::exception& e) {
            LOG(ERROR) << "Unable create resource: " << name << ", folder " << folder << ": " << e.what();
            return;
        }
    }
    // writeAllBytes has already logged the exception's message, so this line adds the name and the
    // path.
    if (!writeAllBytes(path, data)) LOG(ERROR) << "Unable create resource: " << name << ", to file: " << path;
}

std::string ResourceManagerFilesystem::getResourcePath(const std::string& name) {
    // Computes the path only: no refusal check and no disk access.
    return fullPath(policy->mangleName(name));
}

std::string ResourceManagerFilesystem::getRootPath() { return rootPath; }

// Affects later calls only; nothing on disk is moved.
void ResourceManagerFilesystem::setRootPath(const std::string& rootPath_) { rootPath = rootPath_; }

// ---- ResourceManagerExternal --------------------------------------------------------------------

ResourceManagerExternal::ResourceManagerExternal(void (*callback_)(const char*), ResourcePolicy* policy_)
    : ResourceManager(policy_), callback(callback_) {}

std::unique_ptr<Resource> ResourceManagerExternal::getResource(const std::string& name) {
    // Serialises requests, so two concurrent getResource calls never share temporaryStorage.
    // putResource does not take this lock.
    std::lock_guard<std::mutex> lock(requestMutex);
    const std::string stored = policy->mangleName(name);
    LOG(INFO) << "Requesting resource " << stored << "...";
    // A callback that delivers nothing must not see the previous request's bytes or status.
    temporaryStorage.clear();
    status = false;
    if (callback == nullptr)
        LOG(ERROR) << "No resource callback installed";
    else
        callback(stored.c_str());
    if (temporaryStorage.empty()) LOG(WARNING) << "Resource " << stored << " is empty!";
    // The good flag is the status of the last putResource. A callback that never calls it yields
    // an empty resource that is not good, which the policy passes through.
    std::unique_ptr<Resource> resource = std::make_unique<ResourceInMemory>(std::move(temporaryStorage), status);
    // A moved-from string is valid but unspecified; clearing it guarantees that the next request
    // starts empty.
    temporaryStorage.clear();
    policy->convertToPlainResource(name, resource);
    return resource;
}

void ResourceManagerExternal::putResource(const void* data, size_t size, bool ok) {
    // Null with a nonzero size is turned into a failed, empty delivery. Null with size zero is an
    // ordinary empty delivery.
    if (data == nullptr && size != 0) {
        LOG(ERROR) << "putResource: null data with size " << size;
        ok = false;
        size = 0;
    }
    status = ok;
    if (!ok) {
        LOG(WARNING) << "putResource" << " status bad, could not load resource";
        temporaryStorage.clear();
    } else if (!temporaryStorage.empty()) {
        LOG(WARNING) << "Temporary storage is not empty! Overriding existing resource...";
    }
    // assign replaces whatever an earlier delivery left, so only the last delivery in a request
    // counts. Its bytes are kept even when ok is false, but the resource built from them is not
    // good.
    temporaryStorage.assign(static_cast<const char*>(data), size);
}

// The external manager has no paths; the name comes back unmangled.
std::string ResourceManagerExternal::getResourcePath(const std::string& name) { return name; }

// With an encrypted policy this encrypts a name and so needs the key settings.
std::string ResourceManagerExternal::getRootPath() { return policy->mangleName(""); }

// Writing is not supported by the external manager; this and setRootPath do nothing.
void ResourceManagerExternal::putResource(const std::string&, const std::string&) {}

void ResourceManagerExternal::setRootPath(const std::string&) {}

}  // namespace vorlune
