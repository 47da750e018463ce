#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "gltfExtraction.hpp"
#include "gltfReaderFault.hpp"
#include "ondrel/io/gltfReader.hpp"

// Skeletons: the bones of skin joints and their ancestors, walked once per node.

namespace vorlune {

namespace {

// The rest bone of a node: its own translation, rotation and scale, or those of its matrix.
Bone restBone(const GltfNode& source, int index) {
    const auto fixed = [&](const std::vector<float>& values, size_t size, const char* what) {
        if (!values.empty() && values.size() != size)
            throw GltfReaderError("node " + std::to_string(index) + " has a " + what + " of " +
                                  std::to_string(values.size()) + " values");
    };
    fixed(source.matrix, 16, "matrix");
    fixed(source.translation, 3, "translation");
    fixed(source.rotation, 4, "rotation");
    fixed(source.scale, 3, "scale");
    Bone bone;
    float t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    if (!source.matrix.empty()) gltfscene::decomposeMatrix(source.matrix, t, r, s);
    if (!source.translation.empty()) std::copy_n(source.translation.begin(), 3, t);
    if (!source.rotation.empty()) std::copy_n(source.rotation.begin(), 4, r);
    if (!source.scale.empty()) std::copy_n(source.scale.begin(), 3, s);
    std::copy_n(t, 3, bone.translation.ptr<float>());
    std::copy_n(r, 4, bone.rotation.ptr<float>());
    std::copy_n(s, 3, bone.scale.ptr<float>());
    return bone;
}

}  // namespace

void warnRepeatedJoints(int skin, size_t repeatedHere, int firstRepeated, size_t listedBefore, int firstListedBefore) {
    if (repeatedHere > 0)
        LOG(WARNING) << "Skin " << skin << ": " << repeatedHere
                     << " joint entries repeat a joint of the same skin (node " << firstRepeated
                     << " first); a repeated joint keeps its first place and inverse bind matrix";
    if (listedBefore > 0)
        LOG(WARNING) << "Skin " << skin << ": " << listedBefore
                     << " joint entries name a joint of an earlier skin (node " << firstListedBefore
                     << " first); a joint of several skins keeps its first inverse bind matrix";
}

void setBoneMatrix(cv::Mat& field, int rows, int cols, const float* values) {
    if (field.dims != 2 || field.rows != rows || field.cols != cols || field.type() != CV_32F ||
        !field.isContinuous() || field.u == nullptr || field.u->refcount != 1)
        field = cv::Mat(rows, cols, CV_32F);
    std::copy_n(values, rows * cols, field.ptr<float>());
}

// Collects the chain from `nodeIdx` up to the root or to the first node walked before, makes the
// missing bones, and only then changes `bones`: a refused chain leaves them as they were.
int GltfReader::addBoneChain(int nodeIdx, int childIdx, std::map<int, Bone>& bones, BoneWalk& walk) const {
    const size_t n = nodes.size();
    const auto isNode = [n](int index) { return index >= 0 && static_cast<size_t>(index) < n; };
    if (!isNode(nodeIdx)) throw GltfReaderError("node " + std::to_string(nodeIdx) + " out of range");
    if (childIdx != -1 && !isNode(childIdx)) throw GltfReaderError("child node " + std::to_string(childIdx) + " out of range");
    std::vector<int> chain;
    int top = nodeIdx;
    for (int node = nodeIdx;;) {
        if (chain.size() == n) throw GltfReaderError("the parents of node " + std::to_string(nodeIdx) + " form a cycle");
        chain.push_back(node);
        if (walk.walked[static_cast<size_t>(node)]) {
            top = walk.top[static_cast<size_t>(node)];
            break;
        }
        const int parent = nodes[static_cast<size_t>(node)].parent;
        if (parent < -1)
            throw GltfReaderError("node " + std::to_string(node) + " has the parent " + std::to_string(parent));
        if (parent < 0) {
            top = node;
            break;
        }
        if (!isNode(parent))
            throw GltfReaderError("node " + std::to_string(node) + " has the parent " + std::to_string(parent) +
                                  " out of range");
        node = parent;
    }
    std::vector<std::pair<int, Bone>> made;
    for (const int node : chain)
        if (bones.find(node) == bones.end()) made.emplace_back(node, restBone(nodes[static_cast<size_t>(node)], node));

    for (auto& [node, bone] : made) {
        bones.emplace(node, std::move(bone));
        walk.created[static_cast<size_t>(node)] = 1;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const size_t node = static_cast<size_t>(chain[i]);
        const int child = i == 0 ? childIdx : chain[i - 1];
        if (child >= 0) {
            std::vector<int>& children = bones.at(chain[i]).children;
            // A child above the first is walked for the first time, and a bone this walk made
            // lists only children it linked: no search needed there.
            if ((i > 0 && walk.created[node]) || std::find(children.begin(), children.end(), child) == children.end())
                children.push_back(child);
        }
        if (!walk.walked[node]) {
            walk.walked[node] = 1;
            walk.top[node] = top;
        }
    }
    return top;
}

// Brings the skin's joints and all their ancestors in as bones; a joint listed before (by an
// earlier skin) keeps its position and inverse bind matrix. Returns each joint's position in
// `bones.joints`.
std::vector<int> GltfReader::addSkin(int skinIndex, BonesData& bones, BoneWalk& walk) const {
    if (skinIndex < 0 || static_cast<size_t>(skinIndex) >= skins.size())
        throw GltfReaderError("skin " + std::to_string(skinIndex) + " out of range");
    const GltfSkin& skin = skins[static_cast<size_t>(skinIndex)];
    const std::vector<float> matrices = gltfscene::inverseBindMatrices(*this, skinIndex);
    std::vector<int> slots;
    slots.reserve(skin.joints.size());
    // A joint listed before keeps its first place and matrix; one line per cause tells the host,
    // however often the joints repeat.
    const size_t firstOwnSlot = bones.joints.size();
    size_t repeatedHere = 0, listedBefore = 0;
    int firstRepeated = -1, firstListedBefore = -1;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int joint = skin.joints[j];
        bones.root = addBoneChain(joint, -1, bones.bones, walk);
        int& slot = walk.slot[static_cast<size_t>(joint)];
        if (slot >= 0) {
            if (static_cast<size_t>(slot) >= firstOwnSlot) {
                if (repeatedHere++ == 0) firstRepeated = joint;
            } else if (listedBefore++ == 0) {
                firstListedBefore = joint;
            }
            slots.push_back(slot);
            continue;
        }
        slot = static_cast<int>(bones.joints.size());
        slots.push_back(slot);
        bones.joints.push_back(joint);
        if (!matrices.empty()) setBoneMatrix(bones.bones.at(joint).inverseBindMatrix, 4, 4, matrices.data() + 16 * j);
    }
    warnRepeatedJoints(skinIndex, repeatedHere, firstRepeated, listedBefore, firstListedBefore);
    return slots;
}

void GltfReader::ReadBones(const GltfMesh& mesh, BonesData& bonesData) const {
    try {
        checkMeshRecord(mesh, "the mesh");
        if (mesh.skin < 0) return;
        BonesData result = bonesData;
        BoneWalk walk(nodes.size());
        walk.indexJoints(result.joints);
        addSkin(mesh.skin, result, walk);
        bonesData = std::move(result);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

int GltfReader::AddNodeAndParentsToBones(int nodeIdx, int childIdx, std::map<int, Bone>& bones) const {
    try {
        BoneWalk walk(nodes.size());
        return addBoneChain(nodeIdx, childIdx, bones, walk);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

}  // namespace vorlune
