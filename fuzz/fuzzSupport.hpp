#pragma once

// Set-up shared by the fuzz targets: a scratch folder for readers that take paths, and quiet logs.

#include <glog/logging.h>
#include <opencv2/core/utils/logger.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora_fuzz {

// A fresh folder made once per process and removed, with what is in it, when the process exits.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        static char pattern[] = "/tmp/velmora_fuzzXXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
        });
        return std::string(pattern);
    }();
    return folder;
}

// Writes the input to `name` in the scratch folder, replacing what an earlier input left, and
// returns its path: the readers take paths, as hosts call them.
inline std::string writeScratchFile(const std::string& name, const void* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// The library logs what it refuses; silencing glog and OpenCV keeps the fuzzer on its inputs.
// Returns 0 so LLVMFuzzerInitialize can return it.
inline int silenceLogs() {
    FLAGS_minloglevel = google::GLOG_FATAL;
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return 0;
}

}  // namespace velmora_fuzz
