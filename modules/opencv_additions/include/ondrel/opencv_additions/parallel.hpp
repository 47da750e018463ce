#pragma once

#include <opencv2/core/utility.hpp>

#include "ondrel/utils/export.hpp"

namespace cv {

// Runs `body` over [range.start, range.end) split into stripes, like the three-argument
// cv::parallel_for_, and returns when every stripe has run. The first call to enter owns the
// parallel region; a call made while a region is owned (nested, or on another thread) fans out
// only when `allowNested` is true, and otherwise runs body(range) once on the calling thread.
// Stripes run on oneTBB, at most cv::getNumThreads() at once; nstripes <= 0 means one stripe per
// index. If any stripe throws, the remaining stripes still run and the first exception is
// rethrown on the caller after the join.
VELMORA_EXPORT void parallel_for_(const Range& range, const ParallelLoopBody& body, double nstripes, bool allowNested);

}  // namespace cv
