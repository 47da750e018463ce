/*
 * Tests saveSkeletonData and loadSkeletonData, which store node positions, two-index bones, and
 * four bone weights and indices per vertex in a packed little-endian binary file. Every test goes
 * through the SkeletonDataFile fixture, whose TempFolder provides the scratch files and whose save
 * and load helpers move a Skeleton record into and out of the five arrays the library takes.
 * Writing is checked against a fixed byte layout, for refusing inconsistent arrays before any file
 * appears, and for leaving no file after an I/O error. Reading is checked for rejecting truncated,
 * padded or miscounted files while leaving its output arrays as they were.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ondrel/core/skeletonData.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using Weights = std::vector<cv::Vec<float, 4>>;
using Indices = std::vector<cv::Vec<int, 4>>;

// 2 nodes, 1 bone (0, 1), 3 vertices, packed by Python's struct module ('<iii', '<6f', '<2i',
// '<12f', '<12i') independently of the code under test.
const char* const twoNodesOneBoneThreeVertices =
    "020000000100000003000000"
    "0000c03f000000c00000803e000000000000404000008040"
    "0000000001000000"
    "0000003f0000803e0000803e000000000000803f000000000000000000000000cdcccc3dcdcc4c3e9a99993ecdcccc3e"
    "0000000001000000ffffffffffffffff0100000000000000000000000000000002000000030000000400000005000000";

std::string fromHex(const std::string& hex) {
    std::string bytes;
    // Consumes two hex digits per byte, so a trailing odd digit is dropped; std::stoi throws if a
    // pair does not begin with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Skeleton {
    std::vector<cv::Point3f> nodes;
    std::vector<std::vector<size_t>> bones;
    Weights weights;
    Indices indices;
};

// Counts match twoNodesOneBoneThreeVertices. The third vertex has a different value in every
// weight and index slot, so any reordering of slots changes the bytes.
Skeleton sample() {
    return {{{1.5f, -2.f, 0.25f}, {0.f, 3.f, 4.f}},
            {{0, 1}},
            {{0.5f, 0.25f, 0.25f, 0.f}, {1.f, 0.f, 0.f, 0.f}, {0.1f, 0.2f, 0.3f, 0.4f}},
            {{0, 1, -1, -1}, {1, 0, 0, 0}, {2, 3, 4, 5}}};
}

class SkeletonDataFile : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test gets its own TempFolder.
    std::string path(const std::string& name) const { return folder_ / name; }
    static std::string contents(const std::string& file) { return velmora_test::readFile(file); }
    static void put(const std::string& file, const std::string& bytes) { velmora_test::writeFile(file, bytes); }
    static void save(const std::string& file, const Skeleton& s) {
        saveSkeletonData(file, s.nodes, s.bones, s.weights, s.indices);
    }
    static Skeleton load(const std::string& file) {
        Skeleton s;
        loadSkeletonData(file, s.nodes, s.bones, s.weights, s.indices);
        return s;
    }
    velmora_test::TempFolder folder_;
};

void expectEqual(const Skeleton& a, const Skeleton& b) {
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.bones, b.bones);
    EXPECT_EQ(a.weights, b.weights);
    EXPECT_EQ(a.indices, b.indices);
}

TEST_F(SkeletonDataFile, WritesThePackedLayoutAndReadsItBack) {
    save(path("a.bin"), sample());
    EXPECT_EQ(contents(path("a.bin")), fromHex(twoNodesOneBoneThreeVertices));
    expectEqual(load(path("a.bin")), sample());

    // The same bytes are parsed again through the std::istream overload, so the path and stream
    // entry points must agree.
    std::istringstream stream(fromHex(twoNodesOneBoneThreeVertices));
    Skeleton fromStream;
    loadSkeletonData(stream, fromStream.nodes, fromStream.bones, fromStream.weights, fromStream.indices);
    expectEqual(fromStream, sample());
}

TEST_F(SkeletonDataFile, EmptyArraysGiveTwelveZeroBytes) {
    save(path("a.bin"), Skeleton{});
    EXPECT_EQ(contents(path("a.bin")), std::string(12, '\0'));
    // Starting from sample() rather than empty arrays shows that loading replaces the outputs
    // instead of appending to them.
    Skeleton loaded = sample();
    loadSkeletonData(path("a.bin"), loaded.nodes, loaded.bones, loaded.weights, loaded.indices);
    expectEqual(loaded, Skeleton{});
}

TEST_F(SkeletonDataFile, UnusedIndexSlotsRoundTripAsWritten) {
    Skeleton s = sample();
    s.bones = {{SIZE_MAX, 0}, {1, SIZE_MAX}};  // -1 in the file
    save(path("a.bin"), s);
    // Offset 36 is the 12-byte header plus two nodes of three 4-byte floats. The eight bytes there
    // are the first bone's two int32 slots, so SIZE_MAX is stored as -1.
    EXPECT_EQ(contents(path("a.bin")).substr(36, 8), fromHex("ffffffff00000000"));
    expectEqual(load(path("a.bin")), s);
}

TEST_F(SkeletonDataFile, WritingRefusesInconsistentArrays) {
    auto failure = [&](const Skeleton& s) -> std::string {
        try {
            save(path("b.bin"), s);
        } catch (const vorlune::CheckFailedException& e) {
            return e.what();
        }
        return "";
    };
    Skeleton threeIndexBone = sample();
    threeIndexBone.bones = {{0, 1}, {0, 1, 1}};
    EXPECT_EQ(failure(threeIndexBone), "Check failed: nodesFaces[i].size() == 2 (3 vs. 2) (bone 1)");
    Skeleton shortIndices = sample();
    shortIndices.indices.pop_back();
    EXPECT_EQ(failure(shortIndices),
              "Check failed: verticesBonesWeights.size() == verticesBonesIndices.size() (3 vs. 2) ");
    // Checked after both refusals: the consistency checks throw before the target file is created.
    EXPECT_FALSE(std::ifstream(path("b.bin")).good()) << "nothing written";

    // Consistent arrays pass the checks, and this call does write b.bin.
    EXPECT_EQ(failure(sample()), "");
    // The expected message names a temporary file, so a missing parent folder fails when that file
    // is created, not at the target.
    const std::string unopenable = path("missing-folder/x.bin");
    try {
        save(unopenable, sample());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot create a temporary file to write '" + unopenable + "': No such file or directory");
    }
}

TEST_F(SkeletonDataFile, WriteFailuresAreReportedAndLeaveNoFile) {
    // A file-size limit below the data's 140 bytes makes the write fail (EFBIG) even for root.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Without ignoring SIGXFSZ, exceeding the limit would kill the process; ignored, the write
    // fails with EFBIG instead.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be restored without privileges.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        save(path("a.bin"), sample());
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(message, "cannot write '" + path("a.bin") + "': File too large");
    EXPECT_FALSE(std::ifstream(path("a.bin")).good()) << "no partial file is left";
}

TEST_F(SkeletonDataFile, ReadingRefusesFilesThatDoNotMatchTheirCounts) {
    const std::string good = fromHex(twoNodesOneBoneThreeVertices);
    std::string negative = good;
    // Byte 8 is the low byte of the third little-endian count in the header.
    negative[8] = '\xff';  // V = -253
    std::string huge = fromHex("ffffff7f" "00000000" "00000000");  // 2^31 - 1 nodes, no data
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"header cut short", good.substr(0, 7)},
        {"last value cut short", good.substr(0, good.size() - 1)},
        {"one byte too many", good + "x"},
        {"negative count", negative},
        {"count far past the data", huge},
    };
    for (const auto& c : cases) {
        put(path("a.bin"), c.bytes);
        // Outputs are preset to sample() so that each refusal is shown to leave them unchanged.
        Skeleton loaded = sample();
        EXPECT_THROW(loadSkeletonData(path("a.bin"), loaded.nodes, loaded.bones, loaded.weights, loaded.indices),
                     std::runtime_error)
            << c.name;
        expectEqual(loaded, sample());
    }

    Skeleton none;
    try {
        loadSkeletonData(path("absent.bin"), none.nodes, none.bones, none.weights, none.indices);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        // A file that cannot be opened fails the open check with a CheckFailedException whose text
        // ends with the path.
        EXPECT_EQ(std::string(e.what()), "Check failed: stream.is_open() " + path("absent.bin"));
    }
    EXPECT_THROW(loadSkeletonData(folder_.path(), none.nodes, none.bones, none.weights, none.indices), std::runtime_error);
}

}  // namespace
