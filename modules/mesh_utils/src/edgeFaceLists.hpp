#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "exactKeyTable.hpp"

namespace vorlune {
namespace detail {

// The edge-to-faces map as an editable open-addressing hash: (smaller, larger) vertex pair -> the
// faces listed for it. Each slot holds its pair and up to two faces in place (a manifold edge), so
// a lookup touches one slot; longer lists spill to a side pool. A lookup of a missing pair creates
// its empty list, as the ordered map's operator[] would. Expected O(1) per lookup; a FaceList
// stays valid only until the next lookup. `Index` (uint32_t or size_t) stores vertex and face
// indices: 32 bits halve the table of a mesh that fits them (see holds).
template <typename Index>
class EdgeFaceLists {
    // An empty list has faces[0] == none, one face faces[1] == none; a list of more than two
    // faces lives in the spill pool, faces[0] its index with the spilled mark.
    struct Slot {
        Index a, b;
        Index faces[2];
    };
    static constexpr Index none = std::numeric_limits<Index>::max();
    static constexpr Index spilled = Index(1) << (std::numeric_limits<Index>::digits - 1);
    using Spills = std::vector<std::vector<Index>>;

public:
    // Whether vertex indices below `vertexCount` and face indices below `faceCount` fit: a vertex
    // below `none` (the empty mark), a face below the spilled mark.
    static bool holds(size_t vertexCount, size_t faceCount) {
        return vertexCount <= static_cast<size_t>(none) && faceCount <= static_cast<size_t>(spilled);
    }
    // Whether the mesh may grow to these counts with up to `newLists` more spilled lists.
    bool holds(size_t vertexCount, size_t faceCount, size_t newLists) const {
        return holds(vertexCount, faceCount) && spills_.size() + newLists <= static_cast<size_t>(spilled);
    }

    class FaceList {
    public:
        size_t size() const {
            if (isSpilled()) return spill().size();
            return slot_->faces[0] == none ? 0 : slot_->faces[1] == none ? 1 : 2;
        }
        Index* begin() { return isSpilled() ? spill().data() : slot_->faces; }
        Index* end() { return begin() + size(); }

        void push_back(size_t face) {
            const Index f = static_cast<Index>(face);
            if (isSpilled()) {
                spill().push_back(f);
            } else if (slot_->faces[0] == none) {
                slot_->faces[0] = f;
            } else if (slot_->faces[1] == none) {
                slot_->faces[1] = f;
            } else {
                spills_->push_back({slot_->faces[0], slot_->faces[1], f});
                slot_->faces[0] = static_cast<Index>(spills_->size() - 1) | spilled;
            }
        }
        // A spilled list gives its memory back; should it grow again, it starts in place anew.
        void clear() {
            if (isSpilled()) std::vector<Index>().swap(spill());
            slot_->faces[0] = slot_->faces[1] = none;
        }
        // Replaces the first `from` by `to`; nothing when the list holds none.
        void replaceFirst(size_t from, size_t to) {
            for (Index& entry : *this)
                if (entry == from) {
                    entry = static_cast<Index>(to);
                    return;
                }
        }

    private:
        friend class EdgeFaceLists;
        FaceList(Slot* slot, Spills* spills) : slot_(slot), spills_(spills) {}
        bool isSpilled() const { return slot_->faces[0] != none && (slot_->faces[0] & spilled) != 0; }
        std::vector<Index>& spill() const { return (*spills_)[slot_->faces[0] & ~spilled]; }
        Slot* slot_;
        Spills* spills_;
    };

    // Every pair of corners of every face f for which listed(f) holds (its positions i < j, so a
    // repeated index gives the pair (a, a)), each list in increasing face order, a face listed once
    // per time it holds the pair. Room for `expectedKeys` pairs is made at once; more make the
    // table grow. The caller makes sure the indices are held.
    template <typename Listed>
    EdgeFaceLists(const std::vector<std::vector<size_t>>& faces, size_t expectedKeys, Listed listed) {
        rehash(expectedKeys);
        for (size_t f = 0; f < faces.size(); ++f) {
            if (!listed(f)) continue;
            const std::vector<size_t>& face = faces[f];
            for (size_t i = 0; i < face.size(); ++i)
                for (size_t j = i + 1; j < face.size(); ++j)
                    (*this)(std::min(face[i], face[j]), std::max(face[i], face[j])).push_back(f);
        }
    }
    // The pairs of every face.
    EdgeFaceLists(const std::vector<std::vector<size_t>>& faces, size_t expectedKeys)
        : EdgeFaceLists(faces, expectedKeys, [](size_t) { return true; }) {}

    // The list of the pair (a, b), a <= b, both held.
    FaceList operator()(size_t a, size_t b) {
        const Index ia = static_cast<Index>(a), ib = static_cast<Index>(b);
        Slot* slot = &slots_[place(ia, ib)];
        if (slot->a == none) {
            if (keys_ + 1 > maxKeys_) {
                rehash(2 * keys_);
                slot = &slots_[place(ia, ib)];
            }
            *slot = Slot{ia, ib, {none, none}};
            ++keys_;
        }
        return FaceList(slot, &spills_);
    }

    // Calls visit(a, b) for every pair, in no particular order.
    template <typename Visit>
    void forEachPair(Visit visit) const {
        for (const Slot& slot : slots_)
            if (slot.a != none) visit(static_cast<size_t>(slot.a), static_cast<size_t>(slot.b));
    }

private:
    // The slot holding (a, b), or the empty slot where it belongs (linear probing).
    size_t place(Index a, Index b) const {
        size_t slot = static_cast<size_t>(mixKeyWords(a, b) % slots_.size());
        while (true) {
            const Slot& s = slots_[slot];
            if (s.a == none || (s.a == a && s.b == b)) return slot;
            if (++slot == slots_.size()) slot = 0;
        }
    }

    // Room for `keys` pairs at a load of at most 3/4; the slot count need not be a power of two.
    void rehash(size_t keys) {
        keys = std::max<size_t>(keys, 16);
        std::vector<Slot> old(keys + keys / 3 + 1, Slot{none, none, {none, none}});
        old.swap(slots_);
        maxKeys_ = keys;
        for (const Slot& s : old)
            if (s.a != none) slots_[place(s.a, s.b)] = s;
    }

    std::vector<Slot> slots_;
    size_t keys_ = 0, maxKeys_ = 0;
    Spills spills_;
};

}  // namespace detail
}  // namespace vorlune
