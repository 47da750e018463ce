#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/export.hpp"

// Carry a location between the frames of one triangle (a face's first three corners in space and
// its first three texture coordinates, in whatever units the mesh uses) through its barycentric
// parameters, solved by least squares in the source frame. Locations outside the triangle map to
// the affine extension; nothing is clamped and no pixel is read. Results are quiet NaNs, without a
// log line, for a face index past the faces or their coordinate lists, a face or list of fewer
// than three points, a vertex index past the vertices or a NaN input; a source triangle whose edges
// are parallel gives NaN and ERROR "Wrong system: " with the system.

// Texture position -> point on the face's plane.
VELMORA_EXPORT cv::Point3f pixel2point(const vorlune::Mesh& mesh, const size_t& faceIndex, const cv::Point2d& pixel);

// Point in space -> texture position (a point off the plane maps through its projection).
VELMORA_EXPORT cv::Point2d point2pixel(const vorlune::Mesh& mesh, const size_t& faceIndex, const cv::Point3f& point);
VELMORA_EXPORT cv::Point2d point2pixel(const std::vector<cv::Point3f>& vertices,
                                       const std::vector<std::vector<size_t>>& faces,
                                       const std::vector<std::vector<cv::Point2d>>& uvMapping, const size_t& faceIndex,
                                       const cv::Point3f& point);

// Position in the source triangle -> position in the destination triangle (first three points of
// each).
VELMORA_EXPORT cv::Point2d pixel2pixel(const std::vector<cv::Point2d>& source,
                                       const std::vector<cv::Point2d>& destination, const cv::Point2d& pixel);
