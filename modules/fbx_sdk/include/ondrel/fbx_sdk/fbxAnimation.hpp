#pragma once

// Animation stacks, layers, curve nodes and curves.

#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

// Key flags as files store them ("KeyAttrFlags"): interpolation, tangent and weight bits OR-ed.
struct VELMORA_EXPORT FbxAnimCurveDef {
    enum EInterpolationType { eInterpolationConstant = 0x2, eInterpolationLinear = 0x4, eInterpolationCubic = 0x8 };
    enum ETangentMode { eTangentAuto = 0x100, eTangentTCB = 0x200, eTangentUser = 0x400, eTangentGenericBreak = 0x800 };
    enum EWeightedMode { eWeightedNone = 0x0, eWeightedRight = 0x01000000, eWeightedNextLeft = 0x02000000,
                         eWeightedAll = 0x03000000 };
    static constexpr float sDEFAULT_WEIGHT = 1.0f / 3.0f;
    static constexpr float sDEFAULT_VELOCITY = 0.0f;
};

// One take: a named animation whose layers are its members.
class VELMORA_EXPORT FbxAnimStack : public FbxCollection {
public:
    // Null for a null container. Created in a scene, the stack is a member of it.
    static FbxAnimStack* Create(FbxObject* container, const char* name);
    // The take's time span as written to files; nothing checks start <= stop.
    FbxPropertyT<FbxTime> LocalStart;
    FbxPropertyT<FbxTime> LocalStop;
    FbxPropertyT<FbxTime> ReferenceStart;
    FbxPropertyT<FbxTime> ReferenceStop;

    const char* fileRecordName() const override { return "AnimationStack"; }
    const char* fileClassName() const override { return "AnimStack"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;

protected:
    friend class FbxObject;
    FbxAnimStack(FbxManager& manager, FbxScene* scene, const char* name);
};

// A layer of a stack; its members are the curve nodes it animates.
class VELMORA_EXPORT FbxAnimLayer : public FbxCollection {
public:
    // Null for a null container; add it to a stack with AddMember.
    static FbxAnimLayer* Create(FbxObject* container, const char* name);
    const char* fileRecordName() const override { return "AnimationLayer"; }
    const char* fileClassName() const override { return "AnimLayer"; }

protected:
    friend class FbxObject;
    using FbxCollection::FbxCollection;
};

// The keys of one animated channel, sorted by time.
class VELMORA_EXPORT FbxAnimCurve : public FbxObject {
public:
    // Null for a null container.
    static FbxAnimCurve* Create(FbxObject* container, const char* name);

    // Kept for callers written against the SDK; keys are always consistent, so they do nothing.
    void KeyModifyBegin() {}
    void KeyModifyEnd() {}
    // Adds a key at `time` and returns its index; keys stay sorted by time, and an existing key
    // at the same time is returned instead of a new one.
    int KeyAdd(FbxTime time, int* lastIndex = nullptr);
    // Fills key `index` (ignored when out of range).
    void KeySet(int index, FbxTime time, float value,
                FbxAnimCurveDef::EInterpolationType interpolation = FbxAnimCurveDef::eInterpolationCubic,
                FbxAnimCurveDef::ETangentMode tangentMode = FbxAnimCurveDef::eTangentAuto, float data0 = 0.0f,
                float data1 = 0.0f, FbxAnimCurveDef::EWeightedMode weightedMode = FbxAnimCurveDef::eWeightedNone,
                float weight0 = FbxAnimCurveDef::sDEFAULT_WEIGHT, float weight1 = FbxAnimCurveDef::sDEFAULT_WEIGHT,
                float velocity0 = FbxAnimCurveDef::sDEFAULT_VELOCITY,
                float velocity1 = FbxAnimCurveDef::sDEFAULT_VELOCITY);
    // Ignored when `index` is out of range.
    void KeySetValue(int index, float value);
    int KeyGetCount() const { return int(keys_.size()); }
    // Out of range: time 0, value 0 and constant interpolation.
    FbxTime KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;

    const char* fileRecordName() const override { return "AnimationCurve"; }
    const char* fileClassName() const override { return "AnimCurve"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

    // The stored keys (internal to the layer's export and import).
    struct Key {
        FbxLongLong time = 0;
        float value = 0.0f;
        // Two enumerations combined as ints: C++20 deprecates mixing enumeration types in one operation.
        int flags = static_cast<int>(FbxAnimCurveDef::eInterpolationCubic) | static_cast<int>(FbxAnimCurveDef::eTangentAuto);
        std::array<float, 4> data{0.0f, 0.0f, 0.0f, 0.0f};
    };
    const std::vector<Key>& keys() const { return keys_; }

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;

private:
    std::vector<Key> keys_;
};

// Groups the curves animating one property: one channel per component ("X", "Y", "Z").
class VELMORA_EXPORT FbxAnimCurveNode : public FbxObject {
public:
    // Null for a null container.
    static FbxAnimCurveNode* Create(FbxObject* container, const char* name);
    // Adds a channel holding `value` (the property's value when not animated); false for a null
    // or empty name, or one the node already has.
    bool AddChannel(const char* channel, double value);
    unsigned int GetChannelsCount() const { return unsigned(channels_.size()); }
    // "" when `index` is out of range.
    const char* GetChannelName(unsigned int index) const;
    // Makes `curve` drive channel `channelIndex`, replacing the curve it had; false when the
    // channel does not exist or curve is null.
    bool ConnectToChannel(FbxAnimCurve* curve, unsigned int channelIndex);
    // The `curveIndex`-th curve driving the channel; null when either index is out of range.
    FbxAnimCurve* GetCurve(unsigned int channelIndex, unsigned int curveIndex = 0) const;

    const char* fileRecordName() const override { return "AnimationCurveNode"; }
    const char* fileClassName() const override { return "AnimCurveNode"; }
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;

private:
    std::vector<std::string> channels_;
};

}  // namespace ondrel::fbxsdk
