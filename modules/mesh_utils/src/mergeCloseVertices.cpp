#include <vector>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/vertexKey.hpp"

void mergeCloseVertices(const std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces) {
    vorlune::checkFaceIndices(faces, vertices.size());

    // Equality of floats is transitive once NaN is excluded, so "the earliest equal vertex" found
    // through a hash of the exact bits is what the pairwise search would pick. An open-addressing
    // table of indices (0 = empty slot) avoids one heap node per vertex.
    const size_t count = vertices.size();
    std::vector<size_t> replacement(count);
    std::vector<vorlune::VertexKey> keys(count);
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<size_t> slots(capacity, 0);
    const vorlune::VertexKeyHash hash;
    for (size_t i = 0; i < count; ++i) {
        replacement[i] = i;
        if (!vorlune::makeVertexKey(vertices[i], keys[i])) continue;
        for (size_t slot = hash(keys[i]) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == 0) {
                slots[slot] = i + 1;
                break;
            }
            if (keys[slots[slot] - 1] == keys[i]) {
                replacement[i] = slots[slot] - 1;
                break;
            }
        }
    }
    for (auto& face : faces)
        for (size_t& index : face) index = replacement[index];
}
