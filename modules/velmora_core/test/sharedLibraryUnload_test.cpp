#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "velmora_core.h"

namespace {

#ifdef VELMORA_CORE_LIBRARY
bool isMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// Hosts that reload plug-ins close the library and load a new build: nothing may pin it in memory.
TEST(SharedLibrary, UnloadsOnDlcloseAfterUse) {
    char resolved[4096];
    ASSERT_NE(realpath(VELMORA_CORE_LIBRARY, resolved), nullptr);
    ASSERT_FALSE(isMapped(resolved));
    void* library = dlopen(VELMORA_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ASSERT_TRUE(isMapped(resolved));

    // The exact types of the C interface: a call through any other type is undefined behaviour.
    using Create = decltype(&createMeshObject);
    using Release = decltype(&releaseMeshObject);
    auto create = reinterpret_cast<Create>(dlsym(library, "createMeshObject"));
    auto release = reinterpret_cast<Release>(dlsym(library, "releaseMeshObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);
    vorlune_Mesh* mesh = create("", "", nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(release(mesh), 0);

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_FALSE(isMapped(resolved)) << "the library stays mapped after dlclose";
}
#endif

}  // namespace
