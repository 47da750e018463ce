#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vertexPairTable.hpp"

namespace vorlune {
namespace detail {

// The faces of one edge: two fit in place (a manifold edge), more spill to the heap.
class FaceList {
public:
    size_t size() const { return size_; }
    const size_t* begin() const { return size_ <= inPlace ? local_ : spill_.data(); }
    const size_t* end() const { return begin() + size_; }
    size_t* begin() { return size_ <= inPlace ? local_ : spill_.data(); }
    size_t* end() { return begin() + size_; }

    void push_back(size_t face) {
        if (size_ < inPlace) {
            local_[size_++] = face;
            return;
        }
        if (size_ == inPlace) spill_.assign(local_, local_ + inPlace);
        spill_.push_back(face);
        ++size_;
    }
    void clear() {
        size_ = 0;
        spill_.clear();
    }

private:
    static constexpr size_t inPlace = 2;
    size_t local_[inPlace] = {0, 0};
    size_t size_ = 0;
    std::vector<size_t> spill_;
};

// The edge-to-faces map as an editable hash table: (smaller, larger) vertex pair -> face list,
// starting from a vertex-pair table's lists. A lookup of a missing pair creates its empty list, as
// the ordered map's operator[] would. Expected O(1) per lookup; references stay valid only until
// the next lookup.
class EdgeFaceLists {
public:
    // Room for `expectedKeys` pairs is made at once (a split adds about three).
    EdgeFaceLists(const VertexPairTable& table, size_t expectedKeys) {
        resize(2 * std::max(expectedKeys, table.keyCount()) + 16);
        lists_.reserve(std::max(expectedKeys, table.keyCount()));
        for (size_t key = 0; key < table.keyCount(); ++key) {
            FaceList& list = (*this)(table.smaller(key), table.larger(key));
            for (const size_t* f = table.facesBegin(key); f != table.facesEnd(key); ++f) list.push_back(*f);
        }
    }

    FaceList& operator()(size_t a, size_t b) {
        if (2 * (lists_.size() + 1) > slots_.size()) resize(2 * slots_.size());
        Slot& slot = slots_[place(a, b)];
        if (slot.list == empty) {
            slot = {a, b, lists_.size()};
            lists_.emplace_back();
        }
        return lists_[slot.list];
    }

private:
    static constexpr size_t empty = static_cast<size_t>(-1);
    struct Slot {
        size_t a, b, list;
    };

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
            const Slot& s = slots_[slot];
            if (s.list == empty || (s.a == a && s.b == b)) return slot;
        }
    }

    void resize(size_t wanted) {
        size_t size = 16;
        while (size < wanted) size *= 2;
        std::vector<Slot> old(size, Slot{0, 0, empty});
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.list != empty) slots_[place(s.a, s.b)] = s;
    }

    std::vector<Slot> slots_;
    std::vector<FaceList> lists_;
};

// Replaces the first `from` in the list by `to`; nothing when it holds none.
inline void replaceFirst(FaceList& list, size_t from, size_t to) {
    for (size_t& entry : list)
        if (entry == from) {
            entry = to;
            return;
        }
}

}  // namespace detail
}  // namespace vorlune
