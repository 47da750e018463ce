/*
 * Rebuilds each skin cluster's vertex list from four bone slots per vertex, in two passes. The
 * first pass checks every positive slot and counts one entry per distinct bone per vertex. The
 * second pass writes those entries through per-cluster cursors. firstSlotOfBone picks which slot
 * stands for a bone, and both passes use it the same way, so the counts match what is written.
 * Nothing in the skin changes until every vertex has passed the checks.
 */
#include "ondrel/fbx_utils/fbxSkinClusters.hpp"

#include <climits>
#include <cmath>

#include "ondrel/utils/check.hpp"

namespace {

// One slot for each component of the cv::Vec4f weights and cv::Vec4i bones of a vertex.
constexpr int kSlots = 4;

// Whether slot `slot` of a vertex is the first of its positive slots naming its bone; later slots
// of that bone are summed into it.
bool firstSlotOfBone(const cv::Vec4f& weights, const cv::Vec4i& bones, int slot) {
    // Slots of zero or negative weight never count as an earlier occurrence: with bones (3, 3) and
    // weights (0, 0.6), slot 1 is the first of bone 3.
    for (int earlier = 0; earlier < slot; ++earlier)
        if (weights[earlier] > 0.0f && bones[earlier] == bones[slot]) return false;
    return true;
}

}  // namespace

void refillSkinClusters(FbxSkin& skin, const std::vector<cv::Vec4f>& verticesBonesWeights,
                        const std::vector<cv::Vec4i>& verticesBonesIndices, std::size_t vertexCount,
                        const std::string& source) {
    const std::size_t verticesCount = vertexCount;
    VORLUNE_CHECK(verticesBonesWeights.size() == verticesCount)
        << "(" << source << ": " << verticesBonesWeights.size() << " weight lists for " << verticesCount << " vertices)";
    VORLUNE_CHECK(verticesBonesIndices.size() == verticesCount)
        << "(" << source << ": " << verticesBonesIndices.size() << " bone lists for " << verticesCount << " vertices)";
    // Vertex indices are stored as int in the clusters, so the vertex count must fit in one.
    VORLUNE_CHECK_LE(verticesCount, std::size_t(INT_MAX)) << "(" << source << ")";

    const int clusterCount = skin.GetClusterCount();
    std::vector<FbxCluster*> clusters(std::size_t(clusterCount), nullptr);
    for (int c = 0; c < clusterCount; ++c) clusters[std::size_t(c)] = skin.GetCluster(c);

    // Counting pass, which also refuses bad slots before any cluster changes.
    std::vector<std::size_t> entries(clusters.size(), 0);
    for (std::size_t v = 0; v < verticesCount; ++v) {
        const cv::Vec4f& weights = verticesBonesWeights[v];
        const cv::Vec4i& bones = verticesBonesIndices[v];
        for (int slot = 0; slot < kSlots; ++slot) {
            // A NaN weight also fails this test and is skipped, so the finiteness check below only
            // ever refuses positive infinity.
            if (!(weights[slot] > 0.0f)) continue;
            VORLUNE_CHECK(bones[slot] >= 0 && bones[slot] < clusterCount)
                << "(" << source << ": vertex " << v << " names bone " << bones[slot] << ", the skin has "
                << clusterCount << " clusters)";
            VORLUNE_CHECK(std::isfinite(weights[slot]))
                << "(" << source << ": vertex " << v << " has the weight " << weights[slot] << ")";
            // Weights (0.5, 0.3, 0.2, 0) on bones (2, 2, 1, 7) count one entry for cluster 2 and
            // one for cluster 1; slot 3 has no weight, so bone 7 is neither checked nor counted.
            if (firstSlotOfBone(weights, bones, slot)) ++entries[std::size_t(bones[slot])];
        }
    }

    std::vector<int*> indexCursor(clusters.size(), nullptr);
    std::vector<double*> weightCursor(clusters.size(), nullptr);
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        // Each cluster is sized to its exact count, and the cursors then advance without bounds
        // checks. The filling pass must therefore skip exactly the slots the counting pass
        // skipped.
        clusters[c]->SetControlPointIWCount(int(entries[c]));
        indexCursor[c] = clusters[c]->GetControlPointIndices();
        weightCursor[c] = clusters[c]->GetControlPointWeights();
    }

    // Filling pass: vertices in increasing order, so every cluster lists them sorted.
    for (std::size_t v = 0; v < verticesCount; ++v) {
        const cv::Vec4f& weights = verticesBonesWeights[v];
        const cv::Vec4i& bones = verticesBonesIndices[v];
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!(weights[slot] > 0.0f) || !firstSlotOfBone(weights, bones, slot)) continue;
            double weight = double(weights[slot]);
            // Later slots of the same bone are added in: in the example above, cluster 2 receives
            // 0.5 + 0.3 = 0.8 for that vertex.
            for (int later = slot + 1; later < kSlots; ++later)
                if (weights[later] > 0.0f && bones[later] == bones[slot]) weight += double(weights[later]);
            const std::size_t c = std::size_t(bones[slot]);
            *indexCursor[c]++ = int(v);
            *weightCursor[c]++ = weight;
        }
    }
}
