#include "ondrel/core/meshMatching.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

#include <glog/logging.h>

#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

const size_t noMatch = SIZE_MAX;

// The bit pattern of a coordinate, with -0 folded onto +0 so that equal values hash alike.
uint32_t coordinateBits(float value) {
    if (value == 0.0f) return 0;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t pointHash(const cv::Point3f& p) {
    uint64_t h = coordinateBits(p.x);
    h = h * 0x9E3779B97F4A7C15ull ^ coordinateBits(p.y);
    h = h * 0x9E3779B97F4A7C15ull ^ coordinateBits(p.z);
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

bool hasNaN(const cv::Point3f& p) { return p.x != p.x || p.y != p.y || p.z != p.z; }

// Open-addressing table of the distinct target points; the equal targets of one point are chained
// in increasing index order. Index is the narrowest type that holds every target index.
template <typename Index>
class TargetTable {
public:
    explicit TargetTable(const std::vector<cv::Point3f>& target) : target_(target), next_(target.size(), none) {
        size_t capacity = 16;
        while (capacity < 2 * target.size()) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, none);
        // Inserted from the last index down, each point in front of its chain: chains ascend.
        for (size_t i = target.size(); i-- > 0;) {
            const cv::Point3f& p = target[i];
            if (hasNaN(p)) continue;
            Index& slot = slots_[findSlot(p)];
            next_[i] = slot;
            slot = static_cast<Index>(i);
        }
    }

    // Lowest index of a target equal to p, or noMatch.
    size_t first(const cv::Point3f& p) const {
        if (hasNaN(p)) return noMatch;
        const Index head = slots_[findSlot(p)];
        return head == none ? noMatch : head;
    }
    // The next equal target after `index`, or noMatch.
    size_t next(size_t index) const { return next_[index] == none ? noMatch : next_[index]; }

private:
    static constexpr Index none = std::numeric_limits<Index>::max();

    // The slot holding p's chain, or the empty slot where it would go.
    size_t findSlot(const cv::Point3f& p) const {
        size_t slot = pointHash(p) & mask_;
        while (slots_[slot] != none && target_[slots_[slot]] != p) slot = (slot + 1) & mask_;
        return slot;
    }

    const std::vector<cv::Point3f>& target_;
    std::vector<Index> next_;
    std::vector<Index> slots_;
    size_t mask_ = 0;
};

template <typename Index>
void listMatches(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                 std::vector<std::vector<size_t>>& matches) {
    const TargetTable<Index> table(target);
    std::vector<std::vector<size_t>> result(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        size_t j = table.first(source[i]);
        if (j == noMatch) result[i].push_back(noMatch);
        for (; j != noMatch; j = table.next(j)) result[i].push_back(j);
    }
    matches.swap(result);
}

template <typename Index>
void firstMatches(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                  std::vector<size_t>& match) {
    const TargetTable<Index> table(target);
    std::vector<size_t> result(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const size_t first = table.first(source[i]);
        result[i] = first;
        if (first == noMatch || table.next(first) == noMatch) continue;
        size_t count = 0;
        for (size_t j = first; j != noMatch; j = table.next(j)) ++count;
        LOG(ERROR) << "duplicated points in a point cloud: " << count;
        LOG(ERROR) << "src: " << i;
        for (size_t j = first; j != noMatch; j = table.next(j)) LOG(ERROR) << "dst: " << j;
    }
    match.swap(result);
}

bool fitsUint32(const std::vector<cv::Point3f>& target) { return target.size() < UINT32_MAX; }

}  // namespace

void mapPointClouds(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                    std::vector<std::vector<size_t>>& matches) {
    if (fitsUint32(target)) listMatches<uint32_t>(source, target, matches);
    else listMatches<size_t>(source, target, matches);
}

void mapPointClouds(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                    std::vector<size_t>& match) {
    if (fitsUint32(target)) firstMatches<uint32_t>(source, target, match);
    else firstMatches<size_t>(source, target, match);
}

void mapMeshFaces(const Mesh& a, const Mesh& b, std::vector<size_t>& match) {
    std::vector<cv::Point3f> centersA, centersB;
    computeFaceCenters(a, centersA);
    computeFaceCenters(b, centersB);
    mapPointClouds(centersA, centersB, match);
}

void findFacesDifference(const Mesh& a, const Mesh& b, Mesh& output) {
    std::vector<size_t> match;
    mapMeshFaces(a, b, match);
    std::vector<size_t> unmatched;
    for (size_t f = 0; f < match.size(); ++f) {
        if (match[f] == noMatch) unmatched.push_back(f);
    }
    a.getMeshSubsetFromFaces(unmatched, output);
}

}  // namespace vorlune
