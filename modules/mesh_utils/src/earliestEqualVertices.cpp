#include "earliestEqualVertices.hpp"

#include <algorithm>

#include "exactKeyTable.hpp"
#include "ondrel/mesh_utils/vertexKey.hpp"

namespace vorlune::detail {

std::vector<uint32_t> earliestEqualVertices(const std::vector<cv::Point3f>& vertices) {
    const size_t count = vertices.size();
    std::vector<uint32_t> earliest(count);
    ExactKeyTable table(count);
    // Equality of floats is transitive once NaN is excluded, so the first vertex stored for a key
    // is the earliest of its group. The table outgrows the caches on large meshes: hashes are made
    // a batch ahead and their slots prefetched, so the misses of a batch overlap.
    constexpr size_t kBatch = 16;
    uint64_t hashes[kBatch];
    bool comparable[kBatch];
    for (size_t start = 0; start < count; start += kBatch) {
        const size_t end = std::min(count, start + kBatch);
        for (size_t i = start; i < end; ++i) {
            VertexKey key;
            comparable[i - start] = makeVertexKey(vertices[i], key);
            hashes[i - start] = mixKeyWords(key[0], key[1], key[2]);
            table.prefetch(hashes[i - start]);
        }
        for (size_t i = start; i < end; ++i) {
            if (!comparable[i - start]) {
                earliest[i] = static_cast<uint32_t>(i);
                continue;
            }
            const cv::Point3f& point = vertices[i];
            earliest[i] = table
                              .findOrInsert(hashes[i - start], static_cast<uint32_t>(i),
                                            [&](uint32_t earlier) { return vertices[earlier] == point; })
                              .first;
        }
    }
    return earliest;
}

}  // namespace vorlune::detail
