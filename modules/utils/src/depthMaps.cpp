/*
 * Converts depth maps between 16-bit integers and 32-bit floats, scaled by 0.001 one way and 1000
 * the other. A zero integer and a NaN float both mean a missing value.
 */
#include <limits>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

cv::Mat depth2float(const cv::Mat& srcDepth) {
    // A float input comes back as the same matrix, sharing its data.
    if (srcDepth.type() == CV_32FC1) return srcDepth;
    VORLUNE_CV_ASSERT_MSG(srcDepth.type() == CV_16UC1,
                          "srcDepth.type() == (((2) & ((1 << 3) - 1)) + (((1)-1) << 3))");
    cv::Mat depth;
    srcDepth.convertTo(depth, CV_32F, 0.001, 0);
    // Zero means missing, so it becomes NaN rather than 0.0f.
    depth.setTo(std::numeric_limits<float>::quiet_NaN(), srcDepth == 0);
    return depth;
}

cv::Mat depth2ushort(const cv::Mat& depth32F) {
    VORLUNE_CV_ASSERT_MSG(depth32F.type() == CV_32FC1,
                          "depth32F.type() == (((5) & ((1 << 3) - 1)) + (((1)-1) << 3))");
    // Only NaN compares unequal to itself, so this marks the missing pixels.
    const cv::Mat missing = depth32F != depth32F;
    cv::Mat cleaned = depth32F.clone();
    cleaned.setTo(0, missing);
    cv::Mat depth;
    // convertTo rounds and saturates: 1.5f gives 1500, and values above 65.535 or below zero give
    // 65535 or 0.
    cleaned.convertTo(depth, CV_16U, 1000, 0);
    return depth;
}
