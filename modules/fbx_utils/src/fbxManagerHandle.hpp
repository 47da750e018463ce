#pragma once

// The FBX manager the writers and the animation code work in, owned so that every way out of a
// call destroys it.

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "ondrel/fbx_sdk/fbxsdk.hpp"

namespace fbx_utils_internal {

struct ManagerDestroyer {
    void operator()(FbxManager* manager) const { manager->Destroy(); }
};
using ManagerPtr = std::unique_ptr<FbxManager, ManagerDestroyer>;

// A manager with the "IOSRoot" settings installed. Our layer never fails to create one; the
// message stays for the day it does, but as an exception rather than an exit.
inline ManagerPtr createManager() {
    ManagerPtr manager(FbxManager::Create());
    if (!manager) {
        std::printf("Error: Unable to create FBX Manager!\n");
        std::fflush(stdout);
        throw std::runtime_error("Error: Unable to create FBX Manager!");
    }
    manager->SetIOSettings(FbxIOSettings::Create(manager.get(), "IOSRoot"));
    return manager;
}

}  // namespace fbx_utils_internal
