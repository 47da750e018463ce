// Feeds arbitrary bytes to the ASCII PLY path reader through an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzzSupport.hpp"
#include "ondrel/io/plyFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Gives the bytes an anonymous in-memory file, since this reader takes a path; a failed
    // creation skips the input.
    const int fd = memfd_create("ply", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    // A write may take fewer bytes than asked, so this loops; a zero or failed write stops early
    // and the reader sees a shorter file.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Reaches the memory file through this process's descriptor table, so `fd` must stay open
    // until the read returns.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uv;
    std::vector<float> weights;
    std::string textureName;
    PhysicalUnits units = PhysicalUnits(0);
    try {
        // The null argument leaves that output unrequested.
        ondrel::loadModelFromTextPLY(path, &vertices, &normals, &faces, &uv, nullptr, &textureName, &units, &weights);
    } catch (const std::exception&) {
        // value-count and header contradictions are reported by exception
    }
    close(fd);
    // Faces are checked only when vertices were read; any index past them traps so the fuzzer
    // reports the input.
    if (!vertices.empty())
        for (const auto& face : faces)
            for (size_t index : face)
                if (index >= vertices.size()) __builtin_trap();
    return 0;
}
