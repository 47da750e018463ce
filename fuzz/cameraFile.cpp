#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/core/pinholeCamera.hpp"
#include "utils/src/storageParserFault.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

// A camera file (YAML, XML or JSON) read into a camera; whatever is accepted must
// project, cast rays where allowed, and survive a write and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Whatever the text, each syntax's walk searches every byte for a line end at most once.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto syntax : {vorlune::detail::StorageSyntax::yaml, vorlune::detail::StorageSyntax::xml,
                              vorlune::detail::StorageSyntax::json}) {
        if (vorlune::detail::findParserFault(text, syntax).lineBytesSearched > size) __builtin_trap();
    }
    // One scratch file for every input: the storage picks YAML, XML or JSON from the content.
    const std::string path = velmora_fuzz::writeScratchFile("input.yml", data, size);
    PinholeCamera camera(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1));
    try {
        camera.read(path);
    } catch (const std::exception&) {
        if (!camera.cameraMatrix.empty()) __builtin_trap();  // a refused file changes nothing
        return 0;
    }
    // A file without "K" reads as the empty camera; an empty "K" (what the default camera writes)
    // keeps the coefficients and size stored beside it; any other accepted K is 3x3 double. The
    // text passed the screen and parsed once, so parsing it again here is safe.
    if (camera.cameraMatrix.empty()) {
        const cv::FileStorage stored(std::string(reinterpret_cast<const char*>(data), size),
                                     cv::FileStorage::READ | cv::FileStorage::MEMORY);
        const cv::FileNode storedCamera = stored["camera"];
        if (storedCamera["K"].empty()) {
            if (!camera.distCoeffs.empty() || camera.imageSize != cv::Size(0, 0)) __builtin_trap();
        } else {
            const size_t coefficients = camera.distCoeffs.total() * camera.distCoeffs.channels();
            if (coefficients != 0 && coefficients != 4 && coefficients != 5 && coefficients != 8 &&
                coefficients != 12 && coefficients != 14)
                __builtin_trap();
            int width = 0, height = 0;
            cv::read(storedCamera["width"], width, 0);
            cv::read(storedCamera["height"], height, 0);
            if (camera.imageSize != cv::Size(width, height)) __builtin_trap();
        }
    } else if (camera.cameraMatrix.rows != 3 || camera.cameraMatrix.cols != 3 ||
               camera.cameraMatrix.type() != CV_64FC1) {
        __builtin_trap();
    }
    try {
        std::vector<cv::Point2f> projected;
        camera.projectPoints({{0.1f, 0.2f, 1.0f}, {0, 0, 2}}, PoseRT(), projected, cv::noArray());
        std::vector<cv::Point3f> rays;
        camera.reprojectPointsOnTable({{1, 2}, {3, 4}}, cv::Vec4f(0, 0, 1, -1), rays);
        camera.resize(cv::Size(64, 48));
    } catch (const std::exception&) {
    }
    cv::FileStorage out(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    camera.write(out);
    const std::string written = out.releaseAndGetString();
    PinholeCamera again(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1));
    cv::FileStorage in(written, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    try {
        again.read(in.root());
    } catch (const std::exception&) {
        __builtin_trap();  // what was accepted once must read back
    }
    return 0;
}
