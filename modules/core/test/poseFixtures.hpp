#pragma once

// Poses and vectors written out by their numbers, for the tests and the benchmarks (no test
// framework needed here, so the benchmarks can share them).

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"

namespace velmora_test {

// The rigid pose with rotation vector (rx, ry, rz) and translation (tx, ty, tz).
inline PoseRT makePose(double rx, double ry, double rz, double tx, double ty, double tz) {
    PoseRT pose;
    pose.setRvec(rx, ry, rz);
    pose.setTvec(tx, ty, tz);
    return pose;
}

// A 3x1 double column, the form rotation and translation vectors take.
inline cv::Mat col3(double x, double y, double z) { return (cv::Mat_<double>(3, 1) << x, y, z); }

}  // namespace velmora_test
