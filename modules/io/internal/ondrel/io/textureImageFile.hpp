#pragma once

// The texture image a model writer puts beside its file.

#include <string>

#include <opencv2/core.hpp>

namespace ondrel {
namespace detail {

// Writes `image` to `imagePath` through the image library. Throws std::runtime_error naming
// `modelPath` and `imagePath` when it is not written: when the library reports failure and when it
// raises cv::Exception itself (an image of a channel count or depth the format has no encoder for).
void writeTextureImage(const std::string& modelPath, const std::string& imagePath, const cv::Mat& image);

}  // namespace detail
}  // namespace ondrel
