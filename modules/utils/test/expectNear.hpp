#pragma once

// Coordinate-wise closeness of computed points.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace velmora_test {

// Expects every coordinate of `actual` within `tolerance` of the one of `expected`.
inline void expectNear(const cv::Point3f& actual, const cv::Point3f& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace velmora_test
