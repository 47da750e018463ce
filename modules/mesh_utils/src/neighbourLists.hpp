#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vertexPairTable.hpp"

namespace vorlune {
namespace detail {

// The neighbours of every vertex (one entry per pair key, both ways) in one array: each row has
// room for its degree and a little more, and a row that outgrows its room moves to the end with
// twice the room, so appending stays amortised O(1) without a heap block per vertex. Rows keep
// the order their entries were appended in, apart from removals.
class NeighbourLists {
public:
    NeighbourLists(const VertexPairTable& table, size_t vertexCount)
        : start_(vertexCount + 1, 0), size_(vertexCount, 0), room_(vertexCount, 0) {
        for (size_t key = 0; key < table.keyCount(); ++key) {
            ++room_[table.smaller(key)];
            ++room_[table.larger(key)];
        }
        for (size_t v = 0; v < vertexCount; ++v) {
            room_[v] += slack;
            start_[v + 1] = start_[v] + room_[v];
        }
        start_.pop_back();
        entries_.resize(vertexCount == 0 ? 0 : start_.back() + room_.back());
        for (size_t key = 0; key < table.keyCount(); ++key) link(table.smaller(key), table.larger(key));
    }

    const size_t* begin(size_t v) const { return entries_.data() + start_[v]; }
    const size_t* end(size_t v) const { return begin(v) + size_[v]; }

    void link(size_t a, size_t b) {
        append(a, b);
        append(b, a);
    }
    // Drops every occurrence of `w` from v's row.
    void removeAll(size_t v, size_t w) {
        size_t* first = entries_.data() + start_[v];
        size_[v] = static_cast<size_t>(std::remove(first, first + size_[v], w) - first);
    }

private:
    static constexpr size_t slack = 2;

    void append(size_t v, size_t w) {
        if (size_[v] == room_[v]) {
            const size_t moved = entries_.size();
            entries_.resize(moved + 2 * room_[v] + slack);
            std::copy(entries_.begin() + static_cast<std::ptrdiff_t>(start_[v]),
                      entries_.begin() + static_cast<std::ptrdiff_t>(start_[v] + size_[v]),
                      entries_.begin() + static_cast<std::ptrdiff_t>(moved));
            start_[v] = moved;
            room_[v] = 2 * room_[v] + slack;
        }
        entries_[start_[v] + size_[v]++] = w;
    }

    std::vector<size_t> start_, size_, room_;
    std::vector<size_t> entries_;
};

}  // namespace detail
}  // namespace vorlune
