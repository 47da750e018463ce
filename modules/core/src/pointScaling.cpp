/*
 * Point-cloud helpers: meanPoint averages in double precision, and scaleModel scales a cloud about
 * that mean through scaleModelPivot, which maps each point p to pivot + (p - pivot) * scale.
 */
#include "ondrel/core/pointScaling.hpp"

#include <cmath>

#include <glog/logging.h>

namespace vorlune {

cv::Point3d meanPoint(const std::vector<cv::Point3f>& points) {
    if (points.empty()) {
        LOG(WARNING) << "Could not find mean point of empty set of points!";
        return cv::Point3d(0.0, 0.0, 0.0);
    }
    cv::Point3d sum(0.0, 0.0, 0.0);
    for (const cv::Point3f& p : points) sum += cv::Point3d(p.x, p.y, p.z);
    return sum * (1.0 / static_cast<double>(points.size()));
}

void scaleModelPivot(std::vector<cv::Point3f>& points, float scale, const cv::Point3f& pivot) {
    if (std::fabs(scale - 1.0f) < 1e-6f) {
        LOG(INFO) << "Scaling can be skipped!";
        return;
    }
    // Example: pivot (1, 0, 0), scale 2 and point (2, 0, 0) give (3, 0, 0); a scale within 1e-6 of
    // one returns earlier with the points unchanged.
    for (cv::Point3f& p : points) p = (p - pivot) * scale + pivot;
}

void scaleModel(std::vector<cv::Point3f>& points, float scale) {
    if (points.empty()) return;
    // Written so that a NaN scale is refused too.
    if (!(scale > 0.0f)) {
        LOG(ERROR) << "Wrong scale: " << scale;
        return;
    }
    if (std::fabs(scale - 1.0f) < 1e-6f) {
        LOG(INFO) << "Scaling can be skipped!";
        return;
    }
    const cv::Point3d mean = meanPoint(points);
    scaleModelPivot(points, scale,
                    cv::Point3f(static_cast<float>(mean.x), static_cast<float>(mean.y), static_cast<float>(mean.z)));
}

}  // namespace vorlune
