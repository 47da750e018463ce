#pragma once

// The value types that carry what varies between FBX exports: object names and switches, and one
// animation to key into a scene.

#include <map>
#include <string>
#include <vector>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

// Names an FBX export gives to the scene and its objects, the texture file name and two switches.
// An empty `texturePath` means the file gets no material and no texture.
struct VELMORA_EXPORT FBXExportParameters {
    std::string sceneName;
    std::string meshName;
    std::string nodeName;
    std::string uvSetName;
    std::string textureName;
    std::string materialName;
    std::string texturePath;
    // true: the file is written as FBX 2014 (7400); false: the writer's own default version.
    bool exportAsFbx2014;
    // false: one blend-shape deformer per blendshape; true: one deformer "blendshapes" holding one
    // channel per blendshape.
    bool singleBlendShapeDeformer;

    // The defaults: "Scene", "Mesh", "Head", "UVmap", "Diffuse Texture", "head_material", an empty
    // texture path, exportAsFbx2014 true, singleBlendShapeDeformer false.
    static FBXExportParameters defaultParameters();

    FBXExportParameters(const FBXExportParameters& other);
    FBXExportParameters& operator=(const FBXExportParameters& other);
    ~FBXExportParameters();

private:
    FBXExportParameters();
};

// One animation for an FBX scene: a weight track per blendshape name (frame i keyed at
// value[i] * 100 / coeffScale percent), optional per-frame rigid poses of the mesh node, optional
// key times in seconds (empty: frame i at i / fps). Fillers set every member explicitly.
struct VELMORA_EXPORT MeshAnimation {
    std::map<std::string, std::vector<double>> blendshapesCoeffs;
    std::vector<PoseRT> poses;
    std::vector<double> timestamps;
    double fps;
    double coeffScale;
};
