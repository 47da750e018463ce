#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace vorlune {
namespace detail {

// The queue of candidate merges (distance, a, b) of a greedy clustering, taken out smallest first
// with ties going to the smaller a, then the smaller b, exactly as one heap of every candidate
// would give them. Outdated candidates stay until they come out, as in that heap.
//
// The candidates pushed at once all start with the same cluster a, so they are kept as one list
// in a pool and only the list's smallest remaining candidate sits in the heap. Most lists are
// outdated by a later merge before their second candidate is needed: a list is only searched for
// its smallest on arrival and made a small heap of its own when first needed again, and no
// candidate is sifted through the main heap before it comes up. Candidates naming a dead cluster
// (`isDead`, which must stay true once it is) can never merge and are skipped, or dropped in bulk
// each time the pool has doubled, so the pool holds O(live candidates) and each candidate costs
// O(1) amortised plus O(log L) heap work for the L lists when it comes up.
template <class IsDead>
class MergeCandidateLists {
public:
    struct Candidate {
        float distance;
        uint32_t a;
        uint32_t b;
    };

    explicit MergeCandidateLists(IsDead isDead) : isDead_(std::move(isDead)) {}

    // Pushes (distance(n), a, n) for the clusters n in [begin, end), NaN distances left out.
    // Before `orderHeap` the heap is left unordered, so that a first bulk costs O(L) heap work.
    template <class Iterator, class DistanceTo>
    void pushList(uint32_t a, Iterator begin, Iterator end, const DistanceTo& distanceTo) {
        // The smallest goes to the heap; the rest stay unordered until the list is needed again.
        const size_t first = pool_.size();
        uint64_t smallest = UINT64_MAX;
        for (; begin != end; ++begin) {
            const float distance = distanceTo(*begin);
            if (distance != distance) continue;
            uint64_t entry = packed(distance, *begin);
            if (entry < smallest) std::swap(entry, smallest);
            if (entry != UINT64_MAX) pool_.push_back(entry);
        }
        if (smallest == UINT64_MAX) return;
        uint32_t list = noList;
        if (pool_.size() > first) {
            list = static_cast<uint32_t>(lists_.size());
            lists_.push_back({first, pool_.size(), false, 0});
        }
        heads_.push_back({keyOf(smallest, a), secondOf(smallest), list});
        if (!heapOrdered_) return;
        std::push_heap(heads_.begin(), heads_.end(), std::greater<Head>());
        compactIfGrown();
    }

    // Room for a first bulk of `lists` lists holding `candidates` in all.
    void reserve(size_t lists, size_t candidates) {
        heads_.reserve(lists);
        lists_.reserve(lists);
        pool_.reserve(candidates);
    }

    void orderHeap() {
        std::make_heap(heads_.begin(), heads_.end(), std::greater<Head>());
        heapOrdered_ = true;
        compactIfGrown();
    }

    // Takes out the smallest candidate; false when none is left.
    bool pop(Candidate& smallest) {
        if (heads_.empty()) return false;
        Head& top = heads_.front();
        uint32_t bits = static_cast<uint32_t>(top.key >> 32);
        std::memcpy(&smallest.distance, &bits, sizeof bits);
        smallest.a = static_cast<uint32_t>(top.key);
        smallest.b = top.b;

        if (top.list == noList) {
            std::pop_heap(heads_.begin(), heads_.end(), std::greater<Head>());
            heads_.pop_back();
            return true;
        }
        CandidateList& list = lists_[top.list];
        if (isDead_(smallest.a)) list.end = list.begin;
        if (!list.heapOrdered) {
            std::make_heap(pool_.begin() + list.begin, pool_.begin() + list.end, std::greater<uint64_t>());
            list.heapOrdered = true;
        }
        // The list is a heap of its own: its smallest comes off the end of its range.
        uint64_t next = 0;
        bool found = false;
        while (!found && list.begin < list.end) {
            std::pop_heap(pool_.begin() + list.begin, pool_.begin() + list.end, std::greater<uint64_t>());
            next = pool_[--list.end];
            found = !isDead_(secondOf(next));
        }
        if (!found) {
            std::pop_heap(heads_.begin(), heads_.end(), std::greater<Head>());
            heads_.pop_back();
            return true;
        }
        top.key = keyOf(next, smallest.a);
        top.b = secondOf(next);
        siftDownTop();
        return true;
    }

private:
    // The smallest remaining candidate of one list: (distance, a) packed, then b.
    struct Head {
        uint64_t key;
        uint32_t b;
        uint32_t list;
        bool operator>(const Head& other) const { return key > other.key || (key == other.key && b > other.b); }
    };
    // A list's candidates not yet in the heap: pool_[begin, end), each (distance, b) packed.
    struct CandidateList {
        size_t begin;
        size_t end;
        bool heapOrdered;
        uint32_t renumbered;  // its index after a compaction
    };
    static constexpr uint32_t noList = UINT32_MAX;  // a head whose list has nothing left

