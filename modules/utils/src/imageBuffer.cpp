/*
 * Decodes encoded image bytes held in a string with cv::imdecode, or returns an empty Mat when
 * isScreenedImageBytes accepts the bytes; the name parameter is unused.
 */
#include "ondrel/utils/imageBuffer.hpp"

#include <climits>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/opencv_additions/decoderScreen.hpp"
#include "ondrel/utils/check.hpp"

cv::Mat bufferToImage(const std::string& /*name*/, const std::string& buffer, int flags) {
    VORLUNE_CV_ASSERT_MSG(!buffer.empty(), "!buf.empty() && buf.isContinuous()");
    if (buffer.size() > static_cast<size_t>(INT_MAX))
        cv::error(cv::Error::StsBadArg, "Image buffer larger than INT_MAX bytes", CV_Func, __FILE__, __LINE__);
    if (vorlune::isScreenedImageBytes(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size())) return {};
    // The Mat wraps the string's bytes without copying; its width is an int, hence the INT_MAX
    // limit.
    const cv::Mat bytes(1, static_cast<int>(buffer.size()), CV_8UC1, const_cast<char*>(buffer.data()));
    return cv::imdecode(bytes, flags);
}
