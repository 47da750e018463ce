#pragma once

#include <cstddef>
#include <vector>

// Internal to the library (not exported): the connectivity shared by the mesh model's component
// split and the mesh processing's face components.

namespace vorlune {

// Labels every face with the number of its connected piece, where two faces are connected when
// they share a vertex pair by index (an edge, a polygon diagonal, any face on a non-manifold
// edge); one shared vertex does not connect. Pieces are numbered from 0 in the order of their
// lowest face, so face 0 is in piece 0; a face with fewer than two indices is a piece of its own.
// Vertex indices are not checked against any array. `labels` is replaced; returns the number of
// pieces. O(P log P) for P vertex pairs (a union-find over the sorted pairs); throws
// std::length_error when the pair count exceeds the address range.
size_t labelFacesBySharedVertexPairs(const std::vector<std::vector<size_t>>& faces, std::vector<size_t>& labels);

}  // namespace vorlune
