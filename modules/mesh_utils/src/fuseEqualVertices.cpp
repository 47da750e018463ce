#include <atomic>
#include <memory>

#include "earliestEqualVertices.hpp"
#include "faceBlocks.hpp"
#include "ondrel/mesh_utils/equalVertexFusing.hpp"

namespace vorlune::detail {

void fuseEqualVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                       std::vector<size_t>& newToOldIndices) {
    const size_t count = vertices.size();
    const std::vector<uint32_t> earliest = earliestEqualVertices(vertices);

    // A vertex is kept when some corner names it or a vertex fused into it; marks are set from
    // several threads at once, every store writing the same 1.
    std::unique_ptr<std::atomic<uint8_t>[]> used(new std::atomic<uint8_t>[count]());
    forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t index : faces[f]) used[earliest[index]].store(1, std::memory_order_relaxed);
    });

    newToOldIndices.clear();
    std::vector<uint32_t> newIndex(count);
    std::vector<cv::Point3f> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!used[i].load(std::memory_order_relaxed)) continue;
        newIndex[i] = static_cast<uint32_t>(kept.size());
        kept.push_back(vertices[i]);
        newToOldIndices.push_back(i);
    }
    // Every vertex kept means none was fused (a fused vertex is named by no face afterwards).
    if (kept.size() == count) return;

    vertices.swap(kept);
    forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t& index : faces[f]) index = newIndex[earliest[index]];
    });
}

}  // namespace vorlune::detail
