#pragma once

#include <glog/logging.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/test/testSupport.hpp"

namespace resource_test {

// Deployment keys for the tests, set before anything reads the environment (each key is read
// once per process, on first use). Values already in the environment win.
inline const char* const kResourceKeyHex = "5f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline const char* const kAnimationKeyHex = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
inline const char* const kResourceIvHex = "0123456789abcdeffedcba9876543210";
inline const bool kKeysPrepared = [] {
    setenv("VORLUNE_RESOURCE_KEY", kResourceKeyHex, 0);
    setenv("VORLUNE_ANIMATION_RESOURCE_KEY", kAnimationKeyHex, 0);
    setenv("VORLUNE_RESOURCE_IV", kResourceIvHex, 0);
    return true;
}();

using velmora_test::readFile;
using velmora_test::writeFile;

// A fresh temporary folder per test.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kKeysPrepared); }
    std::string path(const std::string& name) const { return folder_ / name; }
    const velmora_test::TempFolder folder_;
    const std::string dir_ = folder_.path();
};

using LogCapture = velmora_test::LogCapture;

}  // namespace resource_test
