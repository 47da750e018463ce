#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vorlune {
namespace detail {

// Which faces a growing selection holds: a hash set while the selection is small, so that its
// cost follows the selection and not the mesh, and one flag per face once it holds an eighth of
// the faces (the flags then cost no more than the faces already gathered). A mesh of up to 64 Ki
// faces gets its flags at once: 64 KiB cost less than the lookups of a hash set.
class FaceMembership {
public:
    explicit FaceMembership(size_t faceCount) : faceCount_(faceCount) {
        if (faceCount <= (size_t(1) << 16)) flags_.assign(faceCount, 0);
    }

    // True when f is held.
    bool contains(size_t f) const { return flags_.empty() ? hashed_.count(f) != 0 : flags_[f] != 0; }

    // Adds f (below the face count); false when it was held already.
    bool insert(size_t f) {
        if (!flags_.empty()) {
            if (flags_[f]) return false;
            flags_[f] = 1;
            return true;
        }
        if (!hashed_.insert(f).second) return false;
        if (hashed_.size() > faceCount_ / 8) {
            flags_.assign(faceCount_, 0);
            for (size_t g : hashed_) flags_[g] = 1;
            std::unordered_set<size_t>().swap(hashed_);
        }
        return true;
    }

private:
    size_t faceCount_;
    std::unordered_set<size_t> hashed_;
    std::vector<uint8_t> flags_;
};

}  // namespace detail
}  // namespace vorlune
