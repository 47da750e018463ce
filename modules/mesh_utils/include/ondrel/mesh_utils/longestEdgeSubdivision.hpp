#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Refines a triangle mesh (other faces are kept as they are, see below). Splits the longest
// remaining edge at its midpoint, again and again, until no edge is longer than the mean edge
// length times `lengthFactor` or the face count has reached `maxFacesCount` (tested before each
// split, so the last split may pass it). An edge whose rounded midpoint leaves a half longer than
// three quarters of it (an edge one or two float steps long along some axis, whose midpoint
// rounds onto an end there) is never split, so a positive `lengthFactor` always ends. Every face on a split edge becomes two with the same
// winding (the split face keeps its index, the new one is appended), and the texture coordinates,
// when given, are split alike. With `allowFlips`, a long diagonal of a flat convex quad of two
// triangles is flipped instead (see checkFaceFlip). Only triangles of three distinct vertices are
// split: other faces (more corners, a repeated index) count towards the mean edge length but are
// left as they are, with one WARNING line per call. Throws vorlune::CheckFailedException, changing
// nothing, for a face of fewer than three indices, an index past the vertices, or coordinates not
// one list per face and one point per corner; std::invalid_argument for a length limit that is not
// positive without a budget while some edge has a positive length (the splitting would not end; a
// mesh whose edges all have zero length is left unchanged); vorlune::CheckFailedException, mid-way,
// should a mesh of under 2^31 faces grow past that (far more memory than the faces would fit in).
// Cost O(P + S log S) for P pairs of corners and S splits.
VELMORA_EXPORT void divideMeshFaces(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                    std::vector<std::vector<cv::Point2d>>* uvMapping, float lengthFactor,
                                    size_t maxFacesCount, bool allowFlips);

// Whether the quad of the triangles (p0, p1, p2) and (p0, p1, p3) stays the same surface when
// re-triangulated along p2-p3: that diagonal at most |p0 - p1| / `ratio` long, the two normals
// parallel within `cosThreshold`, and the doubled areas of both triangulations within `areaEpsilon`.
VELMORA_EXPORT bool checkFaceFlip(const cv::Point3f& p0, const cv::Point3f& p1, const cv::Point3f& p2,
                                  const cv::Point3f& p3, float ratio, float cosThreshold, float areaEpsilon);
