#pragma once

// What a PoseRT member must be before anything reads it element by element. Hosts may assign any
// matrix to the public members (a float vector, an empty one, a column of a bigger matrix), and
// only a 3x1 double can be read as three doubles without running past its data.

#include <opencv2/core.hpp>

namespace vorlune {
namespace detail {

// A 3x1 single-channel double; a column view of a bigger matrix qualifies, so read it with
// at<double>(i), never through ptr<double>() and an offset.
inline bool isPoseVector(const cv::Mat& member) {
    return member.dims == 2 && member.rows == 3 && member.cols == 1 && member.type() == CV_64FC1;
}

}  // namespace detail
}  // namespace vorlune
