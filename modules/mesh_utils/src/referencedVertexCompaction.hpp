#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "faceBlocks.hpp"

namespace vorlune::detail {

// Keeps, in order, the vertices that some face corner names through `redirect(index)` (a vertex
// index in range), compacts the weights alongside, fills `newToOldIndices` with the old index of
// every kept vertex and renumbers every corner to the new index of its redirected vertex. When
// every vertex is kept the arrays stay as they are: `redirect` must then be the identity on the
// indices the faces hold. Two parallel passes over the faces.
template <typename Redirect>
void compactReferencedVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                               const Redirect& redirect, std::vector<float>* verticesWeights,
                               std::vector<size_t>* newToOldIndices) {
    // Marks are set from several threads at once; every store writes the same 1.
    const size_t count = vertices.size();
    std::unique_ptr<std::atomic<uint8_t>[]> used(new std::atomic<uint8_t>[count]());
    forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t index : faces[f]) used[redirect(index)].store(1, std::memory_order_relaxed);
    });

    if (newToOldIndices) newToOldIndices->clear();
    std::vector<size_t> newIndex(count);
    std::vector<cv::Point3f> keptVertices;
    std::vector<float> keptWeights;
    keptVertices.reserve(count);
    if (verticesWeights) keptWeights.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!used[i].load(std::memory_order_relaxed)) continue;
        newIndex[i] = keptVertices.size();
        keptVertices.push_back(vertices[i]);
        if (verticesWeights) keptWeights.push_back((*verticesWeights)[i]);
        if (newToOldIndices) newToOldIndices->push_back(i);
    }
    if (keptVertices.size() == count) return;

    vertices.swap(keptVertices);
    if (verticesWeights) verticesWeights->swap(keptWeights);
    forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t& index : faces[f]) index = newIndex[redirect(index)];
    });
}

}  // namespace vorlune::detail
