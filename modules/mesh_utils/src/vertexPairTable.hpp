#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vorlune {
namespace detail {

// The edge-to-faces map in flat form: every pair of corners of every face (its indices sorted,
// each pair of positions i < j, so a repeated index gives the pair (a, a)), one key per distinct
// pair, keys in increasing (smaller, larger) order and each key's faces in increasing face order,
// a face listed once per time it holds the pair, with a lookup by pair.
class VertexPairTable {
public:
    static constexpr size_t none = static_cast<size_t>(-1);

    // Indices must be below vertexCount (the caller checks them). Built from the core's sorted
    // pair array: O(P) for P pairs with dense indices.
    VertexPairTable(const std::vector<std::vector<size_t>>& faces, size_t vertexCount);

    size_t keyCount() const { return larger_.size(); }
    // Keys of the smaller vertex a are keyBegin(a) .. keyBegin(a + 1) - 1.
    size_t keyBegin(size_t a) const { return rowStart_[a]; }
    size_t smaller(size_t key) const { return smaller_[key]; }
    size_t larger(size_t key) const { return larger_[key]; }
    const size_t* facesBegin(size_t key) const { return faces_.data() + faceStart_[key]; }
    const size_t* facesEnd(size_t key) const { return faces_.data() + faceStart_[key + 1]; }
    size_t faceCount(size_t key) const { return faceStart_[key + 1] - faceStart_[key]; }
    // The key of the pair (a, b), a <= b, or `none`; a must be below the vertex count.
    size_t find(size_t a, size_t b) const;

private:
    std::vector<size_t> rowStart_;
    std::vector<size_t> smaller_;
    std::vector<size_t> larger_;
    std::vector<size_t> faceStart_;
    std::vector<size_t> faces_;
};

}  // namespace detail
}  // namespace vorlune
