#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "gltfAccessorReading.hpp"
#include "gltfExtraction.hpp"
#include "ondrel/io/gltfReader.hpp"

// Nodes, inverse bind poses, animations and bone frames.

namespace vorlune {

using gltfaccessor::Use;
namespace property = GltfAnimatedProperty;

namespace gltfscene {

void decomposeMatrix(const std::vector<float>& m, float translation[3], float rotation[4], float scale[3]) {
    double r[3][3];  // r[row][column]
    for (int c = 0; c < 3; ++c) {
        const double length = std::sqrt(double(m[4 * c]) * m[4 * c] + double(m[4 * c + 1]) * m[4 * c + 1] +
                                        double(m[4 * c + 2]) * m[4 * c + 2]);
        if (!(length > 0.0) || !std::isfinite(length)) throw GltfReaderError("a node matrix has a zero column");
        scale[c] = static_cast<float>(length);
        for (int row = 0; row < 3; ++row) r[row][c] = m[4 * c + row] / length;
        translation[c] = m[12 + c];
    }
    const double determinant = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                               r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (determinant < 0) {
        scale[0] = -scale[0];
        for (int row = 0; row < 3; ++row) r[row][0] = -r[row][0];
    }
    // The same tolerance as the rigid pose's own test of a rotation block.
    double error = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
            error += (dot - (i == j)) * (dot - (i == j));
        }
    if (!(std::sqrt(error) < 1e-3)) throw GltfReaderError("a node matrix is not translation, rotation and scale");
    // Rotation matrix to quaternion through its largest diagonal term, for accuracy.
    double q[4];  // x, y, z, w
    const double trace = r[0][0] + r[1][1] + r[2][2];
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
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) rotation[i] = static_cast<float>(q[i] / norm);
}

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

// Key times of a channel: finite floats (they become map keys).
std::vector<float> keyTimes(const GltfReader& reader, int accessor) {
    std::vector<float> times =
        gltfaccessor::readFloats(reader, accessor, Use{"animation input", GLTFType::SCALAR, {GLTF_FLOAT}, false, false});
    if (!std::all_of(times.begin(), times.end(), [](float t) { return std::isfinite(t); }))
        throw GltfReaderError("animation input accessor " + std::to_string(accessor) + " holds a non-finite time");
    return times;
}

// The output values of a channel for `keys` key times, `group` floats per key: a cubic spline's
// (in-tangent, value, out-tangent) triples reduced to their values.
std::vector<float> channelValues(const GltfReader& reader, const GltfAnimationTarget& channel, size_t keys,
                                 size_t group) {
    const bool rotationOrWeights = channel.path == property::rotation || channel.path == property::weights;
    const std::string& type = channel.path == property::rotation
                                  ? GLTFType::VEC4
                                  : (channel.path == property::weights ? GLTFType::SCALAR : GLTFType::VEC3);
    const bool cubic = channel.interpolation == "CUBICSPLINE";
    const size_t perKey = group * (cubic ? 3 : 1);
    // Each Use is built inside its call: its list of component types lives only that long.
    std::vector<float> values =
        rotationOrWeights
            ? gltfaccessor::readFloats(reader, channel.output,
                                       Use{"animation output", type,
                                           {GLTF_FLOAT, GLTF_BYTE, GLTF_UNSIGNED_BYTE, GLTF_SHORT, GLTF_UNSIGNED_SHORT},
                                           true, false})
            : gltfaccessor::readFloats(reader, channel.output, Use{"animation output", type, {GLTF_FLOAT}, false, false});
    if (values.size() != keys * perKey)
        throw GltfReaderError("animation output accessor " + std::to_string(channel.output) + " has " +
                              std::to_string(values.size()) + " values where " + std::to_string(keys * perKey) +
                              " are needed");
    if (!cubic) return values;
    std::vector<float> middle(keys * group);
    for (size_t k = 0; k < keys; ++k)
        std::copy_n(values.begin() + k * perKey + group, group, middle.begin() + k * group);
    return middle;
}

// A bone copy in a frame: the bone, its map node and its four matrices' headers and pixels.
constexpr size_t kBytesPerPosedBone = sizeof(Bone) + 64 + 4 * 128;

size_t componentsOfPath(const std::string& path) {
    return path == property::rotation ? 4 : (path == property::weights ? 1 : 3);
}

}  // namespace

void GltfReader::readNodes(Extraction& out) const {
    out.nodes.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const GltfNode& source = nodes[i];
        Node& node = out.nodes[i];
        node.name = source.name;
        node.children = source.children;
        node.mesh = source.mesh;
        node.skin = source.skin;
        node.scale = cv::Vec3f(1, 1, 1);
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
    std::vector<bool> skinDone(skins.size(), false);
    for (const GltfMesh& mesh : meshes) {
        if (mesh.skin < 0 || skinDone[static_cast<size_t>(mesh.skin)]) continue;
        skinDone[static_cast<size_t>(mesh.skin)] = true;
        const GltfSkin& skin = skins[static_cast<size_t>(mesh.skin)];
        const std::vector<float> matrices = gltfscene::inverseBindMatrices(*this, mesh.skin);
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            Node& joint = out.nodes[static_cast<size_t>(skin.joints[j])];
            if (joint.isJoint) {
                LOG(WARNING) << "Node " << skin.joints[j]
                             << " is a joint of several skins; it keeps its first inverse bind matrix";
                continue;
            }
            joint.isJoint = true;
            if (matrices.empty()) continue;
            // Column-major storage: the transpose of the row-by-row layout.
            const cv::Mat matrix = cv::Mat(4, 4, CV_32F, const_cast<float*>(matrices.data() + 16 * j)).t();
            try {
                joint.inverseBindPose.setProjectiveMatrix(matrix);
            } catch (const cv::Exception&) {
                throw GltfReaderError("the inverse bind matrix of joint " + std::to_string(skin.joints[j]) +
                                      " is not a rigid transform");
            }
        }
    }
}

