#include <vector>

#include "exactKeyTable.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/vertexKey.hpp"

void mergeCloseVertices(const std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces) {
    vorlune::checkFaceIndices(faces, vertices.size());

    // Equality of floats is transitive once NaN is excluded, so "the earliest equal vertex" found
    // through a table hashed on the exact bits (and compared as floats: 0 equals -0) is what the
    // pairwise search would pick.
    const size_t count = vertices.size();
    std::vector<uint32_t> replacement(count);
    vorlune::detail::ExactKeyTable table(count);
    vorlune::VertexKey key;
    for (size_t i = 0; i < count; ++i) {
        replacement[i] = static_cast<uint32_t>(i);
        if (!vorlune::makeVertexKey(vertices[i], key)) continue;
        const cv::Point3f& point = vertices[i];
        replacement[i] = table
                             .findOrInsert(vorlune::detail::mixKeyWords(key[0], key[1], key[2]),
                                           static_cast<uint32_t>(i),
                                           [&](uint32_t earlier) { return vertices[earlier] == point; })
                             .first;
    }
    for (auto& face : faces)
        for (size_t& index : face) index = replacement[index];
}
