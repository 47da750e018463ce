/*
 * Animation objects: stacks carrying four time properties, layers, curves that hold a list of keys
 * sorted by time, and curve nodes whose channels are "d|"-prefixed Number properties that curves
 * connect to. KeyAdd and KeySet keep each curve's keys sorted with at most one key per time, and
 * every key getter returns a default value for an index out of range. FbxProperty::GetCurveNode
 * finds the node linked to a property for a given layer, or builds one with a channel per value
 * and links it to both the layer and the property. GetCurve then picks a channel by name and, when
 * asked, creates a curve and connects it to that channel.
 */
#include "ondrel/fbx_sdk/fbxAnimation.hpp"

#include <algorithm>

namespace ondrel::fbxsdk {

// All four times start at 0; FbxAnimStack::writeRecords reads LocalStart and LocalStop both at 0
// as "no explicit times" and fills in the span of the curves' keys.
FbxAnimStack::FbxAnimStack(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxCollection(manager, scene, name),
      LocalStart(this, "LocalStart", "KTime", "Time", "", FbxTime(0)),
      LocalStop(this, "LocalStop", "KTime", "Time", "", FbxTime(0)),
      ReferenceStart(this, "ReferenceStart", "KTime", "Time", "", FbxTime(0)),
      ReferenceStop(this, "ReferenceStop", "KTime", "Time", "", FbxTime(0)) {}

FbxAnimStack* FbxAnimStack::Create(FbxObject* container, const char* name) {
    return createIn<FbxAnimStack>(container, name);
}

FbxAnimLayer* FbxAnimLayer::Create(FbxObject* container, const char* name) {
    return createIn<FbxAnimLayer>(container, name);
}

// ---- FbxAnimCurve ----

FbxAnimCurve* FbxAnimCurve::Create(FbxObject* container, const char* name) {
    return createIn<FbxAnimCurve>(container, name);
}

// Binary search on time: an existing key at that time is left untouched and its index returned,
// otherwise a key is inserted at the sorted position. Example: keys at 0, 10 and 20; KeyAdd(15)
// gets index 2 and copies the value of the key at 10; KeyAdd(10) returns 1 and inserts nothing. A
// key added before every other key keeps the default value of Key.
int FbxAnimCurve::KeyAdd(FbxTime time, int* lastIndex) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), time.Get(),
                               [](const Key& key, FbxLongLong t) { return key.time < t; });
    const int index = int(it - keys_.begin());
    if (it == keys_.end() || it->time != time.Get()) {
        Key key;
        key.time = time.Get();
        // A new key starts with the value the curve had at that time (the previous key's).
        if (index > 0) key.value = keys_[std::size_t(index) - 1].value;
        keys_.insert(it, key);
    }
    if (lastIndex != nullptr) *lastIndex = index;
    return index;
}

// An index out of range is ignored. The interpolation, tangent and weighted modes are OR-ed into
// one flags word, which KeyGetInterpolation tests bit by bit.
void FbxAnimCurve::KeySet(int index, FbxTime time, float value, FbxAnimCurveDef::EInterpolationType interpolation,
                          FbxAnimCurveDef::ETangentMode tangentMode, float data0, float data1,
                          FbxAnimCurveDef::EWeightedMode weightedMode, float, float, float, float) {
    if (index < 0 || index >= KeyGetCount()) return;
    Key& key = keys_[std::size_t(index)];
    key.value = value;
    key.flags = int(interpolation) | int(tangentMode) | int(weightedMode);
    key.data = {data0, data1, 0.0f, 0.0f};
    // Moving a key in time keeps the list sorted.
    if (key.time != time.Get()) {
        // Copied before the erase, since `key` refers into keys_ and is no longer valid once the
        // element is removed.
        Key moved = key;
        moved.time = time.Get();
        keys_.erase(keys_.begin() + index);
        auto it = std::lower_bound(keys_.begin(), keys_.end(), moved.time,
                                   [](const Key& k, FbxLongLong t) { return k.time < t; });
        // A key already at the new time is overwritten, so moving a key onto another one leaves
        // one fewer key.
        if (it != keys_.end() && it->time == moved.time)
            *it = moved;
        else
            keys_.insert(it, moved);
    }
}

void FbxAnimCurve::KeySetValue(int index, float value) {
    if (index >= 0 && index < KeyGetCount()) keys_[std::size_t(index)].value = value;
}

FbxTime FbxAnimCurve::KeyGetTime(int index) const {
    return index >= 0 && index < KeyGetCount() ? FbxTime(keys_[std::size_t(index)].time) : FbxTime();
}

float FbxAnimCurve::KeyGetValue(int index) const {
    return index >= 0 && index < KeyGetCount() ? keys_[std::size_t(index)].value : 0.0f;
}

// The linear bit is tested before the cubic bit; a key with neither, or an index out of range,
// reads as constant.
FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int index) const {
    if (index < 0 || index >= KeyGetCount()) return FbxAnimCurveDef::eInterpolationConstant;
    const int flags = keys_[std::size_t(index)].flags;
    if (flags & FbxAnimCurveDef::eInterpolationLinear) return FbxAnimCurveDef::eInterpolationLinear;
    if (flags & FbxAnimCurveDef::eInterpolationCubic) return FbxAnimCurveDef::eInterpolationCubic;
    return FbxAnimCurveDef::eInterpolationConstant;
}

