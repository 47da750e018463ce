#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"

// Texture coordinates of meshes that are put together: one list per face, or none at all.

namespace vorlune {
namespace detail {

inline bool hasOneListPerFaceOrNone(const Mesh& mesh) {
    return mesh.parametrization.uvMapping.empty() || mesh.parametrization.uvMapping.size() == mesh.faces.size();
}

// Appends, per face in [first, last), (0, 0) at each corner: the coordinates that the faces of a
// mesh without any get when they join faces that have them.
inline void appendBlankCoordinates(const std::vector<std::vector<size_t>>& faces, size_t first, size_t last,
                                   std::vector<std::vector<cv::Point2d>>& uvMapping) {
    for (size_t i = first; i < last; ++i) uvMapping.emplace_back(faces[i].size(), cv::Point2d(0, 0));
}

}  // namespace detail
}  // namespace vorlune
