#include "ondrel/core/faceComponentLabels.hpp"

#include "ondrel/core/vertexPairs.hpp"
#include "ondrel/utils/disjointSets.hpp"

namespace vorlune {

size_t labelFacesBySharedVertexPairs(const std::vector<std::vector<size_t>>& faces, std::vector<size_t>& labels) {
    const std::vector<detail::VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    detail::DisjointSets sets(faces.size());

    // Each run of equal pairs joins every face of the run to the run's first one; sets stay rooted
    // at their lowest face.
    size_t begin = 0;
    while (begin < pairs.size()) {
        size_t end = begin + 1;
        while (end < pairs.size() && pairs[end].v0 == pairs[begin].v0 && pairs[end].v1 == pairs[begin].v1) {
            sets.unite(pairs[begin].face, pairs[end].face);
            ++end;
        }
        begin = end;
    }

    // A root precedes every other face of its set, so its label exists when they are reached.
    std::vector<size_t> result(faces.size());
    size_t count = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t root = sets.find(f);
        result[f] = root == f ? count++ : result[root];
    }
    labels.swap(result);
    return count;
}

}  // namespace vorlune
