#include <stdexcept>
#include <string>

#include "ondrel/core/mesh.hpp"
#include "ondrel/io/blendshapesApplication.hpp"
#include "ondrel/io/io_utils.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"
#include "ondrel/utils/strings.hpp"
#include "velmora_core.h"

namespace {

void requireArgument(const void* value, const char* name) {
    if (value == nullptr) throw std::invalid_argument(std::string(name) + " must not be null");
}

}  // namespace

extern "C" {

VELMORA_C_EXPORT int applyBlendshapesToMeshObject(vorlune_Mesh* mesh, const char* blendshapesDir,
                                                  const char* morphPoseText) {
    return vorlune::runGuarded("applyBlendshapesToMeshObject", [&] {
        requireArgument(mesh, "mesh");
        requireArgument(blendshapesDir, "blendshapesDir");
        requireArgument(morphPoseText, "morphPoseText");
        // An empty mesh would make every blendshape file an empty one: refuse it as a failed check.
        VORLUNE_CHECK(!mesh->vertices.empty()) << "the mesh has no vertices";
        MorphPose pose;
        loadMorphPose(vorlune::splitString(std::string(morphPoseText), "\n"), pose);
        applyBlendshapes(*mesh, std::string(blendshapesDir), pose.weights);
    });
}

VELMORA_C_EXPORT int loadBlendshapesForMeshObject(vorlune_Mesh* mesh, const char* blendshapesDir) {
    return vorlune::runGuarded("loadBlendshapesForMeshObject", [&] {
        requireArgument(mesh, "mesh");
        requireArgument(blendshapesDir, "blendshapesDir");
        const std::string folder = blendshapesDir;
        // A mistyped folder must not pass for a mesh without blendshapes: the loaded ones stay.
        if (!doesDirectoryExist(folder))
            throw std::runtime_error("loadBlendshapesForMeshObject: no folder " + folder);
        mesh->loadBlendshapes(folder);
    });
}

}  // extern "C"
