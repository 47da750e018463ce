#pragma once

#include <cstddef>

#include "ondrel/fbx_utils/fbxExportParameters.hpp"

namespace fbx_utils_internal {

// Seconds of frame `frame`: timestamps[frame] when there are timestamps, else frame / fps.
double keySeconds(const MeshAnimation& animation, std::size_t frame);

// Refuses (vorlune::CheckFailedException, naming the frame or track) an animation whose keys a
// reader would not get back as given: fewer timestamps than a track's frames; a pose whose rotation vector or translation is not a 3x1
// double of finite values; key values (translations, weight * 100 / coeffScale) that are not
// finite as floats; key times that are not finite, past the 64-bit tick range either side of zero, or not
// strictly increasing once rounded to ticks (also i / fps for a non-finite or non-positive fps).
// Times are checked for every frame some curve keys. Cost O(frames + weights).
void checkMeshAnimation(const MeshAnimation& animation);

}  // namespace fbx_utils_internal
