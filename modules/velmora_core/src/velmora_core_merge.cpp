#include "velmora_core.h"

#include <stdexcept>

#include "ondrel/core/mesh.hpp"
#include "ondrel/mesh_utils/mergeMeshes.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"

extern "C" {

int mergeMeshObjects(vorlune_Mesh* first, vorlune_Mesh* second) {
    return vorlune::runGuarded("mergeMeshObjects", [&] {
        if (first == nullptr || second == nullptr)
            throw std::invalid_argument("mergeMeshObjects: a mesh handle is null");
        // Meshes made through this interface keep normalised texture coordinates.
        mergeMeshes(*first, *second, true, true);
    });
}

}  // extern "C"
