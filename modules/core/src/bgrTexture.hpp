#pragma once

#include <opencv2/core.hpp>

namespace vorlune {
namespace detail {

// The image as 8-bit three-channel BGR: gray and BGRA are converted by cv::cvtColor, 16-bit
// values scaled by 255/65535 first; an 8-bit BGR image is returned sharing its pixels. Throws
// vorlune::CheckFailedException for any other depth or channel count.
cv::Mat bgrTexture(const cv::Mat& image);

}  // namespace detail
}  // namespace vorlune
