#pragma once

#include <glog/logging.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// A fresh temporary folder per test.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kKeysPrepared);
        std::string pattern = ::testing::TempDir() + "resourceXXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { runCommand("rm -rf '" + dir_ + "'"); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// Collects log lines at or above a severity while it lives.
class LogCapture : public google::LogSink {
public:
    explicit LogCapture(google::LogSeverity minimum) : minimum_(minimum) { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message,
              size_t length) override {
        if (severity < minimum_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(message, length);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    size_t count(const std::string& part) {
        size_t n = 0;
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    google::LogSeverity minimum_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace resource_test
