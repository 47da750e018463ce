#include "ondrel/opencv_additions/parallel.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include <opencv2/core.hpp>

namespace cv {

namespace {

// Non-zero while some call owns a parallel region. Taken by an add of 1, released by a store of 0
// (only the owner stores), so a loser of the take-over race simply leaves its add behind.
std::atomic<int> flagNestedParallelFor{0};

class OwnershipGuard {
public:
    OwnershipGuard() {
        if (flagNestedParallelFor.load(std::memory_order_relaxed) == 0)
            owner_ = flagNestedParallelFor.fetch_add(1, std::memory_order_acq_rel) == 0;
    }
    ~OwnershipGuard() {
        if (owner_) flagNestedParallelFor.store(0, std::memory_order_release);
    }
    OwnershipGuard(const OwnershipGuard&) = delete;
    OwnershipGuard& operator=(const OwnershipGuard&) = delete;
    bool owner() const { return owner_; }

private:
    bool owner_ = false;
};

// Stripe i of n covers the indices between the rounded fractions i/n and (i+1)/n of the range.
Range stripeRange(const Range& whole, int64_t stripe, int64_t stripes) {
    const int64_t length = static_cast<int64_t>(whole.end) - whole.start;
    Range r;
    r.start = static_cast<int>(whole.start + (stripe * length + stripes / 2) / stripes);
    r.end = stripe + 1 >= stripes ? whole.end : static_cast<int>(whole.start + ((stripe + 1) * length + stripes / 2) / stripes);
    return r;
}

}  // namespace

void parallel_for_(const Range& range, const ParallelLoopBody& body, double nstripes, bool allowNested) {
    if (range.start == range.end) return;

    OwnershipGuard ownership;
    if (!ownership.owner() && !allowNested) {
        body(range);
        return;
    }

    const int threads = getNumThreads();
    const double length = static_cast<double>(range.end) - range.start;
    if (threads <= 1 || length < 2) {
        body(range);
        return;
    }
    const int64_t stripes = cvRound(nstripes <= 0 ? length : std::min(std::max(nstripes, 1.0), length));
    if (stripes <= 1) {
        body(range);
        return;
    }

    // Every stripe starts from the caller's random state; when some stripe drew from it, the
    // caller's state is put back and advanced once afterwards, as the image library's own loop does
    // (the calling thread may have run stripes and left its state anywhere).
    const RNG callerRng = theRNG();
    std::atomic<bool> rngUsed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    tbb::task_arena arena(threads);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int64_t>(0, stripes, 1),
            [&](const tbb::blocked_range<int64_t>& block) {
                for (int64_t stripe = block.begin(); stripe != block.end(); ++stripe) {
                    theRNG() = callerRng;
                    try {
                        body(stripeRange(range, stripe, stripes));
                    } catch (...) {
                        std::lock_guard<std::mutex> lock(errorMutex);
                        if (!firstError) firstError = std::current_exception();
                    }
                    if (theRNG().state != callerRng.state) rngUsed.store(true, std::memory_order_relaxed);
                }
            },
            tbb::simple_partitioner());
    });
    if (rngUsed.load()) {
        theRNG() = callerRng;
        theRNG().next();
    }
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace cv
