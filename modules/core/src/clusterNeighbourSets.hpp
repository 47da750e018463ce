#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorlune {
namespace detail {

// The sorted neighbour sets of merging clusters, all in one pool instead of one allocation per
// cluster. A set that outgrows its room moves to the pool's end with room to spare; the pool is
// rebuilt once it holds twice the live entries, so each entry written costs O(1) amortised.
class ClusterNeighbourSets {
public:
    // One set per face: its neighbours sorted, repeats removed.
    explicit ClusterNeighbourSets(const std::vector<std::vector<size_t>>& neighboringFaces)
        : sets_(neighboringFaces.size()) {
        size_t total = 0;
        for (const std::vector<size_t>& list : neighboringFaces) total += list.size();
        pool_.reserve(total);
        for (size_t i = 0; i < neighboringFaces.size(); ++i) {
            const size_t begin = pool_.size();
            for (size_t n : neighboringFaces[i]) pool_.push_back(static_cast<uint32_t>(n));
            std::sort(pool_.begin() + begin, pool_.end());
            pool_.erase(std::unique(pool_.begin() + begin, pool_.end()), pool_.end());
            const uint32_t size = static_cast<uint32_t>(pool_.size() - begin);
            sets_[i] = {begin, size, size};
            live_ += size;
        }
    }

    // Entries in all sets.
    size_t size() const { return live_; }

    const uint32_t* begin(uint32_t c) const { return pool_.data() + sets_[c].begin; }
    const uint32_t* end(uint32_t c) const { return begin(c) + sets_[c].size; }

    // b's set joins a's and b leaves every set: a's set becomes (a's ∪ b's) minus {a, b} — a
    // itself stays if it was listed — and every other neighbour of b lists a in place of b.
    void merge(uint32_t a, uint32_t b) {
        merged_.clear();
        const uint32_t *i = begin(a), *iEnd = end(a), *j = begin(b), *jEnd = end(b);
        while (i != iEnd || j != jEnd) {
            uint32_t next;
            if (j == jEnd || (i != iEnd && *i < *j)) {
                next = *i++;
                if (next == b) continue;
            } else if (i != iEnd && *i == *j) {
                next = *i++;
                ++j;
                if (next == b) continue;
            } else {
                next = *j++;
                if (next == a || next == b) continue;
            }
            merged_.push_back(next);
        }
        for (const uint32_t* n = begin(b); n != end(b); ++n)
            if (*n != a && *n != b) replaceInSet(*n, b, a);
        live_ -= sets_[a].size + sets_[b].size;
        sets_[b] = {0, 0, 0};
        store(a, merged_);
    }

private:
    struct Set {
        size_t begin;
        uint32_t size;
        uint32_t room;
    };

    // Removes `from` from c's set and adds `to` unless it is there already; the set never grows.
    void replaceInSet(uint32_t c, uint32_t from, uint32_t to) {
        uint32_t* first = pool_.data() + sets_[c].begin;
        uint32_t* last = first + sets_[c].size;
        uint32_t* at = std::lower_bound(first, last, from);
        if (at == last || *at != from) return;
        if (std::binary_search(first, last, to)) {
            std::copy(at + 1, last, at);
            --sets_[c].size;
            --live_;
            return;
        }
        // Slide `to` from where `from` was to its sorted place.
        if (to > from) {
            for (; at + 1 != last && at[1] < to; ++at) at[0] = at[1];
        } else {
            for (; at != first && at[-1] > to; --at) at[0] = at[-1];
        }
        *at = to;
    }

    void store(uint32_t c, const std::vector<uint32_t>& values) {
        const uint32_t size = static_cast<uint32_t>(values.size());
        live_ += size;
        if (size > sets_[c].room) {
            if (pool_.size() + size > 2 * live_ + (size_t(1) << 12)) compact(c);
            const uint32_t room = size + size / 2;
            sets_[c] = {pool_.size(), size, room};
            pool_.resize(pool_.size() + room);
        }
        sets_[c].size = size;
        std::copy(values.begin(), values.end(), pool_.begin() + sets_[c].begin);
    }

    // Rebuilds the pool with every set but `skipped` (about to be stored anew) at its own size.
    void compact(uint32_t skipped) {
        spare_.clear();
        spare_.reserve(live_);
        for (size_t c = 0; c < sets_.size(); ++c) {
            Set& set = sets_[c];
            if (c == skipped) set.size = 0;
            const size_t begin = spare_.size();
            spare_.insert(spare_.end(), pool_.begin() + set.begin, pool_.begin() + set.begin + set.size);
            set = {begin, set.size, set.size};
        }
        pool_.swap(spare_);
    }

    std::vector<Set> sets_;
    std::vector<uint32_t> pool_, spare_, merged_;
    size_t live_ = 0;  // entries in all sets
};

}  // namespace detail
}  // namespace vorlune
