/*
 * Tests cv::parallel_for_ with the allowNested flag through a body that records every sub-range it
 * receives and the thread that ran it. The fixture saves and restores OpenCV's thread count so
 * tests that change it leave others unaffected. Cases check stripe counts and exact tiling, the
 * serial path on one thread, nested loops with and without nesting, real concurrency of nested
 * stripes, exceptions reaching the caller with region ownership released, and the caller's random
 * state after a fanned-out loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ondrel/opencv_additions/parallel.hpp"

namespace {

// Records every sub-range a loop hands its body, with the thread that ran it.
class RecordingBody : public cv::ParallelLoopBody {
public:
    explicit RecordingBody(std::function<void(const cv::Range&)> inner = nullptr) : inner_(std::move(inner)) {}
    void operator()(const cv::Range& r) const override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The lock covers only the recording; the inner callback runs outside it, so stripes
            // of one body do not serialize on its mutex while their work runs.
            calls_.push_back({r, std::this_thread::get_id()});
        }
        if (inner_) inner_(r);
    }
    struct Call {
        cv::Range range;
        std::thread::id thread;
    };
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy taken under the lock, so callers can iterate it while stripes still
        // record.
        return calls_;
    }
    // True when the recorded sub-ranges tile [start, end) exactly once.
    bool tiles(int start, int end) const {
        // One counter per index of [start, end); an empty range such as (0,0) tiles with no calls
        // at all.
        std::vector<int> hits(static_cast<size_t>(end - start), 0);
        for (const Call& c : calls())
            for (int i = c.range.start; i < c.range.end; ++i) ++hits[static_cast<size_t>(i - start)];
        for (int h : hits)
            if (h != 1) return false;
        return true;
    }

private:
    std::function<void(const cv::Range&)> inner_;
    // mutable so the const operator() that ParallelLoopBody requires can still record.
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

class ParallelLoopTest : public ::testing::Test {
protected:
    // Saved before each test so any setNumThreads inside it is undone in TearDown.
    void SetUp() override { savedThreads_ = cv::getNumThreads(); }
    void TearDown() override { cv::setNumThreads(savedThreads_); }
    int savedThreads_ = 0;
};

TEST_F(ParallelLoopTest, StripesTileTheRangeAsRequested) {
    // With one thread every call runs the whole range at once, so stripe counts need at least two.
    if (cv::getNumThreads() < 2) GTEST_SKIP() << "needs at least two threads";
    struct Case {
        cv::Range range;
        double nstripes;
        size_t expectedCalls;
    };
    // (5,6) has length 1, below 2, so it runs as one call; -1 and 0 mean one stripe per index; 50
    // is clamped to the length 10; 0.4 is raised to 1 and runs serially; (-4,96) in 7 gives
    // stripes of 14 or 15 indices.
    const Case cases[] = {
        {cv::Range(0, 0), -1, 0},   {cv::Range(5, 6), -1, 1},  {cv::Range(0, 10), -1, 10},
        {cv::Range(0, 10), 0, 10},  {cv::Range(0, 10), 3, 3},  {cv::Range(-4, 96), 7, 7},
        {cv::Range(0, 10), 50, 10}, {cv::Range(0, 10), 0.4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.start << ".." << c.range.end << " / " << c.nstripes);
        RecordingBody body;
        // allowNested false still fans out because this call is the first to own the region.
        cv::parallel_for_(c.range, body, c.nstripes, false);
        EXPECT_EQ(body.calls().size(), c.expectedCalls);
        EXPECT_TRUE(body.tiles(c.range.start, c.range.end));
    }
}

TEST_F(ParallelLoopTest, OneThreadRunsTheWholeRangeOnTheCaller) {
    cv::setNumThreads(1);
    RecordingBody body;
    cv::parallel_for_(cv::Range(0, 100), body, -1, true);
    ASSERT_EQ(body.calls().size(), 1u);
    EXPECT_EQ(body.calls()[0].range, cv::Range(0, 100));
    EXPECT_EQ(body.calls()[0].thread, std::this_thread::get_id());
}

TEST_F(ParallelLoopTest, NestedLoopRunsSeriallyUnlessNestingIsAllowed) {
    if (cv::getNumThreads() < 2) GTEST_SKIP() << "needs at least two threads";
    for (bool allowNested : {false, true}) {
        SCOPED_TRACE(allowNested);
        std::vector<std::unique_ptr<RecordingBody>> inner(4);
        for (auto& b : inner) b = std::make_unique<RecordingBody>();
        // Each outer stripe runs its inner loops while the outer call owns the region, so without
        // nesting each inner loop is one serial call over (0,8).
        RecordingBody outer([&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i)
                cv::parallel_for_(cv::Range(0, 8), *inner[static_cast<size_t>(i)], -1, allowNested);
        });
        // nstripes -1 gives four outer stripes, one per inner body.
        cv::parallel_for_(cv::Range(0, 4), outer, -1, false);
        for (const auto& b : inner) {
            EXPECT_TRUE(b->tiles(0, 8));
            if (allowNested) {
                EXPECT_EQ(b->calls().size(), 8u);
            } else {
                ASSERT_EQ(b->calls().size(), 1u);
                EXPECT_EQ(b->calls()[0].range, cv::Range(0, 8));
            }
        }
    }
    // Ownership was released: a fresh top-level call without nesting fans out again.
    RecordingBody after;
    cv::parallel_for_(cv::Range(0, 6), after, -1, false);
    EXPECT_EQ(after.calls().size(), 6u);
}

TEST_F(ParallelLoopTest, NestedStripesReallyRunConcurrently) {
    if (cv::getNumThreads() < 2) GTEST_SKIP() << "needs at least two threads";
    // Each inner stripe waits until the other has started: this only finishes if both run at
    // once. The wait is bounded so a regression fails instead of hanging.
    std::atomic<int> started{0};
    // Starts true and is cleared only when a stripe gives up waiting.
    std::atomic<bool> sawPartner{true};
    RecordingBody inner([&](const cv::Range&) {
        started.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < 2)
            if (std::chrono::steady_clock::now() > deadline) {
                sawPartner = false;
                return;
            }
    });
    // nstripes 2 splits (0,2) into two one-index stripes that must be running at the same moment.
    RecordingBody outer([&](const cv::Range&) { cv::parallel_for_(cv::Range(0, 2), inner, 2, true); });
    cv::parallel_for_(cv::Range(0, 1), outer, -1, false);  // owns the region, runs on the caller
    EXPECT_TRUE(sawPartner.load());
    EXPECT_EQ(inner.calls().size(), 2u);
}

TEST_F(ParallelLoopTest, ExceptionInABodyReachesTheCallerAndReleasesOwnership) {
    struct Case {
        int threads;
        cv::Range range;
    };
    // One thread runs (0,50) as a single call, four threads give 50 stripes, and the one-index
    // range runs serially since its length is below 2.
    for (const Case& c : {Case{1, cv::Range(0, 50)}, Case{4, cv::Range(0, 50)}, Case{4, cv::Range(0, 1)}}) {
        SCOPED_TRACE(c.threads);
        cv::setNumThreads(c.threads);
        std::atomic<int> ran{0};
        RecordingBody body([&](const cv::Range& r) {
            ran += r.end - r.start;
            // Only the call whose range holds index 7 throws; with one thread the single call over
            // 0..50 counts all 50 first.
            if (r.start <= 7 && 7 < r.end) throw std::out_of_range("stripe with index 7");
        });
        if (c.range.end > 7) {
            EXPECT_THROW(cv::parallel_for_(c.range, body, -1, false), std::out_of_range);
            // Holds because every call adds its length before the one holding 7 throws.
            EXPECT_EQ(ran.load(), c.range.end - c.range.start);  // the other stripes still ran
        } else {
            // The range (0,1) never reaches index 7, so a body that always throws checks the
            // serial path.
            RecordingBody thrower([](const cv::Range&) { throw std::logic_error("single"); });
            EXPECT_THROW(cv::parallel_for_(c.range, thrower, -1, false), std::logic_error);
        }
        cv::setNumThreads(savedThreads_);
        // A later top-level loop that still fans out shows ownership was released despite the
        // exception.
        if (cv::getNumThreads() >= 2) {
            RecordingBody after;
            cv::parallel_for_(cv::Range(0, 3), after, -1, false);
            EXPECT_EQ(after.calls().size(), 3u);
        }
    }
}

// After a loop that fanned out, the caller's random state follows the image library's own loop:
// unchanged when no stripe drew from it, else put back and advanced once. The stock three-argument
// loop run on the same body is the reference.
TEST_F(ParallelLoopTest, RandomStateAfterAFannedOutLoopFollowsTheStockLoop) {
    // Four threads are requested so the loop can fan out where the machine allows it.
    cv::setNumThreads(4);
    if (cv::getNumThreads() < 2) GTEST_SKIP() << "needs at least two threads";
    for (const bool draws : {false, true}) {
        SCOPED_TRACE(draws ? "stripes draw" : "stripes do not draw");
        RecordingBody body([draws](const cv::Range& r) {
            // draws is part of the loop condition, so the non-drawing body leaves the state
            // untouched.
            for (int i = r.start; i < r.end && draws; ++i) cv::theRNG().next();
        });
        cv::theRNG().state = 0x1234567;
        cv::parallel_for_(cv::Range(0, 64), body, 8);
        // The three-argument call's result is kept before the state is reset for the four-argument
        // call.
        const uint64 stock = cv::theRNG().state;

        cv::theRNG().state = 0x1234567;
        cv::parallel_for_(cv::Range(0, 64), body, 8, true);
        // Both loops must end equal: unchanged without draws, else the start state advanced
        // exactly once, as `expected` computes.
        EXPECT_EQ(cv::theRNG().state, stock);
        cv::RNG expected(0x1234567);
        if (draws) expected.next();
        EXPECT_EQ(cv::theRNG().state, expected.state);
    }
}

}  // namespace
