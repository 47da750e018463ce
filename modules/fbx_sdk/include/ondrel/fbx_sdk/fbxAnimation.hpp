#pragma once

// Animation stacks, layers, curve nodes and curves.

#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

struct VELMORA_EXPORT FbxAnimCurveDef {
    enum EInterpolationType { eInterpolationConstant = 0x2, eInterpolationLinear = 0x4, eInterpolationCubic = 0x8 };
    enum ETangentMode { eTangentAuto = 0x100, eTangentTCB = 0x200, eTangentUser = 0x400, eTangentGenericBreak = 0x800 };
    enum EWeightedMode { eWeightedNone = 0x0, eWeightedRight = 0x01000000, eWeightedNextLeft = 0x02000000,
                         eWeightedAll = 0x03000000 };
    static constexpr float sDEFAULT_WEIGHT = 1.0f / 3.0f;
    static constexpr float sDEFAULT_VELOCITY = 0.0f;
};

class VELMORA_EXPORT FbxAnimStack : public FbxCollection {
public:
    static FbxAnimStack* Create(FbxObject* container, const char* name);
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

class VELMORA_EXPORT FbxAnimLayer : public FbxCollection {
public:
    static FbxAnimLayer* Create(FbxObject* container, const char* name);
    const char* fileRecordName() const override { return "AnimationLayer"; }
    const char* fileClassName() const override { return "AnimLayer"; }

protected:
    friend class FbxObject;
    using FbxCollection::FbxCollection;
};

class VELMORA_EXPORT FbxAnimCurve : public FbxObject {
public:
    static FbxAnimCurve* Create(FbxObject* container, const char* name);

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
    void KeySetValue(int index, float value);
    int KeyGetCount() const { return int(keys_.size()); }
    FbxTime KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;

    const char* fileRecordName() const override { return "AnimationCurve"; }
    const char* fileClassName() const override { return "AnimCurve"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

    struct Key {
        FbxLongLong time = 0;
        float value = 0.0f;
        int flags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentAuto;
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
    static FbxAnimCurveNode* Create(FbxObject* container, const char* name);
    // Adds a channel holding `value` (the property's value when not animated).
    bool AddChannel(const char* channel, double value);
    unsigned int GetChannelsCount() const { return unsigned(channels_.size()); }
    const char* GetChannelName(unsigned int index) const;
    // Makes `curve` drive channel `channelIndex`, replacing the curve it had; false when the
    // channel does not exist or curve is null.
    bool ConnectToChannel(FbxAnimCurve* curve, unsigned int channelIndex);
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
