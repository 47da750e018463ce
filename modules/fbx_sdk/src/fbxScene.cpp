/*
 * Runs unit conversion, global settings held as named property entries, the node hierarchy,
 * attribute typing, and scene creation and teardown. Nodes are linked through source and
 * destination connections: children and attributes are source objects of a node, and its parent is
 * its first destination node. Settings are read back by scanning the property table by name rather
 * than through typed fields. A scene's Create builds the scene first, then its root node and
 * global settings inside it, and destroyOwned tears down members before those two.
 */
#include "ondrel/fbx_sdk/fbxScene.hpp"

#include <algorithm>

namespace ondrel::fbxsdk {

// Scale factors are relative to the centimetre: cm is 1 and m is 100.
const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);

void FbxSystemUnit::ConvertScene(FbxScene* scene, const ConversionOptions& options) const {
    // A null scene is ignored and its settings are left untouched.
    if (scene == nullptr) return;
    // The ratio is the scene's factor over the target's: a scene in metres (100) converted to cm
    // (1) gives 100, so a translation of 2 becomes 200.
    const double ratio = scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor() / scale_;
    if (options.mConvertRrsNodes && ratio != 1.0) {
        // Depth-first walk with an explicit stack from the root; only Lcl Translation is scaled,
        // and rotation and scaling stay unchanged.
        std::vector<FbxNode*> pending{scene->GetRootNode()};
        while (!pending.empty()) {
            FbxNode* node = pending.back();
            pending.pop_back();
            FbxDouble3 t = node->LclTranslation.Get();
            node->LclTranslation.Set(FbxDouble3(t[0] * ratio, t[1] * ratio, t[2] * ratio));
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        }
    }
    // The unit is stored even when the ratio is 1 or node conversion is off.
    scene->GetGlobalSettings().SetSystemUnit(*this);
}

void FbxSystemUnit::ConvertScene(FbxScene* scene) const { ConvertScene(scene, ConversionOptions()); }

// ---- FbxGlobalSettings ----

