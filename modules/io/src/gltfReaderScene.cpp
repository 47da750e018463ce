/*
 * Turns a parsed glTF document's nodes, skins and animations into an extraction's nodes, inverse
 * bind poses, animation tracks and bone frames. readNodes builds each node's pose from its matrix,
 * which decomposeMatrix splits into translation, rotation and scale, and then lets explicit
 * translation, rotation and scale fields override it. It also marks the joints of each skin that a
 * mesh uses. readAnimations and readAnimationFrames group channels by node and sample them onto
 * one key-time list per node, and the output memory is charged to an OutputBudget before it is
 * allocated. The public Read methods catch every exception and pass it to rethrowNamingDocument.
 */
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "gltfAccessorReading.hpp"
#include "gltfAnimationSampling.hpp"
#include "gltfExtraction.hpp"
#include "gltfReaderFault.hpp"
#include "ondrel/io/gltfReader.hpp"

// Nodes, inverse bind poses, animations and bone frames.

namespace vorlune {

using gltfaccessor::Use;
namespace property = GltfAnimatedProperty;

namespace gltfscene {

// Reads `m` column-major, so column c is m[4c..4c+2] and the translation is m[12..14]. Each
// column's length becomes that axis's scale, and the normalised columns form the rotation block.
// For example, a first column of (2, 0, 0) gives scale[0] = 2 and a rotation column of (1, 0, 0).
void decomposeMatrix(const std::vector<float>& m, float translation[3], float rotation[4], float scale[3]) {
    double r[3][3];  // r[row][column]
    for (int c = 0; c < 3; ++c) {
        const double length = std::sqrt(double(m[4 * c]) * m[4 * c] + double(m[4 * c + 1]) * m[4 * c + 1] +
                                        double(m[4 * c + 2]) * m[4 * c + 2]);
        // Written as !(length > 0) so that a NaN length is refused along with zero and infinity.
        if (!(length > 0.0) || !std::isfinite(length)) throw GltfReaderError("a node matrix has a zero column");
        scale[c] = static_cast<float>(length);
        for (int row = 0; row < 3; ++row) r[row][c] = m[4 * c + row] / length;
        translation[c] = m[12 + c];
    }
    const double determinant = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                               r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    // A negative determinant means a reflection. Folding it into a negative x scale keeps `r` a
    // proper rotation, so the quaternion formulas below still apply. For example, diag(-1, 1, 1)
    // gives scale (-1, 1, 1) and the identity rotation.
    if (determinant < 0) {
        scale[0] = -scale[0];
        for (int row = 0; row < 3; ++row) r[row][0] = -r[row][0];
    }
    // The same tolerance as the rigid pose's own test of a rotation block.
    double error = 0;
    // Sums the squared distance of rᵀr from the identity. Shear leaves the columns non-orthogonal
    // and pushes this sum up.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
            error += (dot - (i == j)) * (dot - (i == j));
        }
    // The negated comparison also refuses a NaN error.
    if (!(std::sqrt(error) < 1e-3)) throw GltfReaderError("a node matrix is not translation, rotation and scale");
    // Rotation matrix to quaternion through its largest diagonal term, for accuracy.
    double q[4];  // x, y, z, w
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // The branch is picked by whichever of w, x, y or z has the largest magnitude, so `s` is never
    // near zero. For the identity, trace = 3, s = 4 and q = (0, 0, 0, 1).
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q[3] = 0.25 * s;
        q[0] = (r[2][1] - r[1][2]) / s;
        q[1] = (r[0][2] - r[2][0]) / s;
        q[2] = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q[3] = (r[2][1] - r[1][2]) / s;
        q[0] = 0.25 * s;
        q[1] = (r[0][1] + r[1][0]) / s;
        q[2] = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q[3] = (r[0][2] - r[2][0]) / s;
        q[0] = (r[0][1] + r[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q[3] = (r[1][0] - r[0][1]) / s;
        q[0] = (r[0][2] + r[2][0]) / s;
        q[1] = (r[1][2] + r[2][1]) / s;
        q[2] = 0.25 * s;
    }
    // Normalising absorbs rounding left over from the tolerance above. The output order is x, y,
    // z, w.
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) rotation[i] = static_cast<float>(q[i] / norm);
}

// Returns an empty vector when the skin gives no accessor, and 16 floats per joint otherwise.
// Extra matrices are allowed. For 3 joints, 47 floats give 47 / 16 = 2, which is fewer than 3, so
// the skin is refused.
std::vector<float> inverseBindMatrices(const GltfReader& reader, int skinIndex) {
    const GltfSkin& skin = reader.skins.at(static_cast<size_t>(skinIndex));
    if (skin.inverseBindMatrices < 0) return {};
    std::vector<float> matrices = gltfaccessor::readFloats(
        reader, skin.inverseBindMatrices, Use{"inverseBindMatrices", GLTFType::MAT4, {GLTF_FLOAT}, false, false});
    if (matrices.size() / 16 < skin.joints.size())
        throw GltfReaderError("skin " + std::to_string(skinIndex) + " has fewer inverse bind matrices than joints");
    return matrices;
}

}  // namespace gltfscene

