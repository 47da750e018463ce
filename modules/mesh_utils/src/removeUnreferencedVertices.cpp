/*
 * Drops the vertices no face names, along with their weights, and renumbers the faces after
 * checking the indices and the weight count.
 */
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "referencedVertexCompaction.hpp"

void removeUnreferencedVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                std::vector<float>* verticesWeights, std::vector<size_t>* newToOldIndices) {
    vorlune::checkFaceIndices(faces, vertices.size());
    if (verticesWeights) {
        VORLUNE_CHECK_EQ(verticesWeights->size(), vertices.size());
    }
    // The identity redirect lets the faces be read as they are.
    vorlune::detail::compactReferencedVertices(
        vertices, faces, [](size_t index) { return index; }, verticesWeights, newToOldIndices);
}