FbxGlobalSettings::FbxGlobalSettings(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxObject(manager, scene, name) {
    // Y up, right-handed, centimetres, 30 fps: the values a new scene starts with.
    addEntry("UpAxis", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("UpAxisSign", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("FrontAxis", "int", "Integer", "", {ondrel::fbx::Property::int32(2)});
    addEntry("FrontAxisSign", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("CoordAxis", "int", "Integer", "", {ondrel::fbx::Property::int32(0)});
    addEntry("CoordAxisSign", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("OriginalUpAxis", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("OriginalUpAxisSign", "int", "Integer", "", {ondrel::fbx::Property::int32(1)});
    addEntry("UnitScaleFactor", "double", "Number", "", {ondrel::fbx::Property::float64(1.0)});
    addEntry("OriginalUnitScaleFactor", "double", "Number", "", {ondrel::fbx::Property::float64(1.0)});
    addEntry("AmbientColor", "ColorRGB", "Color", "",
             {ondrel::fbx::Property::float64(0), ondrel::fbx::Property::float64(0), ondrel::fbx::Property::float64(0)});
    addEntry("DefaultCamera", "KString", "", "", {ondrel::fbx::Property::string("Producer Perspective")});
    addEntry("TimeMode", "enum", "", "", {ondrel::fbx::Property::int32(FbxTime::eFrames30)});
    addEntry("TimeProtocol", "enum", "", "", {ondrel::fbx::Property::int32(2)});
    addEntry("SnapOnFrameMode", "enum", "", "", {ondrel::fbx::Property::int32(0)});
    addEntry("TimeSpanStart", "KTime", "Time", "", {ondrel::fbx::Property::int64(0)});
    // The default span runs from 0 to kTicksPerSecond ticks, one second.
    addEntry("TimeSpanStop", "KTime", "Time", "", {ondrel::fbx::Property::int64(FbxTime::kTicksPerSecond)});
    addEntry("CustomFrameRate", "double", "Number", "", {ondrel::fbx::Property::float64(-1.0)});
}

// Every entry is scanned, so the last one named UnitScaleFactor decides; with none the scale stays
// 1.0, the centimetre.
FbxSystemUnit FbxGlobalSettings::GetSystemUnit() const {
    double scale = 1.0;
    for (const FbxPropertyEntry& e : propertyTable())
        if (e.name == "UnitScaleFactor") fbxlayer::fromValues(e.values, scale);
    return FbxSystemUnit(scale);
}

// The current and the original factor are both set to the new unit's value.
void FbxGlobalSettings::SetSystemUnit(const FbxSystemUnit& unit) {
    addEntry("UnitScaleFactor", "double", "Number", "", fbxlayer::toValues(unit.GetScaleFactor()));
    addEntry("OriginalUnitScaleFactor", "double", "Number", "", fbxlayer::toValues(unit.GetScaleFactor()));
}

void FbxGlobalSettings::SetTimeMode(FbxTime::EMode mode) {
    addEntry("TimeMode", "enum", "", "", fbxlayer::toValues(int(mode)));
}

// A stored mode below 0 or above eFrames119dot88 gives eDefaultMode; with no entry the mode stays
// 0, which is in range and is returned as EMode(0).
FbxTime::EMode FbxGlobalSettings::GetTimeMode() const {
    int mode = 0;
    for (const FbxPropertyEntry& e : propertyTable())
        if (e.name == "TimeMode") fbxlayer::fromValues(e.values, mode);
    return mode >= 0 && mode <= FbxTime::eFrames119dot88 ? FbxTime::EMode(mode) : FbxTime::eDefaultMode;
}

// ---- FbxNodeAttribute ----

FbxNodeAttribute::EType FbxNodeAttribute::GetAttributeType() const {
    // "Null" maps to eNull, "LimbNode" and "Root" to eSkeleton, and any other subclass to
    // eUnknown.
    const std::string subclass = fileSubclass();
    if (subclass == "Null") return eNull;
    if (subclass == "LimbNode" || subclass == "Root") return eSkeleton;
    return eUnknown;
}

// ---- FbxNode ----

FbxNode::FbxNode(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxObject(manager, scene, name),
      LclTranslation(this, "Lcl Translation", "Lcl Translation", "", "A", FbxDouble3(0, 0, 0)),
      LclRotation(this, "Lcl Rotation", "Lcl Rotation", "", "A", FbxDouble3(0, 0, 0)),
      LclScaling(this, "Lcl Scaling", "Lcl Scaling", "", "A", FbxDouble3(1, 1, 1)) {}

FbxNode* FbxNode::Create(FbxManager* manager, const char* name) { return createIn<FbxNode>(manager, nullptr, name); }
FbxNode* FbxNode::Create(FbxObject* container, const char* name) { return createIn<FbxNode>(container, name); }

std::vector<FbxObject*> FbxNode::sourceObjects() const { return FbxObject::sourceObjects(); }

// Refuses null, itself, and any ancestor of this node, so no cycle can form: with A the parent of
// B, B->AddChild(A) finds A among B's ancestors and returns false. A child that already has a
// parent is disconnected from it first.
bool FbxNode::AddChild(FbxNode* child) {
    if (child == nullptr || child == this) return false;
    for (FbxNode* up = GetParent(); up != nullptr; up = up->GetParent())
        if (up == child) return false;
    if (FbxNode* former = child->GetParent()) former->DisconnectSrcObject(child);
    return ConnectSrcObject(child);
}

FbxNode* FbxNode::GetParent() const { return GetDstObject<FbxNode>(0); }

// n is fixed at the direct child count, so the recursion visits only direct children and adds each
// one's whole subtree.
int FbxNode::GetChildCount(bool recursive) const {
    int count = GetSrcObjectCount<FbxNode>();
    if (recursive)
        for (int i = 0, n = count; i < n; ++i) count += GetChild(i)->GetChildCount(true);
    return count;
}

// A negative index gives nullptr; the upper bound is left to GetSrcObject.
FbxNode* FbxNode::GetChild(int index) const { return index < 0 ? nullptr : GetSrcObject<FbxNode>(index); }

FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute) {
    while (FbxNodeAttribute* old = GetNodeAttribute()) DisconnectSrcObject(old);
    if (attribute != nullptr) ConnectSrcObject(attribute);
    return attribute;
}

FbxNodeAttribute* FbxNode::GetNodeAttribute() const { return GetSrcObject<FbxNodeAttribute>(0); }

std::string FbxNode::fileSubclass() const {
    // A subclass kept from the file wins; otherwise no attribute gives "Null", a mesh "Mesh", a
    // skeleton "LimbNode", and anything else "Null".
    if (!keptSubclass_.empty()) return keptSubclass_;
    const FbxNodeAttribute* attribute = GetNodeAttribute();
    if (attribute == nullptr) return "Null";
    switch (attribute->GetAttributeType()) {
        case FbxNodeAttribute::eMesh:
            return "Mesh";
        case FbxNodeAttribute::eSkeleton:
            return "LimbNode";
        default:
            return "Null";
    }
}

// ---- FbxScene ----

FbxScene::FbxScene(FbxManager& manager, FbxScene*, const char* name) : FbxDocument(manager, nullptr, name) {}

FbxScene* FbxScene::Create(FbxManager* manager, const char* name) {
    FbxScene* scene = createIn<FbxScene>(manager, nullptr, name);
    // If the scene itself could not be made, no root node or settings are created.
    if (scene == nullptr) return nullptr;
    scene->root_ = createIn<FbxNode>(manager, scene, "RootNode");
    scene->settings_ = createIn<FbxGlobalSettings>(manager, scene, "GlobalSettings");
    return scene;
}

void FbxScene::forgetMember(FbxObject* member) {
    // Removes every occurrence of member, not just the first.
    members_.erase(std::remove(members_.begin(), members_.end(), member), members_.end());
}

void FbxScene::destroyOwned() {
    while (!members_.empty()) members_.back()->Destroy();
    root_->Destroy();
    settings_->Destroy();
}

}  // namespace ondrel::fbxsdk