namespace {

// A bone copy in a frame: the bone, its map node and its four matrices' headers and pixels.
constexpr size_t kBytesPerPosedBone = sizeof(Bone) + 64 + 4 * 128;

// Weights are left out: they drive morph targets, not a bone's transform.
bool posesBones(const std::string& path) {
    return path == property::translation || path == property::rotation || path == property::scale;
}

// Sets the translation, rotation or scale of `bone` from the values at `values`.
void setBoneProperty(Bone& bone, const std::string& path, const float* values) {
    // Any path other than translation or rotation writes the scale, so callers first check
    // posesBones.
    cv::Mat& target =
        path == property::translation ? bone.translation : (path == property::rotation ? bone.rotation : bone.scale);
    // Stores the values as a column of 3 or 4 rows, matching the path's component count.
    setBoneMatrix(target, static_cast<int>(gltfanimation::componentsOfPath(path)), 1, values);
}

}  // namespace

void GltfReader::readNodes(Extraction& out) const {
    // out.nodes[i] mirrors nodes[i], so node indices in children, skins and channels stay valid.
    out.nodes.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const GltfNode& source = nodes[i];
        Node& node = out.nodes[i];
        node.name = source.name;
        node.children = source.children;
        node.mesh = source.mesh;
        node.skin = source.skin;
        node.scale = cv::Vec3f(1, 1, 1);
        // The matrix is decomposed first, so that any explicit scale, rotation or translation
        // field set below replaces its part.
        if (!source.matrix.empty()) {
            float t[3], r[4], s[3];
            gltfscene::decomposeMatrix(source.matrix, t, r, s);
            node.pose.setQuaternion(r[0], r[1], r[2], r[3]);
            node.pose.setTvec(t[0], t[1], t[2]);
            node.scale = cv::Vec3f(s[0], s[1], s[2]);
        }
        if (!source.scale.empty()) node.scale = cv::Vec3f(source.scale[0], source.scale[1], source.scale[2]);
        if (!source.rotation.empty())
            node.pose.setQuaternion(source.rotation[0], source.rotation[1], source.rotation[2], source.rotation[3]);
        if (!source.translation.empty())
            node.pose.setTvec(source.translation[0], source.translation[1], source.translation[2]);
    }
    // Each skin is handled once, however many meshes share it. A skin that no mesh references is
    // never read here.
    std::vector<bool> skinDone(skins.size(), false);
    // Records which skin first claimed a node. This tells a joint repeated inside one skin apart
    // from a joint shared with an earlier skin.
    std::vector<int> jointOfSkin(nodes.size(), -1);  // the skin that made a node a joint
    for (const GltfMesh& mesh : meshes) {
        if (mesh.skin < 0 || skinDone[static_cast<size_t>(mesh.skin)]) continue;
        skinDone[static_cast<size_t>(mesh.skin)] = true;
        const GltfSkin& skin = skins[static_cast<size_t>(mesh.skin)];
        const std::vector<float> matrices = gltfscene::inverseBindMatrices(*this, mesh.skin);
        size_t repeatedHere = 0, listedBefore = 0;
        int firstRepeated = -1, firstListedBefore = -1;
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            const size_t nodeIndex = static_cast<size_t>(skin.joints[j]);
            Node& joint = out.nodes[nodeIndex];
            // A node that is already a joint keeps its first inverse bind pose. Only counts and
            // the first offending node are kept, for the single warning below.
            if (joint.isJoint) {
                if (jointOfSkin[nodeIndex] == mesh.skin) {
                    if (repeatedHere++ == 0) firstRepeated = skin.joints[j];
                } else if (listedBefore++ == 0) {
                    firstListedBefore = skin.joints[j];
                }
                continue;
            }
            joint.isJoint = true;
            jointOfSkin[nodeIndex] = mesh.skin;
            // Without an inverse bind accessor the joint is still marked, but its inverse bind
            // pose is left as it was.
            if (matrices.empty()) continue;
            // Column-major storage: the transpose of the row-by-row layout.
            const cv::Mat matrix = cv::Mat(4, 4, CV_32F, const_cast<float*>(matrices.data() + 16 * j)).t();
            try {
                // OpenCV's exception for a non-rigid matrix becomes a reader error naming the
                // joint.
                joint.inverseBindPose.setProjectiveMatrix(matrix);
            } catch (const cv::Exception&) {
                throw GltfReaderError("the inverse bind matrix of joint " + std::to_string(skin.joints[j]) +
                                      " is not a rigid transform");
            }
        }
        // The skeleton step has told the host already.
        if (!out.wantSkeleton)
            warnRepeatedJoints(mesh.skin, repeatedHere, firstRepeated, listedBefore, firstListedBefore);
    }
}

