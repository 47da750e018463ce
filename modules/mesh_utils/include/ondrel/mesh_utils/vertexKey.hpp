#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

namespace vorlune {

// Exact coordinate bits of a point, -0 folded into +0, for hashing points that compare equal.
using VertexKey = std::array<uint32_t, 3>;

// False for a point with a NaN coordinate: such a point equals nothing, itself included.
inline bool makeVertexKey(const cv::Point3f& point, VertexKey& key) {
    const float coordinates[3] = {point.x, point.y, point.z};
    for (int c = 0; c < 3; ++c) {
        if (std::isnan(coordinates[c])) return false;
        const float folded = coordinates[c] == 0.f ? 0.f : coordinates[c];
        std::memcpy(&key[c], &folded, sizeof(float));
    }
    return true;
}

}  // namespace vorlune
