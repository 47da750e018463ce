/*
 * Builds materials and textures with their default property entries and gives typed setters and
 * getters over those entries by name. Lambert adds emissive, ambient, diffuse and transparency
 * values on top of the material's ShadingModel, and Phong extends Lambert with specular values and
 * switches ShadingModel to "Phong". Texture settings live only in the property table, read and
 * written through setValue and getValue, while a file texture keeps its file name and relative
 * file name in fields.
 */
#include "ondrel/fbx_sdk/fbxSurface.hpp"

namespace ondrel::fbxsdk {

FbxSurfaceMaterial::FbxSurfaceMaterial(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxObject(manager, scene, name), ShadingModel(this, "ShadingModel", "KString", "", "", FbxString("Lambert")) {}

FbxSurfaceLambert::FbxSurfaceLambert(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxSurfaceMaterial(manager, scene, name),
      Emissive(this, "EmissiveColor", "Color", "", "A", FbxDouble3(0, 0, 0)),
      EmissiveFactor(this, "EmissiveFactor", "Number", "", "A", 1.0),
      Ambient(this, "AmbientColor", "Color", "", "A", FbxDouble3(0.2, 0.2, 0.2)),
      AmbientFactor(this, "AmbientFactor", "Number", "", "A", 1.0),
      Diffuse(this, "DiffuseColor", "Color", "", "A", FbxDouble3(0.8, 0.8, 0.8)),
      DiffuseFactor(this, "DiffuseFactor", "Number", "", "A", 1.0),
      TransparencyFactor(this, "TransparencyFactor", "Number", "", "A", 0.0) {}

FbxSurfaceLambert* FbxSurfaceLambert::Create(FbxManager* manager, const char* name) {
    return createIn<FbxSurfaceLambert>(manager, nullptr, name);
}
FbxSurfaceLambert* FbxSurfaceLambert::Create(FbxObject* container, const char* name) {
    return createIn<FbxSurfaceLambert>(container, name);
}

FbxSurfacePhong::FbxSurfacePhong(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxSurfaceLambert(manager, scene, name),
      Specular(this, "SpecularColor", "Color", "", "A", FbxDouble3(0.2, 0.2, 0.2)),
      SpecularFactor(this, "SpecularFactor", "Number", "", "A", 1.0),
      Shininess(this, "ShininessExponent", "Number", "", "A", 20.0) {
    // Set runs after the Lambert base is built, replacing its "Lambert" default.
    ShadingModel.Set(FbxString("Phong"));
}

FbxSurfacePhong* FbxSurfacePhong::Create(FbxManager* manager, const char* name) {
    return createIn<FbxSurfacePhong>(manager, nullptr, name);
}
FbxSurfacePhong* FbxSurfacePhong::Create(FbxObject* container, const char* name) {
    return createIn<FbxSurfacePhong>(container, name);
}

// ---- textures ----

FbxTexture::FbxTexture(FbxManager& manager, FbxScene* scene, const char* name) : FbxObject(manager, scene, name) {
    using ondrel::fbx::Property;
    addEntry("TextureTypeUse", "enum", "", "", {Property::int32(eStandard)});
    addEntry("CurrentMappingType", "enum", "", "", {Property::int32(eUV)});
    // UVSwap is typed "bool" but holds an int32 0.
    addEntry("UVSwap", "bool", "", "", {Property::int32(0)});
    addEntry("Translation", "Vector", "", "A", fbxlayer::toValues(FbxDouble3(0, 0, 0)));
    addEntry("Rotation", "Vector", "", "A", fbxlayer::toValues(FbxDouble3(0, 0, 0)));
    addEntry("Scaling", "Vector", "", "A", fbxlayer::toValues(FbxDouble3(1, 1, 1)));
    addEntry("UseMaterial", "bool", "", "", {Property::int32(1)});
    addEntry("WrapModeU", "enum", "", "", {Property::int32(0)});
    addEntry("WrapModeV", "enum", "", "", {Property::int32(0)});
}

void FbxTexture::SetTextureUse(ETextureUse use) { setValue("TextureTypeUse", int(use)); }
void FbxTexture::SetMappingType(EMappingType type) { setValue("CurrentMappingType", int(type)); }
void FbxTexture::SetSwapUV(bool swap) { setValue("UVSwap", swap); }
// Only U and V are taken: translation keeps its third component at 0 and scaling at 1.
void FbxTexture::SetTranslation(double u, double v) { setValue("Translation", FbxDouble3(u, v, 0)); }
void FbxTexture::SetScale(double u, double v) { setValue("Scaling", FbxDouble3(u, v, 1)); }
void FbxTexture::SetRotation(double u, double v, double w) { setValue("Rotation", FbxDouble3(u, v, w)); }
// The FbxDouble3 passed is the default handed to getValue: zero for translation, one for scale.
double FbxTexture::GetTranslationU() const { return getValue("Translation", FbxDouble3())[0]; }
double FbxTexture::GetTranslationV() const { return getValue("Translation", FbxDouble3())[1]; }
double FbxTexture::GetScaleU() const { return getValue("Scaling", FbxDouble3(1, 1, 1))[0]; }
double FbxTexture::GetScaleV() const { return getValue("Scaling", FbxDouble3(1, 1, 1))[1]; }

FbxFileTexture* FbxFileTexture::Create(FbxManager* manager, const char* name) {
    return createIn<FbxFileTexture>(manager, nullptr, name);
}
FbxFileTexture* FbxFileTexture::Create(FbxObject* container, const char* name) {
    return createIn<FbxFileTexture>(container, name);
}

bool FbxFileTexture::SetFileName(const char* path) {
    // A null path returns false and leaves both names as they were; otherwise the absolute and
    // relative names get the same path.
    if (path == nullptr) return false;
    fileName_ = path;
    relativeFileName_ = path;
    return true;
}

// UseMaterial is true only for eModelMaterial.
void FbxFileTexture::SetMaterialUse(EMaterialUse use) { setValue("UseMaterial", use == eModelMaterial); }

// A video is created only inside a container; there is no manager overload.
FbxVideo* FbxVideo::Create(FbxObject* container, const char* name) { return createIn<FbxVideo>(container, name); }

}  // namespace ondrel::fbxsdk
