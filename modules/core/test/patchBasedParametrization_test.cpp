/*
 * Tests the patch-based parametrization: its default and cleared states, what copies share, the
 * grouping of patches by image index, the upper limit on image indices, and the refusal of patch
 * masks. patchOfImage builds a patch that differs from the default only in its image index.
 * expectDefaultState lists what a fresh or cleared parametrization must hold. The limit test runs
 * each call in a child process, so peak memory growth can be measured and a crash stays contained.
 */
#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"
#include "ondrel/core/patchBasedParametrization.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

Patch patchOfImage(size_t imageIndex) {
    Patch patch;
    patch.imageIndex = imageIndex;
    return patch;
}

void expectDefaultState(const PatchBasedParametrization& p) {
    EXPECT_EQ(p.camera.imageSize, cv::Size(-1, -1));
    EXPECT_TRUE(p.camera.cameraMatrix.empty());
    EXPECT_FALSE(p.camera.areExtrinsicsSet);
    EXPECT_TRUE(p.patches.empty());
    EXPECT_TRUE(p.faceIndex2patchIndex.empty());
    EXPECT_TRUE(p.imageIndex2patchesIndices.empty());
    EXPECT_TRUE(p.uvMapping.empty());
    EXPECT_TRUE(p.texture.empty());
}

TEST(MeshParametrization, DefaultAndClearedStatesAgree) {
    PatchBasedParametrization p;
    expectDefaultState(p);
    p.camera = PinholeCamera(60.f, cv::Size(640, 480));
    p.patches.resize(2);
    p.faceIndex2patchIndex = {0, 1};
    p.imageIndex2patchesIndices = {{0}, {1}};
    p.uvMapping = {{{0, 0}}};
    p.texture = cv::Mat::zeros(3, 3, CV_8UC1);
    // clear must reset the camera as well as every container, giving back the same state as a
    // fresh object.
    p.clear();
    expectDefaultState(p);

    const Patch patch;
    EXPECT_EQ(patch.textureOffset, cv::Point(0, 0));
    EXPECT_EQ(patch.imageOffset, cv::Point2f(0, 0));
    EXPECT_TRUE(patch.image.empty());
    EXPECT_EQ(patch.imageIndex, 0u);
    // A default patch holds exactly one rigid pose, equal to the identity within 1e-15.
    EXPECT_EQ(patch.pose.rigidPoses.size(), 1u);
    EXPECT_TRUE(patch.pose.isIdentityPose(1e-15));
}

TEST(MeshParametrization, CopiesShareTheTextureButNeverPatchPixels) {
    PatchBasedParametrization original;
    original.camera = PinholeCamera(60.f, cv::Size(64, 48));
    original.texture = cv::Mat::zeros(2, 2, CV_8UC1);
    original.patches.push_back(patchOfImage(4));
    original.patches[0].image = cv::Mat::zeros(2, 2, CV_8UC1);
    original.patches[0].textureOffset = cv::Point(3, 5);

    PatchBasedParametrization copy(original);
    PatchBasedParametrization assigned;
    assigned = original;
    // Both objects add 7 to the shared texture pixel, so the original reads 0 + 7 + 7 = 14
    // afterwards. Patch images and poses are deep-copied, so the original's patch pixel stays 0
    // and its pose stays the identity.
    for (PatchBasedParametrization* p : {&copy, &assigned}) {
        EXPECT_EQ(p->camera.imageSize, cv::Size(64, 48));
        p->patches[0].pose.rigidPoses[0].setTvec(1, 2, 3);
        p->texture.at<uchar>(0, 0) += 7;
        p->patches[0].image.at<uchar>(1, 1) = 9;
        EXPECT_EQ(p->patches[0].textureOffset, cv::Point(3, 5));
        EXPECT_EQ(p->patches[0].imageIndex, 4u);
    }
    EXPECT_EQ(original.texture.at<uchar>(0, 0), 14);
    EXPECT_EQ(original.patches[0].image.at<uchar>(1, 1), 0);
    EXPECT_TRUE(original.patches[0].pose.isIdentityPose(1e-15));

    Patch& self = original.patches[0];
    // Self-assignment of a patch must keep its image.
    self = original.patches[0];
    EXPECT_EQ(self.image.rows, 2);
}

