#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

void removeUnreferencedVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                std::vector<float>* verticesWeights, std::vector<size_t>* newToOldIndices) {
    vorlune::checkFaceIndices(faces, vertices.size());
    if (verticesWeights) {
        VORLUNE_CHECK_EQ(verticesWeights->size(), vertices.size());
    }

    std::vector<bool> used(vertices.size(), false);
    for (const auto& face : faces)
        for (size_t index : face) used[index] = true;

    if (newToOldIndices) newToOldIndices->clear();
    constexpr size_t unused = static_cast<size_t>(-1);
    std::vector<size_t> oldToNew(vertices.size(), unused);
    std::vector<cv::Point3f> keptVertices;
    std::vector<float> keptWeights;
    keptVertices.reserve(vertices.size());
    if (verticesWeights) keptWeights.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (!used[i]) continue;
        oldToNew[i] = keptVertices.size();
        keptVertices.push_back(vertices[i]);
        if (verticesWeights) keptWeights.push_back((*verticesWeights)[i]);
        if (newToOldIndices) newToOldIndices->push_back(i);
    }
    if (keptVertices.size() == vertices.size()) return;

    vertices.swap(keptVertices);
    if (verticesWeights) verticesWeights->swap(keptWeights);
    for (auto& face : faces)
        for (size_t& index : face) index = oldToNew[index];
}
