#pragma once

// Checks on the shared library a host loads, as opposed to the static objects the tests link.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace velmora_test {

#ifdef VELMORA_CORE_LIBRARY
// Expects the shared library to export every one of `names` under its plain name.
inline void expectSharedLibraryExports(std::initializer_list<const char*> names) {
    void* library = dlopen(VELMORA_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
    dlclose(library);
}
#endif

}  // namespace velmora_test
