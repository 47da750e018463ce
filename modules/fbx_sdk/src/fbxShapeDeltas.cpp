#include "ondrel/fbx_sdk/fbxShapeDeltas.hpp"

#include <limits>
#include <string>

#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

namespace ondrel::fbxsdk {

using ondrel::fbx::EncodedArray;
using ondrel::fbx::PropertyType;

std::unique_ptr<ShapeDeltaEncoder::Scratch> ShapeDeltaEncoder::takeScratch(std::size_t pointCount) {
    if (pointCount > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw ondrel::fbx::FormatError("a shape of " + std::to_string(pointCount) +
                                       " control points exceeds the file's 32-bit indexes");
    std::unique_ptr<Scratch> scratch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            scratch = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!scratch) scratch = std::make_unique<Scratch>();
    // Only growth initialises: a reused buffer is overwritten, never cleared.
    if (scratch->indexes.size() < pointCount) {
        scratch->indexes.resize(pointCount);
        scratch->deltas.resize(3 * pointCount);
    }
    return scratch;
}

void ShapeDeltaEncoder::giveBack(std::unique_ptr<Scratch> scratch) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(scratch));
}

ShapeFileArrays ShapeDeltaEncoder::encodeMoved(const Scratch& scratch, std::size_t moved) {
    ShapeFileArrays arrays;
    arrays.indexes = ondrel::fbx::encodeArray(PropertyType::Int32Array, scratch.indexes.data(), moved);
    arrays.vertices = ondrel::fbx::encodeArray(PropertyType::DoubleArray, scratch.deltas.data(), 3 * moved);
    arrays.normals = zeroNormals(moved);
    return arrays;
}

std::shared_ptr<const EncodedArray> ShapeDeltaEncoder::zeroNormals(std::size_t moved) {
    // Under the lock: the first target of each size encodes, the others wait for its result.
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<const EncodedArray>& encoded = zeroNormals_[moved];
    if (!encoded) {
        const std::vector<double> zeros(3 * moved, 0.0);
        encoded = ondrel::fbx::encodeArray(PropertyType::DoubleArray, zeros.data(), zeros.size());
    }
    return encoded;
}

}  // namespace ondrel::fbxsdk
