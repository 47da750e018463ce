// The skin of the glTF writer: joints, their inverse bind matrices, the node hierarchy and the
// per-vertex joint weights.

#include <cmath>
#include <cstring>

#include "gltfWriterInternal.hpp"
#include "gltfWriterPoses.hpp"
#include "ondrel/io/gltfWriter.hpp"

namespace vorlune {

namespace {

// Prefixes every skeleton refusal with the operation name and appends where it failed, so all
// AddSkeleton errors share one form.
[[noreturn]] void refuseSkeleton(const std::string& condition, const std::string& context) {
    gltf::refuse("AddSkeleton: " + condition + " (" + context + ")");
}

// Parent of every node, -1 for a root; refuses a child list that leaves the forest shape.
std::vector<int> parentsOfForest(const std::vector<Node>& nodes) {
    const int count = static_cast<int>(nodes.size());
    std::vector<int> parent(nodes.size(), -1);
    for (int n = 0; n < count; ++n)
        for (int child : nodes[n].children) {
            const std::string context = "node " + std::to_string(n) + ", child " + std::to_string(child);
            if (child < 0 || child >= count) refuseSkeleton("child in range", context);
            // A second parent, or a node listing itself as its child, is refused here. Longer
            // cycles pass this check and are caught by the walk below.
            if (parent[child] != -1 || child == n) refuseSkeleton("one parent per node", context);
            parent[child] = n;
        }
    // With at most one parent each, a node is in a loop exactly when walking up never ends at a
    // root; marking finished walks keeps this linear.
    std::vector<char> state(nodes.size(), 0);  // 0 unseen, 1 on the current walk, 2 reaches a root
    for (int n = 0; n < count; ++n) {
        int at = n;
        // Walks up, marking each unseen node as on this walk, and stops at a root or at the first
        // node already seen.
        while (at != -1 && state[at] == 0) {
            state[at] = 1;
            at = parent[at];
        }
        // Stopping on a node marked 1 means the walk met itself. For nodes 0 and 1 listing each
        // other, the walk from 0 marks 0, then 1, returns to 0, and is refused.
        if (at != -1 && state[at] == 1) refuseSkeleton("no loop among the children", "node " + std::to_string(at));
        // Otherwise every node of this walk reaches a root, so later walks stop as soon as they
        // touch one of them.
        for (at = n; at != -1 && state[at] == 1; at = parent[at]) state[at] = 2;
    }
    return parent;
}

// The root of every node's tree. Each walk up stops at the first node whose root is known, so a
// long chain costs its length once, not once per node on it.
std::vector<int> rootsOfForest(const std::vector<int>& parent) {
    std::vector<int> root(parent.size(), -1);
    std::vector<int> walk;
    for (size_t n = 0; n < parent.size(); ++n) {
        int at = static_cast<int>(n);
        // A root has parent -1, so the walk ends there with its root unset, and the root becomes
        // its own top. If 0 is the parent of 1 and 1 is the parent of 2, node 2 walks to 1 and
        // stops there, because root[1] is already 0.
        while (root[at] == -1 && parent[at] != -1) {
            walk.push_back(at);
            at = parent[at];
        }
        const int top = root[at] == -1 ? at : root[at];
        root[at] = top;
        for (int node : walk) root[node] = top;
        walk.clear();
    }
    return root;
}

// Four links per vertex: duplicates merged into their first entry (the later one keeps its joint
// with no weight), weights summing to 1 in float32 in link order within the tolerance glTF
// validators apply (2e-7 per non-zero weight).
void normalisedLinks(const std::vector<BoneLink>& links, size_t jointCount, size_t vertex, uint16_t bones[4],
                     float weights[4]) {
    const std::string context = "vertex " + std::to_string(vertex);
    if (links.size() != 4) refuseSkeleton("bonesData.links[i].size() == 4", context);
    // The sum is taken over the weights as given, before any merge. Merging only moves weight, so
    // dividing by this sum still normalises the merged weights.
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const BoneLink& link = links[k];
        if (link.bone < 0 || static_cast<size_t>(link.bone) >= jointCount) refuseSkeleton("bone below the joint count", context);
        if (!std::isfinite(link.weight) || link.weight < 0.0f) refuseSkeleton("finite weight >= 0", context);
        bones[k] = static_cast<uint16_t>(link.bone);
        weights[k] = link.weight;
        sum += link.weight;
        // A positive duplicate folds into the first earlier entry with the same bone, leaving its
        // own slot at weight 0. A zero-weight duplicate stays as it is.
        for (int earlier = 0; earlier < k; ++earlier)
            if (bones[earlier] == bones[k] && weights[k] > 0.0f) {
                weights[earlier] += weights[k];
                weights[k] = 0.0f;
                break;
            }
    }
    // All-zero weights are refused here, since they cannot be normalised.
    if (!(sum > 0.0) || !std::isfinite(sum)) refuseSkeleton("positive weight sum", context);
    int largest = 0;
    int nonZero = 0;
    for (int k = 0; k < 4; ++k) {
        // Divides in double and rounds once to float. largest tracks the first of the biggest
        // normalised weights, and nonZero sets the tolerance.
        weights[k] = static_cast<float>(weights[k] / sum);
        if (weights[k] > weights[largest]) largest = k;
        nonZero += weights[k] != 0.0f;
    }
    // Rounding each quotient can leave the float32 sum a few units off 1: move the rest into the
    // largest weight until the sum holds.
    for (int pass = 0; pass < 4; ++pass) {
        const float total = ((weights[0] + weights[1]) + weights[2]) + weights[3];
        // The total is summed left to right in float32. The allowed error grows by 2e-7 for each
        // non-zero weight, and at most four corrections are tried.
        if (std::fabs(total - 1.0f) <= 2e-7f * static_cast<float>(nonZero)) break;
        weights[largest] += 1.0f - total;
    }
}

}  // namespace

