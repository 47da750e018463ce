// The C function that exports a mesh handle as an FBX file.

#include <stdexcept>
#include <string>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"
#include "velmora_core.h"

extern "C" {

int saveMeshToFbx(vorlune_Mesh* mesh, const char* fbxPath, const char* texturePath) {
    return vorlune::runGuarded("saveMeshToFbx", [&] {
        if (mesh == nullptr || fbxPath == nullptr || texturePath == nullptr)
            throw std::invalid_argument("saveMeshToFbx: mesh, fbxPath and texturePath must not be null");
        FBXExportParameters parameters = FBXExportParameters::defaultParameters();
        parameters.exportAsFbx2014 = false;
        parameters.singleBlendShapeDeformer = true;
        parameters.texturePath = texturePath;
        const std::string texture = texturePath;
        const std::string path = fbxPath;
        vorlune::convertModelWithBinaryBlendshapesToFbx(*mesh, texture, parameters, path, nullptr);
    });
}

}  // extern "C"
