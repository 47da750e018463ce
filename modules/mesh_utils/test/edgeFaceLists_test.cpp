/*
 * Checks the edge-to-face-list table, for 32-bit and size_t indices, against an ordered map that
 * holds the same lists. The random test fills both from the faces, then edits through the list
 * handle that calling the table with a pair returns. It compares the two after every edit and at
 * the end walks every pair with forEachPair. A second test checks the static holds bound on the
 * two values the table can store.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mesh_utils/src/edgeFaceLists.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Reference = std::map<std::pair<size_t, size_t>, std::vector<size_t>>;

// Typed fixture with no state; TYPED_TEST_SUITE runs each typed test once for each index type
// listed.
template <typename Index>
class EdgeFaceListsTest : public ::testing::Test {};
using IndexTypes = ::testing::Types<uint32_t, size_t>;
TYPED_TEST_SUITE(EdgeFaceListsTest, IndexTypes);

// Random edits of random pairs (lists of up to five faces, so some spill, clear and grow again)
// on a table sized far too small, so it rehashes while spilled lists live; after every edit the
// edited list equals the ordered map's, and at the end every pair does.
TYPED_TEST(EdgeFaceListsTest, EditsMatchAnOrderedMapThroughSpillsAndGrowth) {
    // Face 2 repeats vertex 1, so its pairs (0,1) and (1,2) list it twice and the self pair (1,1)
    // lists it once; face 3 yields the self pair (4,4) and lists itself twice under (4,5).
    const Faces faces = {{0, 1, 2}, {2, 1, 3}, {0, 1, 2, 1}, {4, 4, 5}};
    vorlune::detail::EdgeFaceLists<TypeParam> lists(faces, 1);
    Reference reference;
    // Every index pair i<j of a face, ordered low to high, appends that face, repeated vertices
    // included.
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t i = 0; i < faces[f].size(); ++i)
            for (size_t j = i + 1; j < faces[f].size(); ++j)
                reference[{std::min(faces[f][i], faces[f][j]), std::max(faces[f][i], faces[f][j])}].push_back(f);

    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        // Forty vertex ids, most absent from the faces, so most edits create new pairs.
        size_t a = random() % 40, b = random() % 40;
        if (a > b) std::swap(a, b);
        auto list = lists(a, b);
        std::vector<size_t>& expected = reference[{a, b}];
        const unsigned action = random() % 8;
        // Actions 0 to 4 push while the list holds fewer than five; a full list falls through to a
        // replace, and action 7, or an empty list at action 5 or 6, clears.
        if (action < 5 && expected.size() < 5) {
            const size_t face = random() % 1000;
            list.push_back(face);
            expected.push_back(face);
        } else if (action < 7 && !expected.empty()) {
            const size_t from = expected[random() % expected.size()], to = random() % 1000;
            // from is drawn from the list, so it is present; std::find in the reference hits its
            // first occurrence, which is the one replaceFirst must change.
            list.replaceFirst(from, to);
            *std::find(expected.begin(), expected.end(), from) = to;
        } else {
            list.clear();
            expected.clear();
        }
        ASSERT_EQ(std::vector<size_t>(list.begin(), list.end()), expected) << "step " << step;
    }
    // The reference gained an entry for every pair ever requested, emptied lists included, so the
    // count requires forEachPair to visit those too.
    size_t pairs = 0;
    lists.forEachPair([&](size_t a, size_t b) {
        ++pairs;
        auto list = lists(a, b);
        EXPECT_EQ(std::vector<size_t>(list.begin(), list.end()), (reference[{a, b}])) << a << "-" << b;
    });
    EXPECT_EQ(pairs, reference.size());
}

TEST(EdgeFaceLists, NarrowIndicesHoldOnlyWhatFitsBesideTheirMarks) {
    using Narrow = vorlune::detail::EdgeFaceLists<uint32_t>;
    // For 32-bit, the first value may reach the type's maximum and the second 0x80000000; one past
    // either does not fit, while size_t takes both.
    EXPECT_TRUE(Narrow::holds(0xFFFFFFFFu, 0x80000000u));
    EXPECT_FALSE(Narrow::holds(0x100000000u, 1));
    EXPECT_FALSE(Narrow::holds(1, 0x80000001u));
    EXPECT_TRUE(vorlune::detail::EdgeFaceLists<size_t>::holds(0x100000000u, 0x80000001u));
}

}  // namespace
