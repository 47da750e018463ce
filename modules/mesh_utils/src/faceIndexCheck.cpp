#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {

void checkFaceIndices(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t index : faces[f])
            VORLUNE_CHECK_LT(index, vertexCount) << "face " << f << " names a vertex that does not exist";
}

}  // namespace vorlune

bool isFaceDegenerated(const std::vector<size_t>& face) {
    const size_t n = face.size();
    for (size_t k = 0; k < n; ++k)
        if (face[k] == face[(k + 1) % n]) return true;
    return false;
}