    // A non-negative float's bit pattern orders like its value, so (distance, cluster) packs into
    // one integer key.
    static uint64_t packed(float distance, uint32_t cluster) {
        uint32_t bits;
        std::memcpy(&bits, &distance, sizeof bits);
        return uint64_t(bits) << 32 | cluster;
    }
    static uint64_t keyOf(uint64_t entry, uint32_t a) { return (entry & ~uint64_t(UINT32_MAX)) | a; }
    static uint32_t secondOf(uint64_t entry) { return static_cast<uint32_t>(entry); }

    void siftDownTop() {
        const size_t size = heads_.size();
        const Head moving = heads_[0];
        size_t hole = 0;
        for (;;) {
            size_t child = 2 * hole + 1;
            if (child >= size) break;
            if (child + 1 < size && heads_[child] > heads_[child + 1]) ++child;
            if (!(moving > heads_[child])) break;
            heads_[hole] = heads_[child];
            hole = child;
        }
        heads_[hole] = moving;
    }

    // Each list holds at least one candidate, so the lists outgrow the pool only by few. Heads
    // whose list is used up stay until they come up, so they count on their own.
    void compactIfGrown() {
        if (pool_.size() > compactionSize_ || lists_.size() > compactionSize_ / 2 || heads_.size() > headsLimit_)
            compact();
    }

    // Keeps the live candidates of the lists whose cluster lives, in place: lists lie in the pool
    // in the order they were made, so each one only moves towards the front.
    void compact() {
        heads_.erase(std::remove_if(heads_.begin(), heads_.end(),
                                    [&](const Head& head) { return isDead_(static_cast<uint32_t>(head.key)); }),
                     heads_.end());
        const uint32_t unused = noList;
        for (CandidateList& list : lists_) list.renumbered = unused;
        for (const Head& head : heads_)
            if (head.list != noList) lists_[head.list].renumbered = 0;
        size_t written = 0;
        uint32_t kept = 0;
        for (CandidateList& list : lists_) {
            if (list.renumbered == unused) continue;
            const size_t first = written;
            for (size_t i = list.begin; i < list.end; ++i)
                if (!isDead_(secondOf(pool_[i]))) pool_[written++] = pool_[i];
            // Filtering broke the list's own heap order.
            list = {first, written, false, written > first ? kept++ : noList};
        }
        for (Head& head : heads_)
            if (head.list != noList) head.list = lists_[head.list].renumbered;
        for (const CandidateList& list : lists_)
            if (list.renumbered != unused) lists_[list.renumbered] = list;
        lists_.resize(kept);
        pool_.resize(written);
        std::make_heap(heads_.begin(), heads_.end(), std::greater<Head>());
        compactionSize_ = std::max<size_t>(2 * pool_.size(), minimumCompactionSize);
        headsLimit_ = std::max<size_t>(2 * heads_.size(), minimumCompactionSize);
        // Room for the whole next round up front, and then some for the rounds after: every
        // copy to a larger array touches fresh pages.
        reserveAhead(pool_, compactionSize_ + compactionSize_ / 8);
        reserveAhead(lists_, compactionSize_ / 2 + 1);
        reserveAhead(heads_, headsLimit_ + 1);
    }

    template <class T>
    static void reserveAhead(std::vector<T>& items, size_t wanted) {
        if (items.capacity() < wanted) items.reserve(2 * wanted);
    }

    static constexpr size_t minimumCompactionSize = size_t(1) << 12;

    IsDead isDead_;
    std::vector<Head> heads_;  // a binary heap, smallest on top
    std::vector<CandidateList> lists_;
    std::vector<uint64_t> pool_;
    size_t compactionSize_ = minimumCompactionSize;
    size_t headsLimit_ = minimumCompactionSize;
    bool heapOrdered_ = false;
};

}  // namespace detail
}  // namespace vorlune
