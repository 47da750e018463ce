/*
 * Turns a pose into the quaternion and translation a glTF node stores, first refusing rotation or
 * translation vectors that are not three finite continuous doubles. The remaining helpers reduce a
 * pose or a scale to one distance from identity for the writer's threshold.
 */
#include "gltfWriterPoses.hpp"

#include <cmath>

#include "gltfWriterInternal.hpp"

namespace vorlune {
namespace gltf {

namespace {

bool isThreeFiniteDoubles(const cv::Mat& vector) {
    // Both 3x1 and 1x3 matrices pass; continuity lets the three values be read through one
    // pointer.
    if (vector.type() != CV_64FC1 || vector.total() != 3 || !vector.isContinuous()) return false;
    const double* values = vector.ptr<double>();
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

}  // namespace

NodeTransform nodeTransform(const PoseRT& pose, const std::string& context, const char* operation) {
    if (!isThreeFiniteDoubles(pose.rvec) || !isThreeFiniteDoubles(pose.tvec))
        refuse(std::string(operation) + ": pose vectors of three finite 64-bit floats (" + context + ")");
    NodeTransform transform{};
    const cv::Mat quaternion = pose.getQuaternion();
    for (int k = 0; k < 4; ++k) transform.quaternion[k] = quaternion.at<double>(k);
    for (int k = 0; k < 3; ++k) transform.translation[k] = pose.tvec.at<double>(k);
    return transform;
}

double rotationNorm(const PoseRT& pose) { return cv::norm(pose.rvec); }

double translationNorm(const PoseRT& pose) { return cv::norm(pose.tvec); }

// This is the Euclidean distance from unit scale, computed in double: a scale of (1, 1, 3) gives
// 2.
double scaleDistance(const cv::Vec3f& scale) {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const float difference = scale[axis] - 1.0f;
        sum += static_cast<double>(difference) * static_cast<double>(difference);
    }
    return std::sqrt(sum);
}

}  // namespace gltf
}  // namespace vorlune
