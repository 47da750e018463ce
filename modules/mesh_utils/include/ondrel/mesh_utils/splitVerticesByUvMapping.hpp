#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Duplicates every vertex once per extra distinct texture coordinate met at its corners (exact
// comparison; NaN never matches), so each vertex ends with one coordinate. Copies are appended in
// vertex order; faces are re-pointed to the copy matching their corner; every per-vertex array of
// `verticesArray` is extended alike. Expected linear in vertices plus corners.
// Throws vorlune::CheckFailedException (arrays unchanged) when `uvMapping` does not match the faces
// corner for corner, a face index is out of range or a per-vertex array has another length.

// Point form: `newToOldIndices` becomes 0..n-1 followed by the source of every copy.
VELMORA_EXPORT void splitVerticesByUvMapping(std::vector<cv::Point3f>& vertices,
                                             std::vector<std::vector<size_t>>& faces,
                                             const std::vector<std::vector<cv::Point2d>>& uvMapping,
                                             std::vector<std::vector<cv::Point3f>>* verticesArray = nullptr,
                                             std::vector<size_t>* newToOldIndices = nullptr);

// Flat form: xyz floats per vertex, triangles only, six texture floats (u, v per corner) per face.
// Returns, per input vertex, its own index followed by the indices of its copies.
VELMORA_EXPORT std::vector<std::vector<size_t>> splitVerticesByUvMapping(
    std::vector<float>& vertices, std::vector<std::vector<size_t>>& faces, const std::vector<float>& uvMapping,
    std::vector<std::vector<float>>* verticesArray = nullptr);
