#pragma once

// Blend-shape targets turned into their encoded file arrays one at a time, so an export never
// holds a target's uncompressed deltas longer than it takes to compress them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ondrel/fbx_sdk/fbxGeometry.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbxsdk {

// Encodes targets into the arrays a shape stores, byte for byte what the document writer makes
// of the same arrays. Targets of equal size share one encoded "Normals" array (all zeros: shapes
// carry positions only, and Assimp drops a shape without the record). Safe to use from several
// threads at once; scratch buffers are reused from target to target.
class VELMORA_HIDDEN ShapeDeltaEncoder {
public:
    // The arrays of a target of `pointCount` control points whose point i moves by the delta
    // `deltaAt(i, xyz)` writes into xyz[0..2]; a point moves when any of its deltas is not 0 (a
    // NaN counts as moved). Throws FormatError for more points than 32-bit indexes reach or when
    // zlib fails. Cost: one pass over the points and the deflate of the moved ones.
    template <typename DeltaAt>
    ShapeFileArrays encode(std::size_t pointCount, DeltaAt&& deltaAt) {
        std::unique_ptr<Scratch> scratch = takeScratch(pointCount);
        std::int32_t* indexes = scratch->indexes.data();
        double* deltas = scratch->deltas.data();
        std::size_t moved = 0;
        double delta[3];
        for (std::size_t i = 0; i < pointCount; ++i) {
            deltaAt(i, delta);
            if (delta[0] == 0.0 && delta[1] == 0.0 && delta[2] == 0.0) continue;
            indexes[moved] = std::int32_t(i);
            std::copy(delta, delta + 3, deltas + 3 * moved);
            ++moved;
        }
        ShapeFileArrays arrays = encodeMoved(*scratch, moved);
        giveBack(std::move(scratch));
        return arrays;
    }

private:
    struct Scratch {
        std::vector<std::int32_t> indexes;
        std::vector<double> deltas;
    };

    std::unique_ptr<Scratch> takeScratch(std::size_t pointCount);
    void giveBack(std::unique_ptr<Scratch> scratch);
    ShapeFileArrays encodeMoved(const Scratch& scratch, std::size_t moved);
    std::shared_ptr<const ondrel::fbx::EncodedArray> zeroNormals(std::size_t moved);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Scratch>> idle_;
    std::map<std::size_t, std::shared_ptr<const ondrel::fbx::EncodedArray>> zeroNormals_;
};

}  // namespace ondrel::fbxsdk
