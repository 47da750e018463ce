#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <random>

#include "core/test/meshFixtures.hpp"

namespace {

using Labels = std::vector<size_t>;

// Three triangles in a row sharing edges, with centres 1 then 2 apart along x.
vorlune::Mesh threeInARow() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // Centres are the vertex means; the shared vertices are placed so that the means fall at x = 0, 1, 3.
    mesh.vertices = {{-1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {2, 0, 0}, {6.5f, 0, 0}};
    mesh.faces = {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}};
    return mesh;
}

Labels clustered(vorlune::Mesh mesh, size_t target) {
    Labels labels = {99};
    mesh.facesClusterization(labels, target);
    return labels;
}

TEST(FacesClusterization, MergesTheClosestAdjacentClustersFirst) {
    const struct {
        size_t target;
        Labels expected;
    } cases[] = {{2, {0, 0, 1}}, {1, {0, 0, 0}}, {3, {0, 1, 2}}, {10, {0, 1, 2}}, {0, {0, 0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(clustered(threeInARow(), c.target), c.expected) << c.target;
}

TEST(FacesClusterization, SeparatePiecesNeverMerge) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    mesh.faces = {{0, 1, 2}, {3, 4, 5}};
    EXPECT_EQ(clustered(mesh, 1), (Labels{0, 1}));
}

TEST(FacesClusterization, EqualDistancesMergeInIndexOrder) {
    // A strip of four unit squares' worth of faces whose neighbouring centres are all 1 apart:
    // with target 3 the pair of lowest indices merges.
    vorlune::Mesh mesh = meshtest::emptyMesh();
    for (int i = 0; i < 6; ++i) mesh.vertices.emplace_back(float(i), 0.f, 0.f);
    for (int i = 0; i < 6; ++i) mesh.vertices.emplace_back(float(i), 3.f, 0.f);
    // Quads as polygons: each pair of neighbours shares a vertex pair, centres 1 apart.
    for (size_t i = 0; i < 4; ++i) mesh.faces.push_back({i, i + 1, i + 7, i + 6});
    EXPECT_EQ(clustered(mesh, 3), (Labels{0, 0, 1, 2}));
}

TEST(FacesClusterization, BuildsMissingCachesAndLogs) {
    vorlune::Mesh mesh = threeInARow();
    meshtest::LogCapture log;
    Labels labels;
    mesh.facesClusterization(labels, 2);
    EXPECT_EQ(mesh.neighboringFaces.size(), 3u);
    EXPECT_EQ(log.count(google::GLOG_INFO, "Clusterization mesh..."), 1u);
    EXPECT_EQ(log.count(google::GLOG_INFO, "Checking mesh watertightness..."), 1u);
    EXPECT_EQ(log.count(google::GLOG_INFO, "done."), 1u);
}

TEST(FacesClusterization, CancelledLeavesTheLabels) {
    vorlune::Mesh mesh = threeInARow();
    Labels labels = {5};
    const meshtest::CancelRequested cancelled;
    EXPECT_THROW(mesh.facesClusterization(labels, 1), CancelException);
    EXPECT_EQ(labels, (Labels{5}));
}

// The agglomeration exactly as first described: neighbour lists with repeats, appended in
// order, and a candidate list searched linearly for its smallest (distance, a, b).
Labels referenceClusters(const vorlune::Mesh& mesh, size_t target) {
    const size_t n = mesh.faces.size();
    std::vector<cv::Point3f> centres;
    vorlune::computeFaceCenters(mesh, centres);
    std::vector<std::vector<size_t>> adjacent = mesh.neighboringFaces, members(n);
    for (size_t i = 0; i < n; ++i) members[i] = {i};
    auto distance = [&](size_t a, size_t b) {
        const double dx = centres[a].x - centres[b].x, dy = centres[a].y - centres[b].y,
                     dz = centres[a].z - centres[b].z;
        return static_cast<float>(std::sqrt(dz * dz + (dx * dx + dy * dy)));
    };
    std::vector<std::tuple<float, size_t, size_t>> candidates;
    for (size_t i = 0; i < n; ++i)
        for (size_t j : adjacent[i])
            if (i < j) candidates.emplace_back(distance(i, j), i, j);
    for (size_t k = n; target < k && !candidates.empty();) {
        const auto smallest = std::min_element(candidates.begin(), candidates.end());
        const auto [e, a, b] = *smallest;
        candidates.erase(smallest);
        if (a == b || members[a].empty() || members[b].empty() || distance(a, b) != e) continue;
        centres[a] = cv::Point3f((centres[a].x + centres[b].x) * 0.5f, (centres[a].y + centres[b].y) * 0.5f,
                                 (centres[a].z + centres[b].z) * 0.5f);
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        members[b].clear();
        std::vector<size_t>& listA = adjacent[a];
        listA.erase(std::remove(listA.begin(), listA.end(), b), listA.end());
        for (size_t m : adjacent[b]) {
            if (m == a) continue;
            if (std::find(listA.begin(), listA.end(), m) == listA.end()) listA.push_back(m);
            std::vector<size_t>& listM = adjacent[m];
            if (std::find(listM.begin(), listM.end(), a) != listM.end())
                listM.erase(std::remove(listM.begin(), listM.end(), b), listM.end());
            else
                std::replace(listM.begin(), listM.end(), b, a);
        }
        adjacent[b].clear();
        for (size_t m : listA) candidates.emplace_back(distance(a, m), a, m);
        --k;
    }
    Labels labels(n);
    size_t next = 0;
    for (size_t c = 0; c < n; ++c) {
        if (members[c].empty()) continue;
        for (size_t f : members[c]) labels[f] = next;
        ++next;
    }
    return labels;
}

TEST(FacesClusterization, RepeatsItselfAndKeepsClustersConnected) {
    std::mt19937 random(114);
    for (int round = 0; round < 20; ++round) {
        vorlune::Mesh mesh = meshtest::emptyMesh();
        meshtest::makeGrid(mesh, 6);
        for (cv::Point3f& v : mesh.vertices) v.z = float(random() % 100) / 50.f;
        const size_t target = 1 + random() % 30;
        Labels first, second;
        mesh.facesClusterization(first, target);
        mesh.facesClusterization(second, target);
        ASSERT_EQ(first, second);
        ASSERT_EQ(first, referenceClusters(mesh, target)) << round;
        const size_t clusters = *std::max_element(first.begin(), first.end()) + 1;
        EXPECT_EQ(clusters, std::min(target, mesh.faces.size())) << round;
        // Every cluster is one edge-connected piece.
        for (size_t c = 0; c < clusters; ++c) {
            std::vector<size_t> members;
            for (size_t f = 0; f < first.size(); ++f)
                if (first[f] == c) members.push_back(f);
            vorlune::Mesh piece = meshtest::emptyMesh();
            mesh.getMeshSubsetFromFaces(members, piece);
            std::vector<size_t> pieces;
            vorlune::findConnectedComponents(piece, pieces);
            EXPECT_EQ(*std::max_element(pieces.begin(), pieces.end()), 0u) << round << " cluster " << c;
        }
    }
}

// Large enough that the candidate pool and the neighbour sets are compacted many times on the
// way down to a few clusters; the flat and the ridged grids tie distances everywhere, so
// outdated candidates come back to life by coincidence.
// A face listing itself pushes a self-pair candidate (warned about when it comes out) every time
// its cluster grows, once per listing: the neighbour lists keep their repeats.
TEST(FacesClusterization, WarnsOfEachSelfPairListing) {
    const struct {
        std::vector<std::vector<size_t>> neighbours;
        std::vector<std::string> warnings;
    } cases[] = {
        {{{1, 0}, {0, 2}, {1}}, {"0"}},
        {{{1, 0, 0}, {0, 2}, {1}}, {"0", "0"}},
        {{{0, 1, 0, 0}, {0, 2}, {1}}, {"0", "0", "0"}},
        {{{1}, {0, 2}, {1, 2, 2}}, {}},  // face 2 never survives a merge: its listings go
        {{{1}, {1, 0, 2, 1}, {1}}, {}},  // so do face 1's when it merges into 0
    };
    for (const auto& c : cases) {
        vorlune::Mesh mesh = threeInARow();
        mesh.neighboringFaces = c.neighbours;
        meshtest::LogCapture log(google::GLOG_WARNING);
        Labels labels;
        mesh.facesClusterization(labels, 1);
        EXPECT_EQ(log.texts(google::GLOG_WARNING), c.warnings) << c.neighbours[0].size();
        EXPECT_EQ(labels, (Labels{0, 0, 0}));
    }
}

TEST(FacesClusterization, MatchesTheReferenceThroughCompactionsAndTies) {
    std::mt19937 random(3114);
    const struct {
        int grid;
        const char* relief;
        size_t target;
    } cases[] = {{24, "random", 5}, {32, "flat", 3}, {32, "ridged", 9}, {28, "steps", 1}};
    for (const auto& c : cases) {
        vorlune::Mesh mesh = meshtest::emptyMesh();
        meshtest::makeGrid(mesh, c.grid);
        const std::string relief = c.relief;
        for (cv::Point3f& v : mesh.vertices) {
            if (relief == "random") v.z = float(random() % 64) / 32.f;
            if (relief == "ridged") v.z = float((int(v.x) + int(v.y)) % 2);
            if (relief == "steps") v.z = float(int(v.x) / 4);
        }
        Labels labels;
        mesh.facesClusterization(labels, c.target);
        EXPECT_EQ(labels, referenceClusters(mesh, c.target)) << c.relief;
    }
}

}  // namespace
