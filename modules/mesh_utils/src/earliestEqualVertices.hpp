#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace vorlune::detail {

// For every vertex, the index of the earliest vertex with exactly the same coordinates (compared
// as floats: 0 equals -0; a NaN coordinate equals nothing, so such a vertex names itself).
// Expected linear time, one table probe per vertex; at most 2^31 vertices.
std::vector<uint32_t> earliestEqualVertices(const std::vector<cv::Point3f>& vertices);

}  // namespace vorlune::detail
