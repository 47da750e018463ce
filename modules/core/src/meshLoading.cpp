#include <stdexcept>

#include "ondrel/core/mesh.hpp"

namespace vorlune {

// Only the empty mesh can be built until the model-file readers are linked in; they replace the
// body below with the full loading pipeline.
void Mesh::initialize(std::istream* /*stream*/, const std::string& filename, bool /*findEdges*/,
                      bool /*readNormals*/, bool /*readTexture*/, std::string* /*textureName*/) {
    encrypt = false;
    physicalUnits = PHYSICAL_UNITS_METERS;
    if (filename.empty()) return;
    throw std::runtime_error(filename + ": reading model files is not available in this build");
}

}  // namespace vorlune
