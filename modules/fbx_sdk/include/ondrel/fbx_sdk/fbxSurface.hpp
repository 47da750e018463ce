#pragma once

// Materials and file textures.

#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

class VELMORA_EXPORT FbxSurfaceMaterial : public FbxObject {
public:
    // File names of the colour properties textures connect to.
    static constexpr const char* sDiffuse = "DiffuseColor";
    static constexpr const char* sEmissive = "EmissiveColor";
    static constexpr const char* sAmbient = "AmbientColor";
    static constexpr const char* sSpecular = "SpecularColor";
    static constexpr const char* sNormalMap = "NormalMap";

    // Written as the "ShadingModel" record ("phong", "lambert").
    FbxPropertyT<FbxString> ShadingModel;

    const char* fileRecordName() const override { return "Material"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    FbxSurfaceMaterial(FbxManager& manager, FbxScene* scene, const char* name);
};

// A Lambert material; its colour properties carry the defaults a new file gets.
class VELMORA_EXPORT FbxSurfaceLambert : public FbxSurfaceMaterial {
public:
    // A new material owned by `manager` (or by the manager of `container`, and a member of its
    // scene); null for a null manager or container.
    static FbxSurfaceLambert* Create(FbxManager* manager, const char* name);
    static FbxSurfaceLambert* Create(FbxObject* container, const char* name);

    FbxPropertyT<FbxDouble3> Emissive;
    FbxPropertyT<FbxDouble> EmissiveFactor;
    FbxPropertyT<FbxDouble3> Ambient;
    FbxPropertyT<FbxDouble> AmbientFactor;
    FbxPropertyT<FbxDouble3> Diffuse;
    FbxPropertyT<FbxDouble> DiffuseFactor;
    FbxPropertyT<FbxDouble> TransparencyFactor;

protected:
    friend class FbxObject;
    FbxSurfaceLambert(FbxManager& manager, FbxScene* scene, const char* name);
};

// A Phong material: Lambert's properties plus specular ones, "ShadingModel" "Phong".
class VELMORA_EXPORT FbxSurfacePhong : public FbxSurfaceLambert {
public:
    // As FbxSurfaceLambert::Create: null for a null manager or container.
    static FbxSurfacePhong* Create(FbxManager* manager, const char* name);
    static FbxSurfacePhong* Create(FbxObject* container, const char* name);

    FbxPropertyT<FbxDouble3> Specular;
    FbxPropertyT<FbxDouble> SpecularFactor;
    // Stored as "ShininessExponent"; files also get "Shininess" with the same value.
    FbxPropertyT<FbxDouble> Shininess;

protected:
    friend class FbxObject;
    FbxSurfacePhong(FbxManager& manager, FbxScene* scene, const char* name);
};

class VELMORA_EXPORT FbxTexture : public FbxObject {
public:
    enum ETextureUse { eStandard = 0, eShadowMap = 1, eLightMap = 2, eSphericalReflectionMap = 3,
                       eSphereReflectionMap = 4, eBumpNormalMap = 5 };
    enum EMappingType { eNull = 0, ePlanar = 1, eSpherical = 2, eCylindrical = 3, eBox = 4, eFace = 5, eUV = 6,
                        eEnvironment = 7 };
    // The setters store the value in the texture's properties, written as the file's
    // "Properties70" entries; none refuses a value. The getters give the stored value, or the
    // default (translation 0, scale 1) when a loaded file lacked the entry.
    void SetTextureUse(ETextureUse use);
    void SetMappingType(EMappingType type);
    void SetSwapUV(bool swap);
    void SetTranslation(double u, double v);
    void SetScale(double u, double v);
    void SetRotation(double u, double v, double w = 0.0);
    double GetTranslationU() const;
    double GetTranslationV() const;
    double GetScaleU() const;
    double GetScaleV() const;

    const char* fileRecordName() const override { return "Texture"; }

protected:
    friend class FbxObject;
    FbxTexture(FbxManager& manager, FbxScene* scene, const char* name);
};

// A texture read from an image file; export writes it with a "Video" clip of the same path,
// the image bytes embedded when embedding is on and the file exists.
class VELMORA_EXPORT FbxFileTexture : public FbxTexture {
public:
    enum EMaterialUse { eModelMaterial = 0, eDefaultMaterial = 1 };
    // As FbxSurfaceLambert::Create: null for a null manager or container.
    static FbxFileTexture* Create(FbxManager* manager, const char* name);
    static FbxFileTexture* Create(FbxObject* container, const char* name);
    // Sets the absolute and relative file name to `path`, as given; false (name unchanged) for a
    // null path. The file need not exist.
    bool SetFileName(const char* path);
    const char* GetFileName() const { return fileName_.c_str(); }
    const char* GetRelativeFileName() const { return relativeFileName_.c_str(); }
    void SetMaterialUse(EMaterialUse use);

    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxTexture::FbxTexture;

private:
    std::string fileName_;
    std::string relativeFileName_;
};

// The clip behind a file texture (created by export; kept when loaded).
class VELMORA_EXPORT FbxVideo : public FbxObject {
public:
    // A clip owned by the manager of `container`; null for a null container.
    static FbxVideo* Create(FbxObject* container, const char* name);
    std::string fileName;
    std::string relativeFileName;
    std::string content;  // embedded image bytes, empty when not embedded

    const char* fileRecordName() const override { return "Video"; }
    std::string fileSubclass() const override { return "Clip"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;
};

}  // namespace ondrel::fbxsdk
