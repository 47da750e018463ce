#pragma once

// Blend-shape targets turned into their encoded file arrays as their deltas are computed, so an
// export holds raw deltas only of the targets being encoded at the moment.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ondrel/fbx_sdk/fbxArrayStream.hpp"
#include "ondrel/fbx_sdk/fbxGeometry.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbxsdk {

// Encodes targets into the arrays a shape stores, byte for byte what the document writer makes
// of the same arrays. Targets that move as many points share one encoded "Normals" array (all
// zeros: shapes carry positions only, and Assimp drops a shape without the record). Safe to use
// from several threads at once.
class VELMORA_HIDDEN ShapeDeltaEncoder {
public:
    // The arrays of a target of `pointCount` control points whose point i moves by the delta
    // `deltaAt(i, xyz)` writes into xyz[0..2]; a point moves when any of its deltas is not 0 (a
    // NaN counts as moved). Throws FormatError for more points than 32-bit indexes reach or when
    // out of memory. Cost: one pass over the points and the deflate of the moved ones; the raw
    // indexes and deltas of the moved points are held until they are deflated.
    template <typename DeltaAt>
    ShapeFileArrays encode(std::size_t pointCount, DeltaAt&& deltaAt) {
        checkPointCount(pointCount);
        ondrel::fbx::ArrayStream indexStream(ondrel::fbx::PropertyType::Int32Array, deflaters_);
        ondrel::fbx::ArrayStream deltaStream(ondrel::fbx::PropertyType::DoubleArray, deflaters_);
        std::vector<std::int32_t> indexes(kChunkPoints);
        std::vector<double> deltas(3 * kChunkPoints);
        std::size_t moved = 0, held = 0;
        auto pass = [&] {
            indexStream.append(indexes.data(), held);
            deltaStream.append(deltas.data(), 3 * held);
            moved += held;
            held = 0;
        };
        for (std::size_t i = 0; i < pointCount; ++i) {
            double* delta = &deltas[3 * held];
            deltaAt(i, delta);
            if (delta[0] == 0.0 && delta[1] == 0.0 && delta[2] == 0.0) continue;
            indexes[held++] = std::int32_t(i);
            if (held == kChunkPoints) pass();
        }
        pass();
        return {indexStream.finish(), deltaStream.finish(), zeroNormals(moved)};
    }

private:
    static constexpr std::size_t kChunkPoints = 4096;

    static void checkPointCount(std::size_t pointCount);
    std::shared_ptr<const ondrel::fbx::EncodedArray> zeroNormals(std::size_t moved);

    ondrel::fbx::ArrayDeflaters deflaters_;
    std::mutex mutex_;
    std::map<std::size_t, std::shared_ptr<const ondrel::fbx::EncodedArray>> zeroNormals_;
};

}  // namespace ondrel::fbxsdk
