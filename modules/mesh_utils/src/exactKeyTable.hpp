#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ondrel/utils/check.hpp"

namespace vorlune::detail {

// Mixes up to three 64-bit words (murmur3's finaliser per word): neighbouring coordinates and
// indices land in unrelated slots, so linear probing stays short on regular grids.
inline uint64_t mixKeyWords(uint64_t a, uint64_t b = 0, uint64_t c = 0) {
    auto fmix = [](uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ull;
        k ^= k >> 33;
        return k;
    };
    return fmix(a ^ fmix(b ^ fmix(c + 0x9E3779B97F4A7C15ull)));
}

// An open-addressing set of ids (linear probing over a power-of-two slot array sized once for at
// most `capacityIds` ids, load <= 0.8): the caller holds whatever the ids stand for and says
// whether a stored id equals the one offered, so no key is copied and nothing is allocated per id.
class ExactKeyTable {
public:
    explicit ExactKeyTable(size_t capacityIds) : capacityIds_(capacityIds) {
        VORLUNE_CHECK_LT(capacityIds, size_t(1) << 31) << "too many keys for one table";
        size_t slots = 16;
        while (slots < capacityIds + capacityIds / 4) slots *= 2;
        slots_.assign(slots, 0);
        mask_ = slots - 1;
    }

    // Starts loading the first slot `hash` probes, so that a batch of lookups waits for memory once.
    void prefetch(uint64_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(slots_.data() + (hash & mask_));
#else
        (void)hash;
#endif
    }

    // The stored id for which `sameAs(id)` holds, or `newId` after storing it (then `second` is
    // true). At most `capacityIds` ids may be stored.
    template <typename SameAs>
    std::pair<uint32_t, bool> findOrInsert(uint64_t hash, uint32_t newId, SameAs sameAs) {
        for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const uint32_t stored = slots_[slot];
            if (stored == 0) {
                VORLUNE_CHECK_LT(size_++, capacityIds_) << "more keys than the table was sized for";
                slots_[slot] = newId + 1;
                return {newId, true};
            }
            if (sameAs(stored - 1)) return {stored - 1, false};
        }
    }

private:
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
    size_t capacityIds_;
};

}  // namespace vorlune::detail
