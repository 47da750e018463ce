#pragma once

#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vorlune::detail {

// Runs `body(begin, end)` over consecutive blocks of face positions, in parallel on oneTBB when
// there are enough faces to pay for it. Only for work whose result does not depend on the order
// in which faces are visited (each block writes its own faces, or order-free marks).
template <typename Body>
void forEachFaceBlock(size_t faceCount, const Body& body) {
    constexpr size_t kBlock = 16384;
    if (faceCount <= kBlock) {
        body(size_t(0), faceCount);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, faceCount, kBlock),
                      [&](const tbb::blocked_range<size_t>& range) { body(range.begin(), range.end()); });
}

}  // namespace vorlune::detail
