// Node animations of the glTF writer: rotation, translation, scale and morph-weight channels.

#include <climits>
#include <cmath>
#include <cstring>

#include <glog/logging.h>

#include "gltfWriterInternal.hpp"
#include "gltfWriterPoses.hpp"
#include "ondrel/io/gltfWriter.hpp"

namespace vorlune {

namespace {

// Holds one sampler and channel to write. `count` is the accessor's element count and `values` the
// flat floats behind it.
struct Channel {
    int node;
    int timeframeId;
    const std::string* path;
    const std::string* type;
    size_t count;  // elements of `type`
    std::vector<float> values;
};

[[noreturn]] void refuseAnimation(const std::string& condition, size_t animation, size_t node) {
    gltf::refuse("AddAnimations: " + condition + " (animation " + std::to_string(animation) + ", node " +
                 std::to_string(node) + ")");
}

// Every key list is written, also one no channel uses, as an accessor whose bounds are its first
// and last times: those must be its least and greatest.
void checkKeyTimes(const std::vector<float>& times, size_t animation, size_t list) {
    const auto refuseList = [&](const char* condition) {
        gltf::refuse(std::string("AddAnimations: ") + condition + " (animation " + std::to_string(animation) +
                     ", key list " + std::to_string(list) + ")");
    };
    // Refused because the accessor bounds come from the first and last times.
    if (times.empty()) refuseList("key list not empty");
    for (size_t k = 0; k < times.size(); ++k) {
        if (!std::isfinite(times[k]) || times[k] < 0.0f) refuseList("key times finite and >= 0");
        // The negated comparison refuses equal times and NaN, so {0, 0.5, 0.5} fails.
        if (k > 0 && !(times[k] > times[k - 1])) refuseList("key times strictly increasing");
    }
}

// The channels of one node animation, in the order rotation, translation, scale, weights.
void collectChannels(const Json::Value& root, const Animation& animation, size_t a, size_t i, double epsilon,
                     std::vector<Channel>& channels) {
    const NodeAnimation& track = animation.nodesAnimation[i];
    const int node = static_cast<int>(i);

    bool quaternionExists = false;
    for (size_t k = 0; k < track.quaternions.size() && !quaternionExists; ++k) {
        const double identity = k % 4 == 3 ? 1.0 : 0.0;
        // A quaternion track counts only if some component strays more than epsilon from (0, 0, 0,
        // 1). A NaN counts as a change and is refused when normalised below.
        quaternionExists = !(std::fabs(track.quaternions[k] - identity) <= epsilon);
    }
    bool rotationExists = false, translationExists = false, scaleExists = false;
    for (size_t p = 0; p < track.poses.size(); ++p) {
        // Called for its checks alone; the transform itself is rebuilt when channels are made.
        gltf::nodeTransform(track.poses[p], "pose " + std::to_string(p), "AddAnimations");
        rotationExists = rotationExists || gltf::rotationNorm(track.poses[p]) > epsilon;
        translationExists = translationExists || gltf::translationNorm(track.poses[p]) > epsilon;
    }
    for (const cv::Vec3f& scale : track.scales) {
        if (!std::isfinite(scale[0]) || !std::isfinite(scale[1]) || !std::isfinite(scale[2]))
            refuseAnimation("finite scales", a, i);
        scaleExists = scaleExists || gltf::scaleDistance(scale) > epsilon;
    }
    const bool weightsExist = !track.blendshapesCoeffs.empty();
    // A track equal to the identity writes nothing, and its node and timeframe are not checked.
    if (!quaternionExists && !rotationExists && !translationExists && !scaleExists && !weightsExist) return;

    if (!gltf::hasElement(root, GltfNodeNames::nodes, node)) refuseAnimation("the node exists", a, i);
    if (track.timeframeId < 0 || static_cast<size_t>(track.timeframeId) >= animation.timeframes.size())
        refuseAnimation("timeframeId names a key list", a, i);
    const size_t frames = animation.timeframes[static_cast<size_t>(track.timeframeId)].size();
    auto add = [&](const std::string& path, const std::string& type, size_t count, std::vector<float> values) {
        channels.push_back({node, track.timeframeId, &path, &type, count, std::move(values)});
    };

    if (quaternionExists) {
        // Rotation may come from quaternions or from poses, not both.
        if (rotationExists) refuseAnimation("!(quaternionExists && rotationExists)", a, i);
        if (track.quaternions.size() != 4 * frames)
            refuseAnimation("framesCount * quaternionDim == animation.nodesAnimation[nodeIndex].quaternions.size()", a, i);
        std::vector<float> values(track.quaternions);
        for (size_t k = 0; k < frames; ++k) {
            float* q = &values[4 * k];
            const double norm = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
            if (!std::isfinite(norm) || !(norm > 0.0)) refuseAnimation("finite, non-zero quaternions", a, i);
            // Each key is rescaled to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1).
            for (int c = 0; c < 4; ++c) q[c] = static_cast<float>(q[c] / norm);
        }
        add(GltfAnimatedProperty::rotation, GLTFType::VEC4, frames, std::move(values));
    }
    if (rotationExists || translationExists) {
        if (track.poses.size() != frames)
            refuseAnimation("animation.nodesAnimation[nodeIndex].poses.size() == "
                            "animation.timeframes[animation.nodesAnimation[nodeIndex].timeframeId].size()",
                            a, i);
    }
    // Per pose its quaternion (x, y, z, w) or its translation, as float32.
    auto addFromPoses = [&](bool rotation) {
        std::vector<float> values;
        for (const PoseRT& pose : track.poses) {
            const gltf::NodeTransform transform = gltf::nodeTransform(pose, "", "AddAnimations");
            if (rotation) values.insert(values.end(), transform.quaternion, transform.quaternion + 4);
            else values.insert(values.end(), transform.translation, transform.translation + 3);
        }
        add(rotation ? GltfAnimatedProperty::rotation : GltfAnimatedProperty::translation,
            rotation ? GLTFType::VEC4 : GLTFType::VEC3, frames, std::move(values));
    };
    if (rotationExists) addFromPoses(true);
    if (translationExists) addFromPoses(false);
    if (scaleExists) {
        if (track.scales.size() != frames)
            refuseAnimation("animation.nodesAnimation[nodeIndex].scales.size() == "
                            "animation.timeframes[animation.nodesAnimation[nodeIndex].timeframeId].size()",
                            a, i);
        std::vector<float> values;
        for (const cv::Vec3f& scale : track.scales) values.insert(values.end(), scale.val, scale.val + 3);
        add(GltfAnimatedProperty::scale, GLTFType::VEC3, frames, std::move(values));
    }
    if (weightsExist) {
        if (track.blendshapesCoeffs.size() != frames)
            refuseAnimation("animation.nodesAnimation[nodeIndex].blendshapesCoeffs.size() == "
                            "animation.timeframes[animation.nodesAnimation[nodeIndex].timeframeId].size()",
                            a, i);
        const Json::Value& entry = root[GltfNodeNames::nodes][node];
        // A node entry without an integer mesh passes -1 to targetCount.
        const int mesh = entry[GltfNodeNames::mesh].isInt() ? entry[GltfNodeNames::mesh].asInt() : -1;
        const size_t targets = gltf::targetCount(root, mesh);
        // The first key's length sets the coefficient count. Longer later keys are cut, so a
        // 4-value key after a 3-value first key keeps 3.
        const size_t coefficients = track.blendshapesCoeffs[0].size();
        if (targets == 0 || coefficients != targets)
            refuseAnimation("one coefficient per morph target of the node's mesh (" + std::to_string(coefficients) +
                                " for " + std::to_string(targets) + ")",
                            a, i);
        std::vector<float> values;
        values.reserve(frames * coefficients);
        for (const auto& key : track.blendshapesCoeffs) {
            if (key.size() < coefficients) refuseAnimation("coefficient lists no shorter than the first", a, i);
            if (!gltf::allFinite(key.data(), coefficients)) refuseAnimation("finite coefficients", a, i);
            values.insert(values.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(coefficients));
        }
        // A weights accessor holds one scalar per key and target, so 10 keys and 3 targets give
        // 30.
        add(GltfAnimatedProperty::weights, GLTFType::SCALAR, frames * coefficients, std::move(values));
    }
}

}  // namespace

// Runs two passes over the animations. The first validates and builds every channel, and the
// second appends views, accessors and JSON entries.
void GltfWriter::AddAnimations(int, const std::vector<Animation>& animations) {
    // Everything is checked and gathered first, so a refusal leaves the writer as it was.
    std::vector<std::vector<Channel>> channelsOf(animations.size());
    size_t bytes = 0;
    for (size_t a = 0; a < animations.size(); ++a) {
        for (size_t list = 0; list < animations[a].timeframes.size(); ++list) {
            checkKeyTimes(animations[a].timeframes[list], a, list);
            // Every float takes 4 bytes in the buffer.
            bytes += 4 * animations[a].timeframes[list].size();
        }
        for (size_t i = 0; i < animations[a].nodesAnimation.size(); ++i)
            collectChannels(root, animations[a], a, i, epsilon, channelsOf[a]);
        for (const Channel& channel : channelsOf[a]) bytes += 4 * channel.values.size();
    }
    // Written as a subtraction so the comparison cannot overflow, as buffer.size() + bytes could.
    if (bytes > static_cast<size_t>(INT_MAX) - buffer.size())
        gltf::refuse("the glTF buffer would grow past 2147483647 bytes: " + std::to_string(buffer.size()) + " + " +
                     std::to_string(bytes));

    for (size_t a = 0; a < animations.size(); ++a) {
        const Animation& animation = animations[a];
        // Every key list in order, each the input of the samplers that use it.
        std::vector<int> inputOf;
        // Writes every list, including unused ones, so inputOf[timeframeId] matches the timeframe
        // indices.
        for (const std::vector<float>& times : animation.timeframes) {
            const int view = appendFloatView(times, GLTF_NO_TARGET, nullptr);
            Json::Value min(Json::arrayValue), max(Json::arrayValue);
            // The first and last times are the minimum and maximum because checkKeyTimes required
            // the times to strictly increase.
            min.append(static_cast<double>(times.front()));
            max.append(static_cast<double>(times.back()));
            inputOf.push_back(InsertToJsonArray(
                root[GltfNodeNames::accessors],
                CreateAccessor(view, 0, GLTF_FLOAT, static_cast<int>(times.size()), GLTFType::SCALAR, &min, &max)));
        }
        // glTF requires at least one channel per animation.
        if (channelsOf[a].empty()) {
            // The key-list accessors written above stay in the document.
            LOG(WARNING) << "Animation \"" << animation.name << "\" drives nothing and is not written";
            continue;
        }
        Json::Value entry(Json::objectValue);
        entry[GltfNodeNames::name] = animation.name;
        for (const Channel& channel : channelsOf[a]) {
            const int view = appendFloatView(channel.values, GLTF_NO_TARGET, nullptr);
            const int output = InsertToJsonArray(
                root[GltfNodeNames::accessors],
                CreateAccessor(view, 0, GLTF_FLOAT, static_cast<int>(channel.count), *channel.type, nullptr, nullptr));
            Json::Value sampler(Json::objectValue);
            sampler[GltfNodeNames::input] = inputOf[static_cast<size_t>(channel.timeframeId)];
            // Every sampler is written as linear.
            sampler[GltfNodeNames::interpolation] = GltfNodeNames::LINEAR;
            sampler[GltfNodeNames::output] = output;
            Json::Value channelEntry(Json::objectValue);
            channelEntry[GltfNodeNames::sampler] = InsertToJsonArray(entry[GltfNodeNames::samplers], std::move(sampler));
            channelEntry[GltfNodeNames::target][GltfNodeNames::node] = channel.node;
            channelEntry[GltfNodeNames::target][GltfNodeNames::path] = *channel.path;
            InsertToJsonArray(entry[GltfNodeNames::channels], std::move(channelEntry));
        }
        InsertToJsonArray(root[GltfNodeNames::animations], std::move(entry));
    }
}

}  // namespace vorlune
