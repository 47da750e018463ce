/*
 * Reads animation key times and channel values out of accessors and samples each channel at any
 * list of times. keyTimes refuses times that are not finite or not strictly increasing, and
 * readChannel splits a cubic spline's (in-tangent, value, out-tangent) triples into three arrays.
 * sample steps one key cursor forward through ascending times and lets between apply step, linear
 * (slerp for rotations) or Hermite interpolation. KeyTimesCache reads each input once and shares
 * one list among accessors with the same view, offset and count. channelsByNode uses that cache to
 * merge the key times of every channel that drives one node.
 */
#include "gltfAnimationSampling.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gltfAccessorReading.hpp"
#include "gltfExtraction.hpp"

namespace vorlune::gltfanimation {

namespace property = GltfAnimatedProperty;
using gltfaccessor::Use;

namespace {

// Spherical interpolation along the shorter arc, as glTF 2.0 asks of rotations.
void slerp(const float* a, const float* b, double u, float* out) {
    // The quaternion dot product gives the cosine of the angle between the rotations. When it is
    // negative, `sign` flips b so the path takes the shorter arc: dot -0.8 becomes 0.8 and wb
    // becomes -u.
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += double(a[i]) * b[i];
    const double sign = dot < 0 ? -1.0 : 1.0;
    dot *= sign;
    double wa = 1.0 - u, wb = u * sign;
    // Nearly equal rotations: the sine below vanishes, and the straight line is as good.
    if (dot < 0.9995) {
        // Weights are sin((1-u)θ)/sinθ and sin(uθ)/sinθ. Example: dot 0.5 gives θ = π/3, and u 0.5
        // gives both weights 0.5/0.866 ≈ 0.577.
        const double angle = std::acos(dot), sine = std::sin(angle);
        wa = std::sin((1.0 - u) * angle) / sine;
        wb = std::sin(u * angle) / sine * sign;
    }
    // The blend is renormalised to unit length; a zero-length blend is written as is, so nothing
    // is divided by zero.
    double q[4], norm = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = wa * a[i] + wb * b[i];
        norm += q[i] * q[i];
    }
    norm = std::sqrt(norm);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(norm > 0 ? q[i] / norm : q[i]);
}

// The value between keys k and k + 1 at fraction `u` of the interval.
void between(const ChannelKeys& keys, size_t k, double u, float* out) {
    // `a` is key k's group and `b` is key k+1's, so the caller must pass k below the last key.
    const size_t g = keys.group;
    const float* a = keys.values.data() + k * g;
    const float* b = a + g;
    switch (keys.interpolation) {
        case ChannelKeys::Interpolation::step: std::copy_n(a, g, out); return;
        case ChannelKeys::Interpolation::linear:
            // slerp reads and writes exactly four floats.
            if (keys.rotation) return slerp(a, b, u, out);
            for (size_t i = 0; i < g; ++i) out[i] = static_cast<float>((1.0 - u) * a[i] + u * b[i]);
            return;
        case ChannelKeys::Interpolation::cubicSpline: {
            // Hermite basis; the tangents are per second, so they scale with the interval.
            const double span = double(keys.times[k + 1]) - keys.times[k];
            const double u2 = u * u, u3 = u2 * u;
            // At u = 0 only h00 is 1, giving key k's value; at u = 1 only h01 is 1, giving key
            // k+1's value.
            const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            // The curve leaves key k along its out-tangent and reaches key k+1 along k+1's
            // in-tangent.
            const float* leaving = keys.outTangents.data() + k * g;
            const float* arriving = keys.inTangents.data() + (k + 1) * g;
            const auto value = [&](size_t i) {
                return h00 * a[i] + h10 * span * leaving[i] + h01 * b[i] + h11 * span * arriving[i];
            };
            // Only rotations are renormalised; the values are recomputed rather than kept, so a
            // sample allocates nothing.
            double norm = 0;
            if (keys.rotation)
                for (size_t i = 0; i < g; ++i) norm += value(i) * value(i);
            // Outside rotations `norm` stays 0 and becomes 1, so the division leaves the values
            // unchanged.
            norm = norm > 0 ? std::sqrt(norm) : 1.0;
            for (size_t i = 0; i < g; ++i) out[i] = static_cast<float>(value(i) / norm);
            return;
        }
    }
}

}  // namespace