// ---- FbxAnimCurveNode ----

FbxAnimCurveNode* FbxAnimCurveNode::Create(FbxObject* container, const char* name) {
    return createIn<FbxAnimCurveNode>(container, name);
}

// Empty or repeated channel names are refused; each accepted channel becomes a "d|<name>" Number
// property holding `value` as its default.
bool FbxAnimCurveNode::AddChannel(const char* channel, double value) {
    if (channel == nullptr || *channel == '\0') return false;
    if (std::find(channels_.begin(), channels_.end(), channel) != channels_.end()) return false;
    channels_.push_back(channel);
    addEntry(("d|" + channels_.back()).c_str(), "Number", "", "A", fbxlayer::toValues(value));
    return true;
}

const char* FbxAnimCurveNode::GetChannelName(unsigned int index) const {
    return index < channels_.size() ? channels_[index].c_str() : "";
}

// Every curve already on the channel is disconnected first, so that after a successful connect the
// channel holds only `curve`. The loop ends because each disconnect drops the very link GetCurve
// found.
bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, unsigned int channelIndex) {
    if (curve == nullptr || channelIndex >= channels_.size()) return false;
    const std::string property = "d|" + channels_[channelIndex];
    while (FbxAnimCurve* old = GetCurve(channelIndex)) disconnectPropertySource(old, property);
    return connectPropertySource(curve, property);
}

// Only source links on this channel's property whose object is a curve are counted; curveIndex
// picks the n-th of them in link order.
FbxAnimCurve* FbxAnimCurveNode::GetCurve(unsigned int channelIndex, unsigned int curveIndex) const {
    if (channelIndex >= channels_.size()) return nullptr;
    const std::string property = "d|" + channels_[channelIndex];
    for (const Link& l : sourceLinks())
        if (l.property == property)
            if (auto* curve = dynamic_cast<FbxAnimCurve*>(l.object))
                if (curveIndex-- == 0) return curve;
    return nullptr;
}

// ---- the curves of an object's properties ----

namespace {
// The name importers expect for the curve node of a property.
std::string curveNodeName(const std::string& property) {
    if (property == "Lcl Translation") return "T";
    if (property == "Lcl Rotation") return "R";
    if (property == "Lcl Scaling") return "S";
    return property;
}
}  // namespace

// A node belongs to `layer` when it is a source of this property and has `layer` among its
// destinations.
FbxAnimCurveNode* FbxProperty::GetCurveNode(FbxAnimLayer* layer, bool create) {
    FbxPropertyEntry* e = entry();
    if (e == nullptr || layer == nullptr) return nullptr;
    for (int i = 0; FbxAnimCurveNode* node = GetSrcObject<FbxAnimCurveNode>(i); ++i)
        for (int j = 0; FbxAnimLayer* owner = node->GetDstObject<FbxAnimLayer>(j); ++j)
            if (owner == layer) return node;
    if (!create) return nullptr;
    // The new node goes into the owner's scene when there is one, otherwise into the owner itself.
    FbxObject* container = owner_->GetScene() != nullptr ? static_cast<FbxObject*>(owner_->GetScene()) : owner_;
    FbxAnimCurveNode* node = FbxAnimCurveNode::Create(container, curveNodeName(name_).c_str());
    // A three-value property gets X, Y and Z channels seeded from its values, with a string value
    // becoming 0. Example: "Lcl Translation" (1, 2, 3) gives node "T" with d|X = 1, d|Y = 2, d|Z =
    // 3. Any other property gets one channel named after itself, seeded with 0.0 unless its first
    // value is a number.
    if (e->values.size() == 3) {
        static const char* const axes[] = {"X", "Y", "Z"};
        for (std::size_t i = 0; i < 3; ++i)
            node->AddChannel(axes[i], e->values[i].type() == ondrel::fbx::PropertyType::String ? 0.0 : e->values[i].toNumber());
    } else {
        double value = 0.0;
        fbxlayer::fromValues(e->values, value);
        node->AddChannel(name_.c_str(), value);
    }
    layer->AddMember(node);
    ConnectSrcObject(node);
    return node;
}

// The channel must match a name already on the node exactly; an unknown channel gives nullptr even
// with `create`. A created curve is unnamed and placed like the node.
FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* channel, bool create) {
    FbxAnimCurveNode* node = GetCurveNode(layer, create);
    if (node == nullptr || channel == nullptr) return nullptr;
    for (unsigned i = 0; i < node->GetChannelsCount(); ++i) {
        if (std::string(node->GetChannelName(i)) != channel) continue;
        if (FbxAnimCurve* curve = node->GetCurve(i)) return curve;
        if (!create) return nullptr;
        FbxObject* container = owner_->GetScene() != nullptr ? static_cast<FbxObject*>(owner_->GetScene()) : owner_;
        FbxAnimCurve* curve = FbxAnimCurve::Create(container, "");
        node->ConnectToChannel(curve, i);
        return curve;
    }
    return nullptr;
}

// Resolves `propertyName` on the same owner, then defers to the single-property overload.
FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* propertyName, const char* channel, bool create) {
    if (owner_ == nullptr || propertyName == nullptr) return nullptr;
    FbxProperty named = owner_->FindProperty(propertyName);
    return named.IsValid() ? named.GetCurve(layer, channel, create) : nullptr;
}

}  // namespace ondrel::fbxsdk
