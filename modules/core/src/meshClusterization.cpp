#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>

#include <glog/logging.h>

#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/cancellation.hpp"

namespace vorlune {

namespace {

using ClusterIndex = uint32_t;
const ClusterIndex noCluster = UINT32_MAX;

// A candidate merge of cluster b into cluster a; ordered by (distance, a, b), smallest first.
struct CandidateMerge {
    float distance;
    ClusterIndex a;
    ClusterIndex b;
    bool operator>(const CandidateMerge& other) const {
        return std::tie(distance, a, b) > std::tie(other.distance, other.a, other.b);
    }
};

float centreDistance(const cv::Point3f& p, const cv::Point3f& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return static_cast<float>(std::sqrt(dz * dz + (dx * dx + dy * dy)));
}

// Clusters while they merge: each starts as one face. Faces of a cluster are a linked list (a
// merge appends in constant time); neighbours are sorted sets of cluster indices, so repeats in
// the face adjacency push no extra candidates.
class Clustering {
public:
    Clustering(const std::vector<std::vector<size_t>>& neighboringFaces, std::vector<cv::Point3f> centres)
        : centres_(std::move(centres)),
          neighbours_(neighboringFaces.size()),
          firstFace_(neighboringFaces.size()),
          lastFace_(neighboringFaces.size()),
          nextFace_(neighboringFaces.size(), noCluster) {
        for (size_t i = 0; i < neighboringFaces.size(); ++i) {
            firstFace_[i] = lastFace_[i] = static_cast<ClusterIndex>(i);
            std::vector<ClusterIndex>& set = neighbours_[i];
            set.assign(neighboringFaces[i].begin(), neighboringFaces[i].end());
            std::sort(set.begin(), set.end());
            set.erase(std::unique(set.begin(), set.end()), set.end());
            for (ClusterIndex n : set) {
                if (i < n) push(static_cast<ClusterIndex>(i), n);
            }
        }
    }

    // Merges the closest adjacent pairs until `target` clusters remain or no pair is left.
    void mergeDownTo(size_t target) {
        size_t clusters = centres_.size();
        while (target < clusters && !queue_.empty()) {
            if (queue_.size() > compactionSize_) {
                dropCandidatesOfMergedClusters();
                if (queue_.empty()) break;
            }
            std::pop_heap(queue_.begin(), queue_.end(), std::greater<CandidateMerge>());
            const CandidateMerge candidate = queue_.back();
            queue_.pop_back();
            const ClusterIndex a = candidate.a, b = candidate.b;
            if (a == b) {
                LOG(WARNING) << a;
                continue;
            }
            if (firstFace_[a] == noCluster || firstFace_[b] == noCluster) continue;
            // A centre moved since the candidate was made: a fresher one exists.
            if (centreDistance(centres_[a], centres_[b]) != candidate.distance) continue;
            merge(a, b);
            --clusters;
        }
    }

    // Per face, its cluster's number among the surviving clusters in increasing index.
    std::vector<size_t> labels() const {
        std::vector<size_t> result(centres_.size(), SIZE_MAX);
        size_t next = 0;
        for (size_t c = 0; c < centres_.size(); ++c) {
            if (firstFace_[c] == noCluster) continue;
            for (ClusterIndex f = firstFace_[c]; f != noCluster; f = nextFace_[f]) result[f] = next;
            ++next;
        }
        return result;
    }

private:
    void push(ClusterIndex a, ClusterIndex b) {
        const float distance = centreDistance(centres_[a], centres_[b]);
        if (std::isnan(distance)) return;
        queue_.push_back({distance, a, b});
        std::push_heap(queue_.begin(), queue_.end(), std::greater<CandidateMerge>());
    }

    // A cluster merged away never gets faces again, so its candidates can only be dropped when
    // they come out; dropping them in bulk keeps the queue near the live candidates.
    void dropCandidatesOfMergedClusters() {
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [&](const CandidateMerge& c) {
                                        return firstFace_[c.a] == noCluster || firstFace_[c.b] == noCluster;
                                    }),
                     queue_.end());
        std::make_heap(queue_.begin(), queue_.end(), std::greater<CandidateMerge>());
        compactionSize_ = std::max<size_t>(2 * queue_.size(), 1 << 12);
    }

    void merge(ClusterIndex a, ClusterIndex b) {
        const cv::Point3f& ca = centres_[a];
        const cv::Point3f& cb = centres_[b];
        centres_[a] = cv::Point3f((ca.x + cb.x) * 0.5f, (ca.y + cb.y) * 0.5f, (ca.z + cb.z) * 0.5f);
        nextFace_[lastFace_[a]] = firstFace_[b];
        lastFace_[a] = lastFace_[b];
        firstFace_[b] = lastFace_[b] = noCluster;

        std::vector<ClusterIndex>& setA = neighbours_[a];
        std::vector<ClusterIndex>& setB = neighbours_[b];
        // b's neighbours other than a join a's; b itself leaves.
        setB.erase(std::remove_if(setB.begin(), setB.end(), [&](ClusterIndex n) { return n == a || n == b; }),
                   setB.end());
        setA.erase(std::remove(setA.begin(), setA.end(), b), setA.end());
        merged_.clear();
        std::set_union(setA.begin(), setA.end(), setB.begin(), setB.end(), std::back_inserter(merged_));
        for (ClusterIndex n : setB) {
            std::vector<ClusterIndex>& setN = neighbours_[n];
            const auto atB = std::lower_bound(setN.begin(), setN.end(), b);
            if (atB != setN.end() && *atB == b) setN.erase(atB);
            const auto at = std::lower_bound(setN.begin(), setN.end(), a);
            if (at == setN.end() || *at != a) setN.insert(at, a);
        }
        setA.swap(merged_);
        std::vector<ClusterIndex>().swap(setB);
        for (ClusterIndex n : setA) push(a, n);
    }

    std::vector<cv::Point3f> centres_;
    std::vector<std::vector<ClusterIndex>> neighbours_;
    std::vector<ClusterIndex> firstFace_, lastFace_, nextFace_;
    // A binary heap, smallest candidate on top.
    std::vector<CandidateMerge> queue_;
    size_t compactionSize_ = 1 << 12;
    std::vector<ClusterIndex> merged_;
};

}  // namespace

void Mesh::facesClusterization(std::vector<size_t>& labels, size_t targetClustersCount) {
    throwIfCancelRequested();
    LOG(INFO) << "Clusterization mesh...";
    VORLUNE_CHECK_LT(faces.size(), static_cast<size_t>(noCluster)) << "(faces to cluster)";
    detail::checkFaceIndices(faces, vertices.size());
    detail::refreshNeighboringFaces(*this, true);
    std::vector<cv::Point3f> centres;
    computeFaceCenters(*this, centres);

    Clustering clustering(neighboringFaces, std::move(centres));
    clustering.mergeDownTo(targetClustersCount);
    std::vector<size_t> result = clustering.labels();
    labels.swap(result);
    LOG(INFO) << "done.";
    throwIfCancelRequested();
}

}  // namespace vorlune
