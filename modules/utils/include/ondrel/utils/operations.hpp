#pragma once

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Small single-precision vector operations shared by the geometry code.

// Component-wise quotient a[i] / b[i]; a zero divisor gives an infinity or NaN by IEEE rules.
VELMORA_EXPORT cv::Vec3f operator/(const cv::Vec3f& a, const cv::Vec3f& b);

// Component-wise maximum. b[i] wins only when strictly greater than a[i]; on ties and when
// either component is NaN, a[i] is returned.
VELMORA_EXPORT cv::Vec3f max(const cv::Vec3f& a, const cv::Vec3f& b);

// Component-wise minimum. b[i] wins only when strictly smaller than a[i]; on ties and when
// either component is NaN, a[i] is returned.
VELMORA_EXPORT cv::Vec3f min(const cv::Vec3f& a, const cv::Vec3f& b);

// Index (0, 1 or 2) of the largest of a, b, c; ties go to the smallest index.
// Throws vorlune::CheckFailedException ("Check failed: false ") when an argument is NaN and
// no index qualifies.
VELMORA_EXPORT int argmax(float a, float b, float c);

// Arc cosine in radians, clamped: 0 above 0.999999f, pi (single precision) below -0.999999f,
// acosf(x) between. NaN gives NaN.
VELMORA_EXPORT float safeAcos(float x);
