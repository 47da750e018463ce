/*
 * Brings a texture image to 8-bit three-channel BGR and refuses anything other than a
 * two-dimensional 8- or 16-bit image of 1, 3 or 4 channels.
 */
#include "bgrTexture.hpp"

#include <opencv2/imgproc.hpp>

#include "ondrel/utils/check.hpp"

namespace vorlune {
namespace detail {

cv::Mat bgrTexture(const cv::Mat& image) {
    const int depth = image.depth(), channels = image.channels();
    VORLUNE_CHECK(image.dims <= 2 && (depth == CV_8U || depth == CV_16U) && (channels == 1 || channels == 3 || channels == 4))
        << "(texture of type " << cv::typeToString(image.type())
        << ": only two-dimensional 8- or 16-bit textures of 1, 3 or 4 channels are taken)";
    cv::Mat eightBit = image;
    // The factor maps the 16-bit maximum 65535 to 255.
    if (depth == CV_16U) image.convertTo(eightBit, CV_8U, 255.0 / 65535.0);
    if (channels == 3) return eightBit;
    cv::Mat bgr;
    cv::cvtColor(eightBit, bgr, channels == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return bgr;
}

}  // namespace detail
}  // namespace vorlune
