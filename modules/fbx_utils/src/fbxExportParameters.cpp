/*
 * Builds the defaults behind defaultParameters; copying, assignment and destruction are
 * member-wise defaults defined out of line here, so every string and switch is carried over as is.
 */
#include "ondrel/fbx_utils/fbxExportParameters.hpp"

// Private, so callers get instances only from defaultParameters or by copying an existing one.
FBXExportParameters::FBXExportParameters()
    : sceneName("Scene"),
      meshName("Mesh"),
      nodeName("Head"),
      uvSetName("UVmap"),
      textureName("Diffuse Texture"),
      materialName("head_material"),
      texturePath(),
      exportAsFbx2014(true),
      singleBlendShapeDeformer(false) {}

FBXExportParameters FBXExportParameters::defaultParameters() { return FBXExportParameters(); }

FBXExportParameters::FBXExportParameters(const FBXExportParameters& other) = default;
FBXExportParameters& FBXExportParameters::operator=(const FBXExportParameters& other) = default;
FBXExportParameters::~FBXExportParameters() = default;
