#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Geometric measures of faces and point sets. Faces are lists of vertex indices; the triangle
// measures use a face's corners P0, P1, P2. Every index is checked against the vertex array:
// a bad one throws vorlune::CheckFailedException.

namespace vorlune {

class Mesh;

// Mean of the face's vertices, summed in double; (0, 0, 0) for an empty face.
VELMORA_EXPORT cv::Point3f computeFaceCenter(const std::vector<cv::Point3f>& vertices,
                                             const std::vector<size_t>& face);

// Replaces `centers` by the centre of every face of the mesh, in face order.
VELMORA_EXPORT void computeFaceCenters(const Mesh& mesh, std::vector<cv::Point3f>& centers);

// Plane (a, b, c, d) of a triangle: unit normal along its winding and d = -(n . P0).
// A degenerate triangle (normal shorter than 1e-12) gives four NaNs.
// Throws vorlune::CheckFailedException unless the face has exactly 3 indices.
VELMORA_EXPORT cv::Vec4f face2plane(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face);

// Weights (of P0, P1, P2) that rebuild `point` from the triangle, by least squares.
// Throws vorlune::CheckFailedException unless the face has 3 indices ("face.size() == dim"), and
// cv::Exception (-215, "false") after INFO lines when the point lies more than 0.1 off the plane.
VELMORA_EXPORT cv::Point3f findBarycentricCoordinates(const std::vector<cv::Point3f>& vertices,
                                                      const std::vector<size_t>& face,
                                                      const cv::Point3f& point);

// Rasterises the face's projected corners (points indexed by vertex, rounded to pixels) into an
// 8-bit mask of the polygon's bounding rectangle (255 inside), whose top-left corner goes to
// `offset`; `ratio`, when given, receives perimeter / max(0.1, area).
// Throws vorlune::CheckFailedException for an index >= projectedPoints.size().
VELMORA_EXPORT void computeFaceProjectionMask(const std::vector<size_t>& face,
                                              const std::vector<cv::Point2f>& projectedPoints, cv::Mat& mask,
                                              cv::Point& offset, double* ratio = nullptr);

// Centre of mass and (when `volume` is given) enclosed volume of a closed triangle mesh; the
// volume is positive for faces wound counter-clockwise seen from outside. Non-triangles and
// faces naming a vertex past the array are skipped with ERROR "Wrong data structure!". No faces
// give a centre of NaN or infinities.
VELMORA_EXPORT void calcCenterOfMass(const std::vector<cv::Point3f>& vertices,
                                     const std::vector<std::vector<size_t>>& faces, cv::Point3f& center,
                                     float* volume = nullptr);

// Component-wise minimum and maximum of the points into the outputs that are given; NaN
// components never replace a value. No points leave the outputs untouched.
VELMORA_EXPORT void computeBBox(const std::vector<cv::Point3f>& vertices, cv::Point3f* minPoint,
                                cv::Point3f* maxPoint);

}  // namespace vorlune
