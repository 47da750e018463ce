#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glog/logging.h>

#include "clusterNeighbourSets.hpp"
#include "meshCacheChecks.hpp"
#include "meshIndexChecks.hpp"
#include "mergeCandidateLists.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/cancellation.hpp"

namespace vorlune {

namespace {

using ClusterIndex = uint32_t;
const ClusterIndex noCluster = UINT32_MAX;

float centreDistance(const cv::Point3f& p, const cv::Point3f& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return static_cast<float>(std::sqrt(dz * dz + (dx * dx + dy * dy)));
}

// Clusters while they merge: each starts as one face. Faces of a cluster are a linked list (a
// merge appends in constant time); neighbours are sorted sets of cluster indices, so repeats in
// the face adjacency push no extra candidates, except where a face lists itself: each time it
// does is one more self-pair candidate per merge, and one more warning when that comes out.
class Clustering {
public:
    Clustering(const std::vector<std::vector<size_t>>& neighboringFaces, std::vector<cv::Point3f> centres)
        : centres_(std::move(centres)),
          neighbours_(neighboringFaces),
          firstFace_(neighboringFaces.size()),
          lastFace_(neighboringFaces.size()),
          nextFace_(neighboringFaces.size(), noCluster),
          candidates_(IsDead{firstFace_}) {
        candidates_.reserve(neighboringFaces.size(), neighbours_.size() / 2);
        for (size_t i = 0; i < neighboringFaces.size(); ++i) {
            const ClusterIndex cluster = static_cast<ClusterIndex>(i);
            firstFace_[i] = lastFace_[i] = cluster;
            const auto selfListings = std::count(neighboringFaces[i].begin(), neighboringFaces[i].end(), i);
            if (selfListings > 1)
                extraSelfListings_.emplace_back(cluster, static_cast<uint32_t>(selfListings - 1));
            // Each adjacent pair enters once, from its lower face.
            pushCandidates(cluster, std::upper_bound(neighbours_.begin(cluster), neighbours_.end(cluster), cluster),
                           neighbours_.end(cluster));
        }
        candidates_.orderHeap();
    }

    // Merges the closest adjacent pairs until `target` clusters remain or no pair is left.
    void mergeDownTo(size_t target) {
        size_t clusters = centres_.size();
        Candidates::Candidate candidate;
        while (target < clusters && candidates_.pop(candidate)) {
            const ClusterIndex a = candidate.a, b = candidate.b;
            if (a == b) {
                LOG(WARNING) << a;
                continue;
            }
            if (isDead(a) || isDead(b)) continue;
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
            if (isDead(static_cast<ClusterIndex>(c))) continue;
            for (ClusterIndex f = firstFace_[c]; f != noCluster; f = nextFace_[f]) result[f] = next;
            ++next;
        }
        return result;
    }

private:
    struct IsDead {
        const std::vector<ClusterIndex>& firstFace;
        bool operator()(ClusterIndex c) const { return firstFace[c] == noCluster; }
    };
    using Candidates = detail::MergeCandidateLists<IsDead>;

    bool isDead(ClusterIndex c) const { return firstFace_[c] == noCluster; }

    // The candidates (a, n) for the clusters n in [from, to).
    void pushCandidates(ClusterIndex a, const ClusterIndex* from, const ClusterIndex* to) {
        const cv::Point3f centre = centres_[a];
        candidates_.pushList(a, from, to, [&](ClusterIndex n) { return centreDistance(centre, centres_[n]); });
    }

    void merge(ClusterIndex a, ClusterIndex b) {
        const cv::Point3f& ca = centres_[a];
        const cv::Point3f& cb = centres_[b];
        centres_[a] = cv::Point3f((ca.x + cb.x) * 0.5f, (ca.y + cb.y) * 0.5f, (ca.z + cb.z) * 0.5f);
        nextFace_[lastFace_[a]] = firstFace_[b];
        lastFace_[a] = lastFace_[b];
        firstFace_[b] = lastFace_[b] = noCluster;
        neighbours_.merge(a, b);
        pushCandidates(a, neighbours_.begin(a), neighbours_.end(a));
        pushExtraSelfPairs(a);
    }

    // The self-pairs (a, a) beyond the one its neighbour set holds; a keeps its own listings
    // through every merge.
    void pushExtraSelfPairs(ClusterIndex a) {
        const auto found = std::lower_bound(extraSelfListings_.begin(), extraSelfListings_.end(),
                                            std::make_pair(a, uint32_t(0)));
        if (found == extraSelfListings_.end() || found->first != a) return;
        const std::vector<ClusterIndex> repeats(found->second, a);
        pushCandidates(a, repeats.data(), repeats.data() + repeats.size());
    }

    std::vector<cv::Point3f> centres_;
    detail::ClusterNeighbourSets neighbours_;
    std::vector<ClusterIndex> firstFace_, lastFace_, nextFace_;
    // (cluster, times its face lists itself beyond once), in cluster order; few faces list themselves.
    std::vector<std::pair<ClusterIndex, uint32_t>> extraSelfListings_;
    Candidates candidates_;
};

}  // namespace

void Mesh::facesClusterization(std::vector<size_t>& labels, size_t targetClustersCount) {
    throwIfCancelRequested();
    LOG(INFO) << "Clusterization mesh...";
    // Below 2^31 faces the lists of candidates, at most one per face and one per merge, have
    // 32-bit numbers too.
    VORLUNE_CHECK_LT(faces.size(), size_t(1) << 31) << "(faces to cluster)";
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
