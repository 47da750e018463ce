#include <unordered_map>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/vertexKey.hpp"

void mergeCloseVertices(const std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces) {
    vorlune::checkFaceIndices(faces, vertices.size());

    // Equality of floats is transitive once NaN is excluded, so "the earliest equal vertex" found
    // through a hash of the exact bits is what the pairwise search would pick.
    std::vector<size_t> replacement(vertices.size());
    std::unordered_map<vorlune::VertexKey, size_t, vorlune::VertexKeyHash> earliest;
    earliest.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        replacement[i] = i;
        vorlune::VertexKey key;
        if (!vorlune::makeVertexKey(vertices[i], key)) continue;
        auto inserted = earliest.emplace(key, i);
        if (!inserted.second) replacement[i] = inserted.first->second;
    }
    for (auto& face : faces)
        for (size_t& index : face) index = replacement[index];
}
