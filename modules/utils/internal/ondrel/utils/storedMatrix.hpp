#pragma once

#include <opencv2/core.hpp>

namespace vorlune {
namespace detail {

// Reads a matrix entry of a storage document as cv::read does (an absent entry gives an empty
// matrix), after checking that the size its header declares ("rows" x "cols" or "sizes", times
// the channels of "dt") is the number of values its "data" holds. cv::read allocates the declared
// size before it looks at the data, so without this a few bytes of hostile header could ask for
// gigabytes. Throws vorlune::CheckFailedException naming `entry` on a mismatch or
// on an element format other than a channel count and one type letter ("d", "3f"); errors of the
// image library's own parsing propagate as cv::Exception.
cv::Mat readStoredMatrix(const cv::FileNode& node, const char* entry);

}  // namespace detail
}  // namespace vorlune
