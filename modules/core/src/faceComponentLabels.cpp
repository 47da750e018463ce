#include "ondrel/core/faceComponentLabels.hpp"

#include "meshVertexPairs.hpp"

namespace vorlune {

namespace {

// Root of f's set with path halving; roots are the lowest face of their set.
size_t findRoot(std::vector<size_t>& parent, size_t f) {
    while (parent[f] != f) {
        parent[f] = parent[parent[f]];
        f = parent[f];
    }
    return f;
}

}  // namespace

size_t labelFacesBySharedVertexPairs(const std::vector<std::vector<size_t>>& faces, std::vector<size_t>& labels) {
    const std::vector<detail::VertexPairOfFace> pairs = detail::sortedVertexPairs(faces);
    std::vector<size_t> parent(faces.size());
    for (size_t f = 0; f < parent.size(); ++f) parent[f] = f;

    // Each run of equal pairs lists its faces in increasing order; joining every face of the run
    // to the run's first one, the lower root always becoming the parent, keeps each set rooted at
    // its lowest face.
    size_t begin = 0;
    while (begin < pairs.size()) {
        size_t end = begin + 1;
        while (end < pairs.size() && pairs[end].v0 == pairs[begin].v0 && pairs[end].v1 == pairs[begin].v1) {
            size_t a = findRoot(parent, pairs[begin].face);
            size_t b = findRoot(parent, pairs[end].face);
            if (a != b) {
                if (a < b) parent[b] = a;
                else parent[a] = b;
            }
            ++end;
        }
        begin = end;
    }

    // A root precedes every other face of its set, so its label exists when they are reached.
    std::vector<size_t> result(faces.size());
    size_t count = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t root = findRoot(parent, f);
        result[f] = root == f ? count++ : result[root];
    }
    labels.swap(result);
    return count;
}

}  // namespace vorlune
