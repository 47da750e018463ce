#include <atomic>
#include <memory>

#include "faceBlocks.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

void removeUnreferencedVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                std::vector<float>* verticesWeights, std::vector<size_t>* newToOldIndices) {
    vorlune::checkFaceIndices(faces, vertices.size());
    if (verticesWeights) {
        VORLUNE_CHECK_EQ(verticesWeights->size(), vertices.size());
    }

    // Marks are set from several threads at once; every store writes the same 1.
    const size_t count = vertices.size();
    std::unique_ptr<std::atomic<uint8_t>[]> used(new std::atomic<uint8_t>[count]());
    vorlune::detail::forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t index : faces[f]) used[index].store(1, std::memory_order_relaxed);
    });

    if (newToOldIndices) newToOldIndices->clear();
    constexpr size_t unused = static_cast<size_t>(-1);
    std::vector<size_t> oldToNew(count, unused);
    std::vector<cv::Point3f> keptVertices;
    std::vector<float> keptWeights;
    keptVertices.reserve(count);
    if (verticesWeights) keptWeights.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!used[i].load(std::memory_order_relaxed)) continue;
        oldToNew[i] = keptVertices.size();
        keptVertices.push_back(vertices[i]);
        if (verticesWeights) keptWeights.push_back((*verticesWeights)[i]);
        if (newToOldIndices) newToOldIndices->push_back(i);
    }
    if (keptVertices.size() == count) return;

    vertices.swap(keptVertices);
    if (verticesWeights) verticesWeights->swap(keptWeights);
    vorlune::detail::forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t& index : faces[f]) index = oldToNew[index];
    });
}
