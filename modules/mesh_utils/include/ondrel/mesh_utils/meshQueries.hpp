#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Small geometric queries over a vertex array and triangles given as index lists.

// Signed volume of a closed triangle mesh: positive when the faces wind counter-clockwise seen
// from outside, negative for the opposite winding, meaningless for an open mesh. The faces' terms
// are summed in double precision and the total rounded to float once. Faces that are not
// triangles or name a vertex past the array are skipped with ERROR "Wrong data structure!".
VELMORA_EXPORT float calcVolume(const std::vector<cv::Point3f>& vertices,
                                const std::vector<std::vector<size_t>>& faces);

// The middle of the widest empty band between the z values in [minZ, maxZ] and the two bounds
// (the lower band wins ties, then bands from the bottom up); the middle of the bounds when no z
// value lies between them. NaN z values are ignored. O(n log n).
VELMORA_EXPORT float findBestCutZ(const std::vector<cv::Point3f>& vertices, float minZ, float maxZ);

// Whether the ray origin + t·direction, t >= 0, meets the triangle (from either side; edges and
// corners count), storing the point in `intersection` when given. False, reading nothing, for a
// face of fewer than three indices, an index past the vertices, or a non-finite origin or direction;
// false for a degenerate triangle or a ray parallel to its plane. A face of more than three
// indices throws vorlune::CheckFailedException.
VELMORA_EXPORT bool rayIntersectsFace(const std::vector<cv::Point3f>& vertices, const cv::Point3f& origin,
                                      const cv::Point3f& direction, const std::vector<size_t>& face,
                                      cv::Point3f* intersection = nullptr);
