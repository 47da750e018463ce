#include "ondrel/fbx_sdk/fbxShapeDeltas.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace ondrel::fbxsdk {

using ondrel::fbx::EncodedArray;
using ondrel::fbx::PropertyType;

void ShapeDeltaEncoder::checkPointCount(std::size_t pointCount) {
    if (pointCount > std::size_t(std::numeric_limits<std::int32_t>::max()) + 1)
        throw ondrel::fbx::FormatError("a shape of " + std::to_string(pointCount) +
                                       " control points exceeds the file's 32-bit indexes");
}

std::shared_ptr<const EncodedArray> ShapeDeltaEncoder::zeroNormals(std::size_t moved) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto known = zeroNormals_.find(moved); known != zeroNormals_.end()) return known->second;
    }
    // Encoded outside the lock, so targets of other sizes encode theirs at the same time; two
    // targets of one size racing here make the same bytes, and the first stored is kept.
    ondrel::fbx::ArrayStream stream(PropertyType::DoubleArray, deflaters_);
    const std::vector<double> zeros(3 * std::min(moved, kChunkPoints), 0.0);
    for (std::size_t left = moved; left != 0;) {
        const std::size_t piece = std::min(left, kChunkPoints);
        stream.append(zeros.data(), 3 * piece);
        left -= piece;
    }
    std::shared_ptr<const EncodedArray> encoded = stream.finish();
    std::lock_guard<std::mutex> lock(mutex_);
    return zeroNormals_.emplace(moved, std::move(encoded)).first->second;
}

}  // namespace ondrel::fbxsdk
