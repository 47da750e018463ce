#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Texture space of a mesh: coverage masks of the texture coordinates (`uvMapping`, pixels of the
// texture, x along the columns, y down the rows), free rectangles of texture, solid-colour
// blocks, a background sphere and a four-channel texture.

namespace vorlune {

class Mesh;

// Fills the polygon of the corners, each rounded to the nearest pixel (ties to even), with
// `colour` (cv::fillConvexPoly, 8-connected). Draws nothing when a corner is not finite or rounds
// outside the mask, or when there are no corners.
VELMORA_EXPORT void fillFaceMask(const std::vector<cv::Point2d>& faceCorners, cv::Mat& mask, const cv::Scalar& colour);

// `mask` becomes an 8-bit single-channel image of `size` (its buffer reused when it fits), 0
// everywhere but 255 in each face drawn by fillFaceMask. cv::Exception for a negative size.
VELMORA_EXPORT void computeUvMask(const std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Size& size,
                                  cv::Mat& mask);

// The first top-left corner, row by row from the top and left to right, of a rectangle of `size`
// that covers no pixel of the coverage mask and leaves the texture's last row and column free;
// false (position unchanged) when none fits. An empty texture (ERROR "empty texture!") or a
// negative width or height (ERROR) give false; a rectangle of zero width or height covers no
// pixel and is found at (0, 0) when its other side fits. One rasterisation, one integral image
// and one pass.
VELMORA_EXPORT bool findFreeUvSpace(const Mesh& mesh, const cv::Size& size, cv::Point& position);

// Paints a free rectangle of `size` (findFreeUvSpace) with `colour` (alpha 255 on a BGRA
// texture; copies sharing the pixels see it) and sets `texturePoint` to its centre. Without
// free space: WARNING "No free space!", and `texturePoint` becomes the centre of the rectangle
// whose pixels lie closest to the colour (sum of Euclidean distances; ties to the smallest x,
// then y), the texture unchanged. A texture that is neither CV_8UC3 nor CV_8UC4 is refused
// with an ERROR line, changing nothing.
VELMORA_EXPORT void findUvSpaceForColor(Mesh& mesh, cv::Point2d& texturePoint, const cv::Size& size,
                                        const cv::Vec3b& colour);

// Wraps `image` (W columns, R rows; gray, BGRA and 16-bit images converted to 8-bit BGR) around
// the mesh as a panorama seen from the origin: the texture becomes the image plus a copy of its
// first W/4 columns at the right, every face gets one coordinate per corner from its azimuth and
// polar angle (a vertex at the origin gets the texture's centre), and the mesh is then turned a
// quarter turn about x so that +z becomes +y. Refuses, changing nothing: an empty image
// (cv::Exception -215), another image type or a vertex index out of range
// (vorlune::CheckFailedException).
VELMORA_EXPORT void textureBackgroundSphere(const cv::Mat& image, Mesh& mesh);

// Converts an 8-bit BGR texture in place to BGRA (alpha 255); an 8-bit four-channel texture is
// left as it is; any other type throws vorlune::CheckFailedException
// ("texture.type() == (((0) & ((1 << 3) - 1)) + (((4)-1) << 3))").
VELMORA_EXPORT void cvtTextureToBGRA(cv::Mat& texture);

}  // namespace vorlune