size_t componentsOfPath(const std::string& path) {
    // Translation, scale and any other path give 3.
    return path == property::rotation ? 4 : (path == property::weights ? 1 : 3);
}

namespace {

// Key times: float scalars only, not normalized, and backed by a buffer view.
const Use kInputUse{"animation input", GLTFType::SCALAR, {GLTF_FLOAT}, false, false};

}  // namespace

std::vector<float> keyTimes(const GltfReader& reader, int accessor) {
    std::vector<float> times = gltfaccessor::readFloats(reader, accessor, kInputUse);
    if (!std::all_of(times.begin(), times.end(), [](float t) { return std::isfinite(t); }))
        throw GltfReaderError("animation input accessor " + std::to_string(accessor) + " holds a non-finite time");
    // greater_equal finds the first pair with t[i] >= t[i+1], so repeated times such as {0, 1, 1}
    // are refused as well as falling ones.
    if (std::adjacent_find(times.begin(), times.end(), std::greater_equal<float>()) != times.end())
        throw GltfReaderError("animation input accessor " + std::to_string(accessor) +
                              " holds key times that do not increase");
    return times;
}

ChannelKeys readChannel(const GltfReader& reader, const GltfAnimationTarget& channel, const std::vector<float>& times,
                        size_t group) {
    ChannelKeys keys;
    keys.times = times;
    keys.group = group;
    keys.rotation = channel.path == property::rotation;
    // Any other interpolation string keeps the default, linear.
    if (channel.interpolation == "STEP") keys.interpolation = ChannelKeys::Interpolation::step;
    if (channel.interpolation == "CUBICSPLINE") keys.interpolation = ChannelKeys::Interpolation::cubicSpline;
    const bool cubic = keys.interpolation == ChannelKeys::Interpolation::cubicSpline;
    // Rotations and weights may store normalized integers; translation and scale must be floats.
    const bool rotationOrWeights = keys.rotation || channel.path == property::weights;
    const std::string& type =
        keys.rotation ? GLTFType::VEC4 : (channel.path == property::weights ? GLTFType::SCALAR : GLTFType::VEC3);
    // Example: 10 keys of a VEC3 translation need 30 floats, or 90 with cubic splines; weights for
    // 2 morph targets (group 2) need 20 scalars.
    const size_t count = times.size(), perKey = group * (cubic ? 3 : 1);
    // Each Use is built inside its call: its list of component types lives only that long.
    std::vector<float> values =
        rotationOrWeights
            ? gltfaccessor::readFloats(reader, channel.output,
                                       Use{"animation output", type,
                                           {GLTF_FLOAT, GLTF_BYTE, GLTF_UNSIGNED_BYTE, GLTF_SHORT, GLTF_UNSIGNED_SHORT},
                                           true, false})
            : gltfaccessor::readFloats(reader, channel.output, Use{"animation output", type, {GLTF_FLOAT}, false, false});
    if (values.size() != count * perKey)
        throw GltfReaderError("animation output accessor " + std::to_string(channel.output) + " has " +
                              std::to_string(values.size()) + " values where " + std::to_string(count * perKey) +
                              " are needed");
    if (!cubic) {
        // The swap hands the buffer over without copying it.
        keys.values.swap(values);
        return keys;
    }
    // (in-tangent, value, out-tangent) per key.
    keys.values.resize(count * group);
    keys.inTangents.resize(count * group);
    keys.outTangents.resize(count * group);
    for (size_t k = 0; k < count; ++k) {
        const auto first = values.begin() + k * perKey;
        std::copy_n(first, group, keys.inTangents.begin() + k * group);
        std::copy_n(first + group, group, keys.values.begin() + k * group);
        std::copy_n(first + 2 * group, group, keys.outTangents.begin() + k * group);
    }
    return keys;
}

