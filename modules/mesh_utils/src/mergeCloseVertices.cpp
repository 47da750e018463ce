#include <vector>

#include "earliestEqualVertices.hpp"
#include "faceBlocks.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"

void mergeCloseVertices(const std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces) {
    vorlune::checkFaceIndices(faces, vertices.size());
    // The earliest equal vertex is what the pairwise search in ascending order would pick.
    const std::vector<uint32_t> replacement = vorlune::detail::earliestEqualVertices(vertices);
    vorlune::detail::forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t& index : faces[f]) index = replacement[index];
    });
}
