#pragma once

// Scene, global settings, units and the node hierarchy of our FBX scene model.

#include <map>

#include "ondrel/fbx_sdk/fbxCore.hpp"

namespace ondrel::fbxsdk {

class FbxNode;
class FbxMesh;
class FbxSurfaceMaterial;

// Length unit of a scene, as centimetres per unit.
class VELMORA_EXPORT FbxSystemUnit {
public:
    struct ConversionOptions {
        bool mConvertRrsNodes = true;
        bool mConvertLimits = true;
        bool mConvertClusters = true;
        bool mConvertLightIntensity = true;
        bool mConvertPhotometricLProperties = true;
        bool mConvertCameraClipPlanes = true;
    };
    // The factor is taken as given (the file's "UnitScaleFactor"); no value is refused.
    explicit FbxSystemUnit(double centimetresPerUnit = 1.0) : scale_(centimetresPerUnit) {}
    // Centimetres per unit.
    double GetScaleFactor() const { return scale_; }
    bool operator==(const FbxSystemUnit& o) const { return scale_ == o.scale_; }
    bool operator!=(const FbxSystemUnit& o) const { return !(*this == o); }
    // Makes this the scene's unit. With mConvertRrsNodes the local translations of all nodes are
    // rescaled to keep their size; geometry is never rescaled.
    // A null scene is left alone. The one-argument form uses the default options.
    void ConvertScene(FbxScene* scene, const ConversionOptions& options) const;
    void ConvertScene(FbxScene* scene) const;

    // Centimetres (1 cm per unit) and metres (100 cm per unit).
    static const FbxSystemUnit cm;
    static const FbxSystemUnit m;

private:
    double scale_;
};

// The scene-wide settings written as "GlobalSettings": axes, unit, time mode.
class VELMORA_EXPORT FbxGlobalSettings : public FbxObject {
public:
    // The "UnitScaleFactor" property (centimetres when the file had none). Setting it changes
    // no node or geometry; FbxSystemUnit::ConvertScene does that.
    FbxSystemUnit GetSystemUnit() const;
    void SetSystemUnit(const FbxSystemUnit& unit);
    // The "TimeMode" property: the frame rate the scene's animation keys were authored at.
    void SetTimeMode(FbxTime::EMode mode);
    FbxTime::EMode GetTimeMode() const;

    const char* fileRecordName() const override { return "GlobalSettings"; }

protected:
    friend class FbxObject;
    friend class FbxScene;
    FbxGlobalSettings(FbxManager& manager, FbxScene* scene, const char* name);
};

// What a node carries: a mesh, a skeleton joint, a null.
class VELMORA_EXPORT FbxNodeAttribute : public FbxObject {
public:
    enum EType { eUnknown = 0, eNull = 1, eMarker = 2, eSkeleton = 3, eMesh = 4 };
    // What the attribute is; eUnknown for an attribute kept from a file of a kind the layer does not model.
    virtual EType GetAttributeType() const;
    // The nodes that carry this attribute, in connection order; null past the end.
    int GetNodeCount() const { return GetDstObjectCount<FbxNode>(); }
    FbxNode* GetNode(int index = 0) const { return GetDstObject<FbxNode>(index); }

    const char* fileRecordName() const override { return "NodeAttribute"; }

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;
};

// A transform node of the scene hierarchy ("Model" in files).
class VELMORA_EXPORT FbxNode : public FbxObject {
public:
    enum EShadingMode { eHardShading = 0, eWireFrame = 1, eFlatShading = 2, eLightShading = 3, eTextureShading = 4,
                        eFullShading = 5 };
    // Null for a null manager or container. Created in a scene (or in an object of one), the node
    // is a member of that scene but hangs under no parent until AddChild.
    static FbxNode* Create(FbxManager* manager, const char* name);
    static FbxNode* Create(FbxObject* container, const char* name);

    // Appends `child` (detaching it from its former parent); false for null, self or an ancestor.
    bool AddChild(FbxNode* child);
    // Null for a root or a detached node.
    FbxNode* GetParent() const;
    // Direct children, or every descendant with `recursive`.
    int GetChildCount(bool recursive = false) const;
    // The direct child at `index` in the order added; null when out of range.
    FbxNode* GetChild(int index) const;

