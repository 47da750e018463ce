#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/check.hpp"

// Face indices come from files and hosts; every array access through one is checked here so a
// bad index becomes an error instead of a read out of bounds.

namespace vorlune {
namespace detail {

template <typename Point>
inline const Point& pointAt(const std::vector<Point>& points, size_t index) {
    VORLUNE_CHECK_LT(index, points.size()) << "(face index past the end of the point array)";
    return points[index];
}

// Throws unless every index of every face is below vertexCount.
inline void checkFaceIndices(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    for (size_t f = 0; f < faces.size(); ++f) {
        for (size_t index : faces[f]) {
            VORLUNE_CHECK_LT(index, vertexCount) << "(vertex index of face " << f << ")";
        }
    }
}

}  // namespace detail
}  // namespace vorlune
