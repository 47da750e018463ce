#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vertexPairTable.hpp"

namespace vorlune {
namespace detail {

// The edge-to-faces map as an editable hash table: (smaller, larger) vertex pair -> face list,
// starting from a vertex-pair table's lists. A lookup of a missing pair creates its empty list, as
// the ordered map's operator[] would. Expected O(1) per lookup.
class EdgeFaceLists {
public:
    explicit EdgeFaceLists(const VertexPairTable& table) {
        grow(2 * table.keyCount() + 16);
        lists_.reserve(table.keyCount());
        for (size_t key = 0; key < table.keyCount(); ++key)
            (*this)(table.smaller(key), table.larger(key)).assign(table.facesBegin(key), table.facesEnd(key));
    }

    std::vector<size_t>& operator()(size_t a, size_t b) {
        if (2 * (lists_.size() + 1) > slots_.size()) grow(2 * slots_.size());
        size_t slot = place(a, b);
        if (slots_[slot] == empty) {
            slots_[slot] = lists_.size();
            keys_.emplace_back(a, b);
            lists_.emplace_back();
        }
        return lists_[slots_[slot]];
    }

private:
    static constexpr size_t empty = static_cast<size_t>(-1);

    static size_t hash(size_t a, size_t b) {
        uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }

    // The slot holding (a, b), or the empty slot where it belongs (linear probing).
    size_t place(size_t a, size_t b) const {
        const size_t mask = slots_.size() - 1;
        for (size_t slot = hash(a, b) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == empty) return slot;
            const auto& key = keys_[slots_[slot]];
            if (key.first == a && key.second == b) return slot;
        }
    }

    void grow(size_t wanted) {
        size_t size = 16;
        while (size < wanted) size *= 2;
        slots_.assign(size, empty);
        for (size_t list = 0; list < keys_.size(); ++list) slots_[place(keys_[list].first, keys_[list].second)] = list;
    }

    std::vector<size_t> slots_;
    std::vector<std::pair<size_t, size_t>> keys_;
    std::vector<std::vector<size_t>> lists_;
};

// Replaces the first `from` in the list by `to`; nothing when it holds none.
inline void replaceFirst(std::vector<size_t>& list, size_t from, size_t to) {
    for (size_t& entry : list)
        if (entry == from) {
            entry = to;
            return;
        }
}

}  // namespace detail
}  // namespace vorlune
