/*
 * Constructors and copies for Bone and Node. Copying a Bone clones its four matrices, so a copy
 * never shares matrix data with its source; Node is copied member by member, with no clone calls.
 */
#include "ondrel/io/skeletonTypes.hpp"

namespace vorlune {

// Starts as the identity transform: identity inverse bind matrix, zero translation, rotation
// (0,0,0,1) and unit scale.
Bone::Bone()
    : inverseBindMatrix(cv::Mat::eye(4, 4, CV_32F)),
      translation(cv::Mat::zeros(3, 1, CV_32F)),
      rotation((cv::Mat_<float>(4, 1) << 0.0f, 0.0f, 0.0f, 1.0f)),
      scale(cv::Mat::ones(3, 1, CV_32F)) {}

Bone::Bone(const Bone& other)
    : name(other.name),
      parent(other.parent),
      children(other.children),
      inverseBindMatrix(other.inverseBindMatrix.clone()),
      translation(other.translation.clone()),
      rotation(other.rotation.clone()),
      scale(other.scale.clone()) {}

Bone& Bone::operator=(const Bone& other) {
    if (this != &other) {
        // A deep copy is made first; its fresh matrices are then shared only by this bone.
        Bone copy(other);
        name = std::move(copy.name);
        parent = copy.parent;
        children = std::move(copy.children);
        inverseBindMatrix = copy.inverseBindMatrix;
        translation = copy.translation;
        rotation = copy.rotation;
        scale = copy.scale;
    }
    return *this;
}

Bone::~Bone() = default;

Node::Node(const Node& other)
    : name(other.name),
      children(other.children),
      pose(other.pose),
      scale(other.scale),
      isJoint(other.isJoint),
      inverseBindPose(other.inverseBindPose),
      mesh(other.mesh),
      skin(other.skin) {}

}  // namespace vorlune
