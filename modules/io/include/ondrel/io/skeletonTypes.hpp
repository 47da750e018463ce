#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

// Skeletons, scene nodes and animations as the glTF reader and writer and the SMD files exchange
// them. Plain data: nothing here checks an invariant; the code that fills or reads them does.

namespace vorlune {

// One bone. Every matrix is CV_32F and owns its pixels: copies are deep, so a copied bone never
// shares data with its source.
class VELMORA_EXPORT Bone {
public:
    // Identity transform: translation 0, rotation (0, 0, 0, 1), scale 1, inverse bind matrix I.
    Bone();
    Bone(const Bone& other);
    // Self-assignment keeps the bone; otherwise copies as the copy constructor does.
    Bone& operator=(const Bone& other);
    ~Bone();

    std::string name;
    int parent = -1;              // id of the parent bone, -1 without one
    std::vector<int> children;    // ids of the child bones, each at most once
    cv::Mat inverseBindMatrix;    // 4x4; glTF data holds the transpose of its column-major matrix
    cv::Mat translation;          // 3x1
    cv::Mat rotation;             // 4x1 quaternion x, y, z, w
    cv::Mat scale;                // 3x1
};

// One influence on a vertex: for glTF data `bone` is a position in BonesData::joints.
struct BoneLink {
    int bone = 0;
    float weight = 0.0f;
};

// The skeleton of one mesh.
struct BonesData {
    int root = -1;                                // id of the root bone, -1 without one
    std::map<int, Bone> bones;                    // by id (glTF: the node index)
    std::vector<std::vector<BoneLink>> links;     // per vertex; glTF data has four per vertex
    std::vector<int> joints;                      // skin joint list: bone id of each link index
};

// One scene node; nodes are identified by their position in the vector that holds them.
struct VELMORA_EXPORT Node {
    Node() = default;
    Node(const Node& other);
    Node& operator=(const Node& other) = default;

    std::string name;
    std::vector<int> children;    // positions of the child nodes
    PoseRT pose;                  // local rotation and translation
    cv::Vec3f scale;              // (0, 0, 0) until a producer sets it
    bool isJoint = false;
    PoseRT inverseBindPose;
    int mesh = 0;                 // -1: no mesh
    int skin = 0;                 // -1: no skin
};

// The tracks of one node in one animation. Every non-empty per-key list has one entry per key
// time of timeframes[timeframeId] (quaternions four floats each).
struct NodeAnimation {
    int timeframeId = 0;
    std::vector<PoseRT> poses;
    std::vector<cv::Vec3f> scales;
    std::vector<float> quaternions;                       // x, y, z, w per key; preferred over poses
    std::vector<std::vector<float>> blendshapesCoeffs;    // per key, one weight per morph target
};

// One named animation: key-time lists (shared between nodes) and one entry per scene node.
struct Animation {
    std::string name;
    std::vector<std::vector<float>> timeframes;
    std::vector<NodeAnimation> nodesAnimation;
};

}  // namespace vorlune