void GltfReader::readAnimations(Extraction& out) const {
    out.animations.resize(animations.size());
    for (size_t a = 0; a < animations.size(); ++a) {
        Animation& animation = out.animations[a];
        animation.name = animations[a].name;
        // Charged before the resize, so an oversized node count is refused before any tracks are
        // allocated.
        out.budget.spend(nodes.size(), sizeof(NodeAnimation));
        animation.nodesAnimation.resize(nodes.size());
        // Caches the key times of each input accessor, so channels sharing an input read it once.
        gltfanimation::KeyTimesCache timesOfInput(*this, out.budget);
        // Keyed by the whole time vector. If nodes 2 and 5 both have times {0, 0.5, 1}, they get
        // the same timeframeId.
        std::map<std::vector<float>, int> listOfTimes;  // nodes with the same key times share one list
        for (const gltfanimation::NodeChannels& node :
             gltfanimation::channelsByNode(animations[a], timesOfInput, out.budget)) {
            NodeAnimation& track = animation.nodesAnimation[static_cast<size_t>(node.node)];
            // The candidate index is the current size, which is exactly where push_back puts a new
            // list. An existing key returns its earlier index instead.
            const auto list = listOfTimes.emplace(node.times, static_cast<int>(animation.timeframes.size()));
            if (list.second) {
                // Two floats per time, because the list is kept both as the map key and in
                // timeframes.
                out.budget.spend(node.times.size(), 2 * sizeof(float));
                animation.timeframes.push_back(node.times);
            }
            track.timeframeId = list.first->second;
            const size_t keys = node.times.size();
            for (const size_t c : node.channels) {
                const GltfAnimationTarget& channel = animations[a].targets[c];
                if (channel.path != property::weights && !posesBones(channel.path)) {
                    LOG(ERROR) << "Unknown animation type: " << channel.path;
                    continue;
                }
                size_t group = gltfanimation::componentsOfPath(channel.path);
                if (channel.path == property::weights) {
                    const GltfNode& target = nodes[static_cast<size_t>(channel.node)];
                    // A weights channel carries one value per morph target of the node's mesh. A
                    // mesh with 3 targets gives a group of 3.
                    group = target.mesh >= 0 ? meshes[static_cast<size_t>(target.mesh)].targets.size() : 0;
                    if (group == 0)
                        throw GltfReaderError("node " + std::to_string(channel.node) +
                                              " has animated weights but no morph targets");
                }
                // Translations and scales are checked but not kept: the animation holds rotations
                // and weights.
                const gltfanimation::ChannelKeys channelKeys =
                    gltfanimation::readChannel(*this, channel, timesOfInput.of(channel.input), group);
                if (channel.path != property::weights && channel.path != property::rotation) continue;
                out.budget.spend(keys, group * sizeof(float) + sizeof(std::vector<float>) + 16);
                std::vector<float> values(keys * group);
                // Resamples the channel onto the node's shared key list, so every track of the
                // node lines up with its timeframe.
                gltfanimation::sample(channelKeys, node.times, values.data());
                if (channel.path == property::rotation) {
                    // The quaternions stay flat, with 4 floats per key.
                    track.quaternions.swap(values);
                    continue;
                }
                // Splits the flat weights into one vector per key. With 2 keys and group 3,
                // values[0..2] go to key 0 and values[3..5] to key 1.
                track.blendshapesCoeffs.assign(keys, std::vector<float>());
                for (size_t k = 0; k < keys; ++k)
                    track.blendshapesCoeffs[k].assign(values.begin() + k * group, values.begin() + (k + 1) * group);
            }
        }
    }
}

// Produces one GltfBoneFrames per animation, in order, posed from the extraction's rest bones.
void GltfReader::readBoneFrames(Extraction& out) const {
    for (size_t a = 0; a < animations.size(); ++a) {
        GltfBoneFrames frames;
        readAnimationFrames(static_cast<int>(a), out.bones.bones, frames, out.budget);
        out.boneFrames.push_back(std::move(frames));
    }
}

