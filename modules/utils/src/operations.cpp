/*
 * Element-wise division, maximum and minimum for cv::Vec3f, the index of the largest of three
 * floats, and an arc cosine clamped near ±1.
 */
#include "ondrel/utils/operations.hpp"

#include <cmath>

#include "ondrel/utils/check.hpp"

cv::Vec3f operator/(const cv::Vec3f& a, const cv::Vec3f& b) {
    return cv::Vec3f(a[0] / b[0], a[1] / b[1], a[2] / b[2]);
}

cv::Vec3f max(const cv::Vec3f& a, const cv::Vec3f& b) {
    cv::Vec3f result;
    for (int i = 0; i < 3; ++i) result[i] = b[i] > a[i] ? b[i] : a[i];
    return result;
}

cv::Vec3f min(const cv::Vec3f& a, const cv::Vec3f& b) {
    cv::Vec3f result;
    for (int i = 0; i < 3; ++i) result[i] = b[i] < a[i] ? b[i] : a[i];
    return result;
}

// Ties go to the lower index. With any NaN argument all three tests fail and the check stops the
// call.
int argmax(float a, float b, float c) {
    if (a >= b && a >= c) return 0;
    if (b >= a && b >= c) return 1;
    if (c >= a && c >= b) return 2;
    VORLUNE_CHECK(false);
}

float safeAcos(float x) {
    const float nearOne = 0.999999f;
    if (x > nearOne) return 0.0f;
    if (x < -nearOne) return static_cast<float>(M_PI);
    return std::acos(x);
}