TEST(MeshParametrization, GroupsPatchesByImageAndAppendsOnEveryCall) {
    PatchBasedParametrization p;
    p.patches = {patchOfImage(2), patchOfImage(0), patchOfImage(2)};
    {
        meshtest::LogCapture log;
        // Image indices 2, 0, 2 give one list per image up to the largest index, three in all:
        // list 0 holds patch 1, list 1 is empty, list 2 holds patches 0 and 2. The first call
        // resizes the lists and warns once.
        p.fillImageIndex2patchesIndices();
        EXPECT_EQ(log.count(google::GLOG_WARNING, "Resized imageIndex2patchesIndices!"), 1u);
    }
    const std::vector<std::vector<size_t>> once = {{1}, {}, {0, 2}};
    EXPECT_EQ(p.imageIndex2patchesIndices, once);

    // A second call appends to the existing lists without clearing them, so every patch index
    // appears twice.
    p.fillImageIndex2patchesIndices();
    const std::vector<std::vector<size_t>> twice = {{1, 1}, {}, {0, 2, 0, 2}};
    EXPECT_EQ(p.imageIndex2patchesIndices, twice);

    PatchBasedParametrization hostile;
    hostile.patches = {patchOfImage(SIZE_MAX)};
    // An index of SIZE_MAX is refused with a check failure rather than used to size the lists.
    EXPECT_THROW(hostile.fillImageIndex2patchesIndices(), vorlune::CheckFailedException);
}

// One list per image up to the largest index: an index past the limit is refused before any list
// is made, whatever patch carries it; the limit itself is accepted.
TEST(MeshParametrization, RefusesImageIndexPastTheLimitBeforeSizingLists) {
    const size_t limit = PatchBasedParametrization::maxImageIndex;
    struct Case {
        std::vector<size_t> imageIndices;
        bool accepted;
    };
    const Case cases[] = {
        {{limit}, true},
        {{limit + 1}, false},
        {{0, 100000000}, false},
        {{1, SIZE_MAX - 1}, false},
    };
    for (const Case& c : cases) {
        PatchBasedParametrization p;
        for (size_t i : c.imageIndices) p.patches.push_back(patchOfImage(i));
        // The lists are seeded with {{7}}, so a refused call can be shown to leave them untouched.
        p.imageIndex2patchesIndices = {{7}};
        // Exit code 1 means accepted with one list per index up to the largest; 2 means refused
        // with the lists unchanged; 3 and 4 flag the wrong outcome. A peak growth below 128 MiB
        // shows that no huge list table was allocated.
        const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild([&] {
            try {
                p.fillImageIndex2patchesIndices();
                return p.imageIndex2patchesIndices.size() == c.imageIndices.back() + 1 ? 1 : 3;
            } catch (const vorlune::CheckFailedException&) {
                // Refused with the lists as they were.
                return p.imageIndex2patchesIndices == std::vector<std::vector<size_t>>{{7}} ? 2 : 4;
            }
        });
        SCOPED_TRACE(c.imageIndices.back());
        // The child must exit normally; a crash or a kill from memory exhaustion fails here.
        ASSERT_TRUE(child.result.exited);
        EXPECT_EQ(child.result.status, c.accepted ? 1 : 2);
        EXPECT_LT(child.peakGrowthKb, 128 * 1024);
    }
}

TEST(MeshParametrization, PatchMasksAreRefused) {
    PatchBasedParametrization p;
    try {
        // The call always throws, and its message is compared exactly.
        p.computePatchesMasks();
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: false ");
    }
}

}  // namespace
