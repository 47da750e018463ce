/*
 * Tests labelFacesBySharedVertexPairs, which numbers the pieces of a face set in which two faces
 * join only when they hold a common pair of vertex indices, not a single shared vertex. Hand-built
 * cases pin down corner cases and the returned piece count. A seeded random sweep then compares
 * every label with a breadth-first search that applies the same rule literally.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <set>
#include <utility>

#include "ondrel/core/faceComponentLabels.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;

// Every pair of positions in the face, low index first: {4, 4, 1} gives (4, 4) and (1, 4), the
// second one twice but stored once; a face with fewer than two indices gives no pairs and so joins
// nothing.
std::set<std::pair<size_t, size_t>> vertexPairsOf(const std::vector<size_t>& face) {
    std::set<std::pair<size_t, size_t>> pairs;
    for (size_t a = 0; a < face.size(); ++a)
        for (size_t b = a + 1; b < face.size(); ++b)
            pairs.insert({std::min(face[a], face[b]), std::max(face[a], face[b])});
    return pairs;
}

// Breadth-first search over every pair of faces that share a vertex pair, pieces numbered in the
// order of their lowest face.
std::vector<size_t> bruteForceLabels(const Faces& faces) {
    std::vector<std::set<std::pair<size_t, size_t>>> pairs;
    for (const auto& face : faces) pairs.push_back(vertexPairsOf(face));
    // Two faces are joined when their pair sets intersect.
    auto connected = [&](size_t f, size_t g) {
        for (const auto& p : pairs[f])
            if (pairs[g].count(p)) return true;
        return false;
    };
    // SIZE_MAX marks a face not yet reached.
    std::vector<size_t> labels(faces.size(), SIZE_MAX);
    size_t next = 0;
    // Seeds are taken in index order, so each piece gets its number when its lowest face is first
    // met, which is the numbering the tested function must produce.
    for (size_t seed = 0; seed < faces.size(); ++seed) {
        if (labels[seed] != SIZE_MAX) continue;
        std::queue<size_t> queue;
        labels[seed] = next;
        queue.push(seed);
        while (!queue.empty()) {
            const size_t f = queue.front();
            queue.pop();
            // Scans every face for each face taken from the queue; this is quadratic, but meshes
            // here have at most 60 faces.
            for (size_t g = 0; g < faces.size(); ++g) {
                if (labels[g] == SIZE_MAX && connected(f, g)) {
                    labels[g] = next;
                    queue.push(g);
                }
            }
        }
        ++next;
    }
    return labels;
}

struct LabelCase {
    const char* name;
    Faces faces;
    std::vector<size_t> labels;
};

TEST(FaceComponentLabels, ConnectsThroughVertexPairsOnly) {
    const std::vector<LabelCase> cases = {
        {"no faces", {}, {}},
        {"bowtie: one shared vertex", {{0, 1, 2}, {2, 3, 4}}, {0, 1}},
        {"three faces on one edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {0, 0, 0}},
        {"quad diagonal shared by a triangle", {{0, 1, 2, 3}, {5, 2, 0}}, {0, 0}},
        {"duplicated face", {{0, 1, 2}, {0, 1, 2}, {7, 8, 9}}, {0, 0, 1}},
        {"pieces numbered by lowest face", {{5, 6, 7}, {0, 1, 2}, {1, 2, 3}, {6, 7, 8}}, {0, 1, 1, 0}},
        {"empty and one-index faces stand alone", {{}, {3}, {3}, {0, 1, 2}}, {0, 1, 2, 3}},
        {"a repeated index pairs with itself", {{4, 4, 1}, {4, 4, 2}}, {0, 0}},
        {"huge sparse indices", {{SIZE_MAX - 1, 7, 0}, {0, SIZE_MAX - 1, 9}}, {0, 0}},
    };
    for (const LabelCase& c : cases) {
        // Prefilled with a stale value so the test also shows that the output is replaced, not
        // appended to.
        std::vector<size_t> labels = {42};
        const size_t count = vorlune::labelFacesBySharedVertexPairs(c.faces, labels);
        EXPECT_EQ(labels, c.labels) << c.name;
        // The returned count must equal the highest label plus one, or 0 when there are no faces.
        const size_t expectedCount = c.labels.empty() ? 0 : *std::max_element(c.labels.begin(), c.labels.end()) + 1;
        EXPECT_EQ(count, expectedCount) << c.name;
    }
}

TEST(FaceComponentLabels, MatchesBruteForceOnRandomMeshes) {
    // A fixed seed means every run checks the same 200 meshes.
    std::mt19937 random(2112);
    for (int round = 0; round < 200; ++round) {
        const size_t vertexCount = 3 + random() % 40;
        const size_t faceCount = random() % 60;
        Faces faces(faceCount);
        for (auto& face : faces) {
            // About four faces in five are triangles; the rest have 0 to 5 indices, which brings
            // in empty faces, single-index faces and repeated indices.
            face.resize(random() % 10 < 8 ? 3 : random() % 6);
            for (size_t& index : face) index = random() % vertexCount;
        }
        std::vector<size_t> labels;
        const size_t count = vorlune::labelFacesBySharedVertexPairs(faces, labels);
        const std::vector<size_t> expected = bruteForceLabels(faces);
        // ASSERT stops at the first round that differs, so later rounds don't bury it.
        ASSERT_EQ(labels, expected) << "round " << round;
        EXPECT_EQ(count, expected.empty() ? 0 : *std::max_element(expected.begin(), expected.end()) + 1);
    }
}

}  // namespace