// Validates everything first: the forest shape, node fields, joints and per-vertex links. Only
// then does it append buffer data, views, accessors and the skin, replace the node list, and set
// the first scene's roots.
void GltfWriter::AddSkeleton(int modelId, const std::vector<Node>& nodes, const BonesData& bonesData) {
    const VertexLayout vertices = meshVertices(modelId, "AddSkeleton");
    // The new skin goes at the end of skins, so its index is the current count, or 0 when none
    // exist yet; nodes must name that index.
    const int skinId = gltf::hasElement(root, GltfNodeNames::skins, 0) ? static_cast<int>(root[GltfNodeNames::skins].size()) : 0;
    if (nodes.empty()) refuseSkeleton("a node shows the mesh", "no nodes given");
    const std::vector<int> parent = parentsOfForest(nodes);
    const std::vector<int> rootOf = rootsOfForest(parent);

    bool meshShown = false;
    Json::Value nodeArray(Json::arrayValue);
    for (size_t n = 0; n < nodes.size(); ++n) {
        const Node& node = nodes[n];
        const std::string context = "node " + std::to_string(n);
        Json::Value entry(Json::objectValue);
        if (!node.name.empty()) entry[GltfNodeNames::name] = node.name;
        if (node.mesh >= 0) {
            // Every node that shows a mesh must show the mesh being skinned, and at least one node
            // must show it.
            if (node.mesh != modelId) refuseSkeleton("node.mesh == modelId", context);
            entry[GltfNodeNames::mesh] = node.mesh;
            meshShown = true;
        }
        if (node.skin >= 0) {
            if (node.skin != skinId) refuseSkeleton("node.skin == skinId", context);
            // A node that names the skin must also show the mesh.
            if (node.mesh < 0) refuseSkeleton("a skinned node shows the mesh", context);
            entry[GltfNodeNames::skin] = node.skin;
        }
        for (int child : node.children) entry[GltfNodeNames::children].append(child);
        // This also validates the pose vectors before the norms below read them.
        gltf::NodeTransform transform = gltf::nodeTransform(node.pose, context, "AddSkeleton");
        if (!std::isfinite(node.scale[0]) || !std::isfinite(node.scale[1]) || !std::isfinite(node.scale[2]))
            refuseSkeleton("finite scale", context);
        // Each component is written only when it lies farther than epsilon from identity. Values
        // are rounded through float, so the JSON holds float32 values.
        if (gltf::rotationNorm(node.pose) > epsilon)
            for (double value : transform.quaternion) entry[GltfNodeNames::rotation].append(static_cast<double>(static_cast<float>(value)));
        if (gltf::translationNorm(node.pose) > epsilon)
            for (double value : transform.translation) entry[GltfNodeNames::translation].append(static_cast<double>(static_cast<float>(value)));
        if (gltf::scaleDistance(node.scale) > epsilon)
            for (int axis = 0; axis < 3; ++axis) entry[GltfNodeNames::scale].append(static_cast<double>(node.scale[axis]));
        nodeArray.append(std::move(entry));
    }
    if (!meshShown) refuseSkeleton("a node shows the mesh", "mesh " + std::to_string(modelId));

    const std::vector<int>& joints = bonesData.joints;
    if (joints.empty()) refuseSkeleton("at least one joint", "no joints given");
    // JOINTS_0 stores joint indices as unsigned 16-bit, so at most 65536 joints (indices 0 to
    // 65535) fit.
    if (joints.size() > 65536) refuseSkeleton("joints fit 16-bit indices", std::to_string(joints.size()) + " joints");
    // listed marks nodes already used as joints, so no node can appear twice.
    std::vector<char> listed(nodes.size(), 0);
    std::vector<float> inverseBind(16 * joints.size());
    for (size_t j = 0; j < joints.size(); ++j) {
        const int x = joints[j];
        const std::string context = "joint " + std::to_string(j) + ", node " + std::to_string(x);
        if (x < 0 || static_cast<size_t>(x) >= nodes.size()) refuseSkeleton("joint names a node", context);
        if (listed[x]) refuseSkeleton("joints distinct", context);
        listed[x] = 1;
        if (!nodes[x].isJoint) refuseSkeleton("nodes[nodeIndex].isJoint", context);
        // Every joint must lie in the same tree as the first joint.
        if (rootOf[x] != rootOf[joints[0]]) refuseSkeleton("joints under one common root", context);
        // Called only to refuse an inverse bind pose with bad vectors; its result is not used.
        gltf::nodeTransform(nodes[x].inverseBindPose, context + ", inverse bind pose", "AddSkeleton");
        const cv::Mat matrix = nodes[x].inverseBindPose.getProjectiveMatrix(CV_32F);
        // The matrix is stored column-major, so element (row, column) lands at 4 * column + row
        // within the joint's 16 floats.
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) inverseBind[16 * j + 4 * column + row] = matrix.at<float>(row, column);
    }

    const size_t given = vertices.givenCount;
    // Links come one list per given vertex; copies take theirs below from their source vertex.
    if (bonesData.links.size() != given)
        refuseSkeleton("one link list per vertex", std::to_string(bonesData.links.size()) + " lists for " +
                                                       std::to_string(given) + " vertices");
    std::vector<uint16_t> bones(4 * given);
    std::vector<float> weights(4 * given);
    for (size_t v = 0; v < given; ++v)
        normalisedLinks(bonesData.links[v], joints.size(), v, &bones[4 * v], &weights[4 * v]);

    // Everything is checked: from here on the writer changes.
    const size_t vertexCount = given + vertices.sourceOfCopy.size();
    const size_t inverseBindBytes = 4 * inverseBind.size();
    // One append holds the inverse bind matrices, then 8 bytes of four 16-bit joints per vertex,
    // then 16 bytes of four float weights per vertex, copies included. The offsets below split it.
    const size_t inverseBindOffset = appendBytes(inverseBindBytes + 8 * vertexCount + 16 * vertexCount);
    const size_t boneOffset = inverseBindOffset + inverseBindBytes;
    const size_t weightOffset = boneOffset + 8 * vertexCount;
    std::memcpy(buffer.data() + inverseBindOffset, inverseBind.data(), inverseBindBytes);
    char* boneOut = buffer.data() + boneOffset;
    char* weightOut = buffer.data() + weightOffset;
    // Pointers are taken after appendBytes, so they address the buffer as grown.
    std::memcpy(boneOut, bones.data(), 8 * given);
    std::memcpy(weightOut, weights.data(), 16 * given);
    // Each copy repeats the joints and weights of its source vertex, placed after the given
    // vertices in sourceOfCopy order.
    for (size_t k = 0; k < vertices.sourceOfCopy.size(); ++k) {
        const size_t source = vertices.sourceOfCopy[k];
        std::memcpy(boneOut + 8 * (given + k), &bones[4 * source], 8);
        std::memcpy(weightOut + 16 * (given + k), &weights[4 * source], 16);
    }
    Json::Value& views = root[GltfNodeNames::bufferViews];
    const int inverseBindView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, static_cast<int>(inverseBindOffset), static_cast<int>(inverseBindBytes),
                                GLTF_NO_TARGET, nullptr));
    const int boneView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, static_cast<int>(boneOffset), static_cast<int>(8 * vertexCount),
                                GLTF_NO_TARGET, nullptr));
    const int weightView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, static_cast<int>(weightOffset), static_cast<int>(16 * vertexCount),
                                GLTF_NO_TARGET, nullptr));
    Json::Value& accessors = root[GltfNodeNames::accessors];
    Json::Value skin(Json::objectValue);
    // The inverse bind accessor holds one MAT4 per joint, in the order of joints, which the skin's
    // joint list repeats.
    skin[GltfNodeNames::inverseBindMatrices] = InsertToJsonArray(
        accessors, CreateAccessor(inverseBindView, 0, GLTF_FLOAT, static_cast<int>(joints.size()), GLTFType::MAT4,
                                  nullptr, nullptr));
    for (int joint : joints) skin[GltfNodeNames::joints].append(joint);
    InsertToJsonArray(root[GltfNodeNames::skins], std::move(skin));

    Json::Value& attributes = gltf::primitiveOf(root, modelId)[GltfNodeNames::attributes];
    attributes[GltfNodeNames::JOINTS_0] = InsertToJsonArray(
        accessors, CreateAccessor(boneView, 0, GLTF_UNSIGNED_SHORT, static_cast<int>(vertexCount), GLTFType::VEC4,
                                  nullptr, nullptr));
    attributes[GltfNodeNames::WEIGHTS_0] = InsertToJsonArray(
        accessors, CreateAccessor(weightView, 0, GLTF_FLOAT, static_cast<int>(vertexCount), GLTFType::VEC4, nullptr,
                                  nullptr));
    // The node list built above replaces any nodes already in the document, and the first scene
    // lists every parentless node as a root.
    root[GltfNodeNames::nodes] = std::move(nodeArray);
    Json::Value roots(Json::arrayValue);
    for (size_t n = 0; n < nodes.size(); ++n)
        if (parent[n] == -1) roots.append(static_cast<int>(n));
    root["scenes"][0][GltfNodeNames::nodes] = std::move(roots);
}

}  // namespace vorlune
