#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ondrel/io/gltfReader.hpp"

// Animation channels read whole and sampled at any time as their sampler interpolates, and the
// channels of one animation grouped by node with the node's key times: the sorted union of its
// channels' times. Every refusal throws GltfReaderError.

namespace vorlune {

class OutputBudget;

namespace gltfanimation {

// One channel's keys as its sampler gives them.
struct ChannelKeys {
    enum class Interpolation { linear, step, cubicSpline };
    std::vector<float> times;                    // finite and strictly increasing
    std::vector<float> values;                   // `group` floats per key
    std::vector<float> inTangents, outTangents;  // cubic splines only, `group` floats per key
    size_t group = 0;
    Interpolation interpolation = Interpolation::linear;
    bool rotation = false;  // quaternions: spherical interpolation, unit results
};

// Floats per key of a path: 4 for rotations, 1 for weights (per morph target), 3 otherwise.
size_t componentsOfPath(const std::string& path);

// The key times of input accessor `accessor`: finite floats, strictly increasing.
std::vector<float> keyTimes(const GltfReader& reader, int accessor);

// The key times of the input accessors one animation's channels name, each read on first use and
// counted against the budget before it is read. Accessors that view the same bytes (one view,
// offset and count, no sparse values) share one list: many inputs over one view of times cost
// that view once.
class KeyTimesCache {
public:
    KeyTimesCache(const GltfReader& reader, OutputBudget& budget) : reader_(reader), budget_(budget) {}
    const std::vector<float>& of(int accessor);

private:
    const GltfReader& reader_;
    OutputBudget& budget_;
    std::map<int, const std::vector<float>*> byAccessor_;
    std::map<std::array<int, 3>, std::vector<float>> lists_;  // by view, offset, count
};

// The keys of `channel` at `times`, `group` floats per key; refuses an output accessor of another
// count or kind.
ChannelKeys readChannel(const GltfReader& reader, const GltfAnimationTarget& channel, const std::vector<float>& times,
                        size_t group);

// The channel's value at each time of `at` (ascending), `group` floats per time into `out`: its
// own key where it has one, the sampler's interpolation between keys, the first or last key's
// value before the first or after the last key.
void sample(const ChannelKeys& keys, const std::vector<float>& at, float* out);

// The channels of one animation that drive one node, in document order, with the node's key list.
struct NodeChannels {
    int node = -1;
    std::vector<size_t> channels;  // positions in the animation's targets
    std::vector<float> times;      // the sorted union of the channels' key times
};

// The animation's channels by node, in node order; channels without node or without key times are
// left out. `times` reads the key times; the union lists are counted against `budget`.
std::vector<NodeChannels> channelsByNode(const GltfAnimation& animation, KeyTimesCache& times, OutputBudget& budget);

}  // namespace gltfanimation
}  // namespace vorlune