void sample(const ChannelKeys& keys, const std::vector<float>& at, float* out) {
    // keys.times must hold at least one key.
    const size_t g = keys.group, last = keys.times.size() - 1;
    size_t k = 0;  // the last key at or before the time, once the first key is passed
    for (size_t i = 0; i < at.size(); ++i, out += g) {
        const float t = at[i];
        while (k < last && keys.times[k + 1] <= t) ++k;
        // Because `at` is ascending, k only moves forward, so sampling the whole list walks the
        // keys once. t at or before times[k] covers both the first key and a time before it.
        if (t <= keys.times[k] || k == last) {
            // At a key, before the first key, or after the last: that key's value.
            std::copy_n(keys.values.begin() + k * g, g, out);
            continue;
        }
        // u lies strictly between 0 and 1 here. Example: keys at 0 and 2 and t = 0.5 give u =
        // 0.25.
        const double u = (double(t) - keys.times[k]) / (double(keys.times[k + 1]) - keys.times[k]);
        between(keys, k, u, out);
    }
}

const std::vector<float>& KeyTimesCache::of(int accessor) {
    const auto known = byAccessor_.find(accessor);
    // byAccessor_ holds pointers into lists_; std::map nodes do not move on later inserts, so
    // those pointers stay valid.
    if (known != byAccessor_.end()) return *known->second;
    // Every accessor is checked, also one whose bytes were read for another.
    const size_t count = gltfaccessor::checkedCount(reader_, accessor, kInputUse);
    // checkedCount has already refused an accessor index outside the list, so indexing here stays
    // in range.
    const GltfAccessor& record = reader_.accessors[static_cast<size_t>(accessor)];
    // One with sparse values is keyed by its index alone (view -1 marks the key as such).
    const std::array<int, 3> key = record.sparse.count == 0
                                       ? std::array<int, 3>{record.bufferView, record.byteOffset, record.count}
                                       : std::array<int, 3>{-1, accessor, 0};
    auto list = lists_.find(key);
    if (list == lists_.end()) {
        // The budget is charged before reading, and only once for each shared list.
        budget_.spend(count, sizeof(float));
        list = lists_.emplace(key, keyTimes(reader_, accessor)).first;
    }
    byAccessor_.emplace(accessor, &list->second);
    return list->second;
}

std::vector<NodeChannels> channelsByNode(const GltfAnimation& animation, KeyTimesCache& times, OutputBudget& budget) {
    std::map<int, NodeChannels> byNode;
    for (size_t c = 0; c < animation.targets.size(); ++c) {
        const GltfAnimationTarget& channel = animation.targets[c];
        // -1 means the channel has no node and is skipped; anything below it is refused.
        if (channel.node < -1)
            throw GltfReaderError("an animation channel has the node " + std::to_string(channel.node));
        if (channel.node < 0) continue;
        // This first call reads and checks the input accessor; channels with no key times get no
        // entry.
        if (times.of(channel.input).empty()) continue;
        // std::map keeps the nodes in ascending index order, which is the order of the result.
        NodeChannels& node = byNode[channel.node];
        node.node = channel.node;
        node.channels.push_back(c);
    }
    std::vector<NodeChannels> result;
    result.reserve(byNode.size());
    for (auto& [index, node] : byNode) {
        size_t total = 0;
        for (const size_t c : node.channels) total += times.of(animation.targets[c].input).size();
        // The sum of all the channels' lists is charged before merging: it bounds the merged list,
        // which only shrinks once duplicates are removed.
        budget.spend(total, sizeof(float));
        for (const size_t c : node.channels) {
            const std::vector<float>& list = times.of(animation.targets[c].input);
            node.times.insert(node.times.end(), list.begin(), list.end());
        }
        // One channel keeps exactly its keys; several merge theirs.
        if (node.channels.size() > 1) {
            std::sort(node.times.begin(), node.times.end());
            node.times.erase(std::unique(node.times.begin(), node.times.end()), node.times.end());
        }
        result.push_back(std::move(node));
    }
    return result;
}

}  // namespace vorlune::gltfanimation
