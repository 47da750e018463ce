#pragma once

// Internal: how the glTF writer reads poses, scales and quaternions into node transforms and
// animation channels.

#include <string>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"

namespace vorlune {
namespace gltf {

struct NodeTransform {
    double quaternion[4];  // x, y, z, w
    double translation[3];
};

// The rotation and translation of `pose`; refuses (naming `operation` and `context`) a pose whose
// vectors are not three finite doubles each.
NodeTransform nodeTransform(const PoseRT& pose, const std::string& context, const char* operation);

// How far a pose, scale or quaternion lies from the identity, as the writer's threshold compares.
double rotationNorm(const PoseRT& pose);
double translationNorm(const PoseRT& pose);
double scaleDistance(const cv::Vec3f& scale);

}  // namespace gltf
}  // namespace vorlune
