#pragma once

// Internal to the library (not installed, not exported): the fusing step of merging two meshes.

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace vorlune::detail {

// Redirects every face index to the earliest vertex with exactly the same coordinates (0 equals
// -0, NaN equals nothing), then drops the vertices no face uses and renumbers the faces: the
// arrays mergeCloseVertices followed by removeUnreferencedVertices give, in two passes over the
// faces. Every face index must already be known to be in range (nothing is checked).
// `newToOldIndices` receives the old index of every kept vertex. Expected linear time.
void fuseEqualVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                       std::vector<size_t>& newToOldIndices);

}  // namespace vorlune::detail