void GltfReader::readAnimations(Extraction& out) const {
    out.animations.resize(animations.size());
    for (size_t a = 0; a < animations.size(); ++a) {
        Animation& animation = out.animations[a];
        animation.name = animations[a].name;
        out.spend(nodes.size() * sizeof(NodeAnimation));
        animation.nodesAnimation.resize(nodes.size());
        std::map<int, int> timeframeOfInput;
        for (const GltfAnimationTarget& channel : animations[a].targets) {
            if (channel.node < 0) continue;
            NodeAnimation& track = animation.nodesAnimation[static_cast<size_t>(channel.node)];
            auto known = timeframeOfInput.find(channel.input);
            if (known == timeframeOfInput.end()) {
                std::vector<float> times = keyTimes(*this, channel.input);
                if (times.empty()) continue;
                out.spend(times.size() * sizeof(float));
                known = timeframeOfInput.emplace(channel.input, static_cast<int>(animation.timeframes.size())).first;
                animation.timeframes.push_back(std::move(times));
            }
            track.timeframeId = known->second;
            const size_t keys = animation.timeframes[static_cast<size_t>(known->second)].size();
            const bool knownPath = channel.path == property::weights || channel.path == property::rotation ||
                                   channel.path == property::translation || channel.path == property::scale;
            if (!knownPath) {
                LOG(ERROR) << "Unknown animation type: " << channel.path;
                continue;
            }
            size_t group = componentsOfPath(channel.path);
            if (channel.path == property::weights) {
                const GltfNode& node = nodes[static_cast<size_t>(channel.node)];
                group = node.mesh >= 0 ? meshes[static_cast<size_t>(node.mesh)].targets.size() : 0;
                if (group == 0)
                    throw GltfReaderError("node " + std::to_string(channel.node) +
                                          " has animated weights but no morph targets");
            }
            std::vector<float> values = channelValues(*this, channel, keys, group);
            out.spend(values.size() * sizeof(float) + keys * sizeof(std::vector<float>));
            if (channel.path == property::weights) {
                track.blendshapesCoeffs.assign(keys, std::vector<float>());
                for (size_t k = 0; k < keys; ++k)
                    track.blendshapesCoeffs[k].assign(values.begin() + k * group, values.begin() + (k + 1) * group);
            } else if (channel.path == property::rotation) {
                track.quaternions.swap(values);
            }
        }
        // Every stored track must match the key times its node ends with.
        for (size_t n = 0; n < animation.nodesAnimation.size(); ++n) {
            const NodeAnimation& track = animation.nodesAnimation[n];
            if (track.quaternions.empty() && track.blendshapesCoeffs.empty()) continue;
            const size_t keys = animation.timeframes[static_cast<size_t>(track.timeframeId)].size();
            if ((!track.quaternions.empty() && track.quaternions.size() != 4 * keys) ||
                (!track.blendshapesCoeffs.empty() && track.blendshapesCoeffs.size() != keys))
                throw GltfReaderError("animation " + std::to_string(a) + " gives node " + std::to_string(n) +
                                      " channels of different key counts");
        }
    }
}

void GltfReader::readBoneFrames(Extraction& out) const {
    const std::map<int, Bone>& rest = out.bones.bones;
    for (const GltfAnimation& animation : animations) {
        GltfBoneFrames frames;
        for (const GltfAnimationTarget& channel : animation.targets) {
            const auto restBone = rest.find(channel.node);
            if (restBone == rest.end()) continue;
            if (channel.interpolation != GltfNodeNames::LINEAR)
                LOG(WARNING) << "Unexpected interpolation type: " << channel.interpolation;
            const std::vector<float> times = keyTimes(*this, channel.input);
            if (times.empty()) continue;
            const bool posed = channel.path == property::translation || channel.path == property::rotation ||
                               channel.path == property::scale;
            const size_t group = componentsOfPath(channel.path);
            const std::vector<float> values = posed ? channelValues(*this, channel, times.size(), group)
                                                    : std::vector<float>();
            for (size_t k = 0; k < times.size(); ++k) {
                std::map<int, Bone>& bones = frames[times[k]];
                auto bone = bones.find(channel.node);
                if (bone == bones.end()) {
                    out.spend(kBytesPerPosedBone);
                    bone = bones.emplace(channel.node, restBone->second).first;
                }
                if (!posed) {
                    LOG(WARNING) << "Unknown animated property: " << channel.path;
                    continue;
                }
                cv::Mat& target = channel.path == property::translation
                                      ? bone->second.translation
                                      : (channel.path == property::rotation ? bone->second.rotation : bone->second.scale);
                std::copy_n(values.begin() + k * group, group, target.ptr<float>());
            }
        }
        out.boneFrames.push_back(std::move(frames));
    }
}

}  // namespace vorlune
