/*
 * Writes a model's texture image with OpenCV's imwrite and turns a false result or a cv::Exception
 * into one runtime_error naming both paths.
 */
#include "ondrel/io/textureImageFile.hpp"

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace ondrel {
namespace detail {

void writeTextureImage(const std::string& modelPath, const std::string& imagePath, const cv::Mat& image) {
    bool written = false;
    try {
        written = cv::imwrite(imagePath, image);
    } catch (const cv::Exception&) {
    }
    if (!written) throw std::runtime_error(modelPath + ": cannot write the texture image " + imagePath);
}

}  // namespace detail
}  // namespace ondrel
