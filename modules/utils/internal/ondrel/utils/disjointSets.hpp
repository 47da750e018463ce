#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace vorlune {
namespace detail {

// Union-find over 0..n-1. Every set is represented by its smallest member, so labelling roots in
// increasing element order numbers the sets by their lowest element.
class DisjointSets {
public:
    explicit DisjointSets(size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), size_t(0)); }

    size_t find(size_t element) {
        while (parent_[element] != element) {
            parent_[element] = parent_[parent_[element]];
            element = parent_[element];
        }
        return element;
    }

    void unite(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a < b) parent_[b] = a;
        else if (b < a) parent_[a] = b;
    }

private:
    std::vector<size_t> parent_;
};

}  // namespace detail
}  // namespace vorlune