void GltfReader::readAnimationFrames(int animationIndex, const std::map<int, Bone>& rest, GltfBoneFrames& frames,
                                     OutputBudget& budget) const {
    // Range-checked here because ReadAnimation passes the host's index straight through.
    if (animationIndex < 0 || static_cast<size_t>(animationIndex) >= animations.size())
        throw GltfReaderError("animation " + std::to_string(animationIndex) + " out of range");
    const GltfAnimation& animation = animations[static_cast<size_t>(animationIndex)];
    gltfanimation::KeyTimesCache timesOfInput(*this, budget);
    for (const gltfanimation::NodeChannels& node : gltfanimation::channelsByNode(animation, timesOfInput, budget)) {
        const auto restBone = rest.find(node.node);
        // Nodes with no rest bone are not in the skeleton, so their channels are neither read nor
        // checked.
        if (restBone == rest.end()) continue;
        // Each driven property sampled at every time of the node's key list.
        std::vector<std::pair<const std::string*, std::vector<float>>> driven;
        for (const size_t c : node.channels) {
            const GltfAnimationTarget& channel = animation.targets[c];
            // Steps and cubic splines are sampled as such; the line still marks every key list that
            // is not linear, which is what hosts have been told to expect.
            if (channel.interpolation != GltfNodeNames::LINEAR)
                LOG(WARNING) << "Unexpected interpolation type: " << channel.interpolation;
            // The channel is read against its own input times and only then resampled onto the
            // node's merged list.
            const std::vector<float>& times = timesOfInput.of(channel.input);
            if (!posesBones(channel.path)) {
                for (size_t k = 0; k < times.size(); ++k) LOG(WARNING) << "Unknown animated property: " << channel.path;
                continue;
            }
            const size_t group = gltfanimation::componentsOfPath(channel.path);
            const gltfanimation::ChannelKeys keys = gltfanimation::readChannel(*this, channel, times, group);
            budget.spend(node.times.size(), group * sizeof(float));
            std::vector<float> values(node.times.size() * group);
            gltfanimation::sample(keys, node.times, values.data());
            // Points at the path string in this reader's animation, which outlives `driven`.
            driven.emplace_back(&channel.path, std::move(values));
        }
        for (size_t k = 0; k < node.times.size(); ++k) {
            // frames[time] creates the frame if it is missing. Frames already present, from other
            // nodes or earlier calls, are merged into.
            std::map<int, Bone>& bones = frames[node.times[k]];
            auto bone = bones.find(node.node);
            if (bone == bones.end()) {
                // A bone's first appearance at a time is copied from its rest bone, so properties
                // no channel drives keep their rest values.
                budget.spend(1, kBytesPerPosedBone);
                bone = bones.emplace(node.node, restBone->second).first;
            }
            for (const auto& [path, values] : driven)
                setBoneProperty(bone->second, *path, values.data() + k * gltfanimation::componentsOfPath(*path));
        }
    }
}

// Works on a copy and swaps only after success, so a thrown error leaves the caller's frames
// untouched. The budget is sized from inputBytes().
void GltfReader::ReadAnimation(int animation, const std::map<int, Bone>& bones, GltfBoneFrames& frames) const {
    try {
        OutputBudget budget(inputBytes());
        GltfBoneFrames result = frames;
        readAnimationFrames(animation, bones, result, budget);
        frames.swap(result);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

// `frame` indexes the input accessor's key times directly. The value at that key is written
// without interpolation; for a rotation, frame 2 reads values[8..11].
void GltfReader::ReadAnimatedPropertyForBone(int frame, Bone* bone, const GltfAnimationTarget& animationTarget) const {
    try {
        if (bone == nullptr) throw GltfReaderError("no bone to pose");
        const std::vector<float> times = gltfanimation::keyTimes(*this, animationTarget.input);
        if (frame < 0 || static_cast<size_t>(frame) >= times.size())
            throw GltfReaderError("key " + std::to_string(frame) + " out of range of " +
                                  std::to_string(times.size()) + " key times");
        // An unknown path is only logged, and the bone is left unchanged.
        if (!posesBones(animationTarget.path)) {
            LOG(WARNING) << "Unknown animated property: " << animationTarget.path;
            return;
        }
        const size_t group = gltfanimation::componentsOfPath(animationTarget.path);
        const gltfanimation::ChannelKeys keys = gltfanimation::readChannel(*this, animationTarget, times, group);
        setBoneProperty(*bone, animationTarget.path, keys.values.data() + static_cast<size_t>(frame) * group);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

}  // namespace vorlune