    // Replaces the node's attribute (null removes it); returns the attribute set.
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);
    // Null when the node carries none; GetMesh also when the attribute is not a mesh.
    FbxNodeAttribute* GetNodeAttribute() const;
    FbxMesh* GetMesh() const;

    // Kept for callers; not written to files.
    void SetShadingMode(EShadingMode mode) { shadingMode_ = mode; }
    EShadingMode GetShadingMode() const { return shadingMode_; }
    // Adds a material (once) and returns its index among the node's materials.
    // -1 for a null material.
    int AddMaterial(FbxSurfaceMaterial* material);
    int GetMaterialCount() const;
    // Null when `index` is out of range.
    FbxSurfaceMaterial* GetMaterial(int index) const;

    // The node's local transform: translation, Euler rotation in degrees (XYZ order), scale.
    FbxPropertyT<FbxDouble3> LclTranslation;
    FbxPropertyT<FbxDouble3> LclRotation;
    FbxPropertyT<FbxDouble3> LclScaling;

    const char* fileRecordName() const override { return "Model"; }
    VELMORA_HIDDEN std::string fileSubclass() const override;
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    FbxNode(FbxManager& manager, FbxScene* scene, const char* name);
    VELMORA_HIDDEN std::vector<FbxObject*> sourceObjects() const override;

private:
    EShadingMode shadingMode_ = eHardShading;
};

// A container of scene objects (the scene's base class in the SDK's hierarchy).
class VELMORA_EXPORT FbxDocument : public FbxCollection {
protected:
    using FbxCollection::FbxCollection;
};

// A scene: its root node, global settings and every object created in it.
class VELMORA_EXPORT FbxScene : public FbxDocument {
public:
    // Never null for a valid manager.
    static FbxScene* Create(FbxManager* manager, const char* name);
    // The root node and the settings exist for the scene's whole life and are never null.
    FbxNode* GetRootNode() const { return root_; }
    FbxGlobalSettings& GetGlobalSettings() const { return *settings_; }

    // Internal: the objects created in this scene, in creation order (root and settings excluded).
    const std::vector<FbxObject*>& members() const { return members_; }
    void addMember(FbxObject* object) {
        members_.push_back(object);
        object->memberOf_ = this;
    }
    // Top-level records of a loaded file the layer does not model, written back unchanged.
    std::vector<ondrel::fbx::Record>& keptTopLevel() { return keptTopLevel_; }
    // Connection records of kinds the layer does not model (e.g. "PP"), written back unchanged.
    std::vector<ondrel::fbx::Record>& keptConnections() { return keptConnections_; }
    // The "PropertyTemplate" records of a loaded file's "Definitions", by object type.
    std::map<std::string, std::vector<ondrel::fbx::Record>>& keptPropertyTemplates() { return keptTemplates_; }
    const std::map<std::string, std::vector<ondrel::fbx::Record>>& keptPropertyTemplates() const {
        return keptTemplates_;
    }
    // The file's "Takes/Current" when loaded.
    std::string currentTakeName;

protected:
    friend class FbxObject;
    FbxScene(FbxManager& manager, FbxScene* scene, const char* name);
    std::vector<FbxObject*> sourceObjects() const override { return members_; }
    VELMORA_HIDDEN void destroyOwned() override;
    VELMORA_HIDDEN void forgetMember(FbxObject* member) override;

private:
    FbxNode* root_ = nullptr;
    FbxGlobalSettings* settings_ = nullptr;
    std::vector<FbxObject*> members_;
    std::vector<ondrel::fbx::Record> keptTopLevel_;
    std::vector<ondrel::fbx::Record> keptConnections_;
    std::map<std::string, std::vector<ondrel::fbx::Record>> keptTemplates_;
};

template <class T>
T* FbxObject::createIn(FbxObject* container, const char* name) {
    if (container == nullptr) return nullptr;
    FbxScene* scene = dynamic_cast<FbxScene*>(container);
    if (scene == nullptr) scene = container->GetScene();
    T* object = createIn<T>(container->GetFbxManager(), scene, name);
    if (scene != nullptr) scene->addMember(object);
    return object;
}

}  // namespace ondrel::fbxsdk
