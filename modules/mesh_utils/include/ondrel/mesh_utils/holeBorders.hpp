#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/cancellation.hpp"
#include "ondrel/utils/export.hpp"

// Hole contours of a triangle mesh and the cleaning of its borders.

// Splits the graph (one neighbour list per vertex) into closed loops by a depth-first walk that
// takes every edge once, appending each loop of at least `minContourLength` vertices to
// `contours`. The lists are consumed in place (reordered). Throws std::invalid_argument, touching
// nothing, for a neighbour past the graph or a graph that is not symmetric (w as often in v's list
// as v in w's; a self-loop listed an even number of times). O(E log d).
VELMORA_EXPORT void findInitialHoleContours(std::vector<std::vector<size_t>>& graph,
                                            std::vector<std::vector<size_t>>& contours, size_t minContourLength);

// Cleans the rims of the holes and the outer border: removes triangles sticking out of a border
// with one free corner, closes notches narrower than `maxNewEdgeLength` (and sharper than about
// 134 degrees) with new triangles wound like their neighbours, smooths the loops that remain,
// then drops faces that repeat a corner and unused vertices. When no face would survive, logs INFO
// "Empty mesh after refining borders! Refining borders canceled!" and leaves everything as at the
// call. Polls the cancellation flag four times (CancelException): everything is as at the call at
// the first three, and fully refined at the last. Throws vorlune::CheckFailedException, changing
// nothing, for an index past the vertices or coordinates not one list per face and one point per
// corner. Expected O(F log F) for F faces.
VELMORA_EXPORT void refineBorders(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                                  std::vector<std::vector<cv::Point2d>>* uvMapping, float maxNewEdgeLength);

// refineBorders with a limit of 0.02 on every edge-connected piece by itself; pieces with no face
// left are dropped and the rest reassembled in piece order. Works on copies: a failure or a
// CancelException leaves the mesh as at the call, and so does an empty result (INFO line).
VELMORA_EXPORT void refineBordersOnConnectedComponents(std::vector<cv::Point3f>& vertices,
                                                       std::vector<std::vector<size_t>>& faces,
                                                       std::vector<std::vector<cv::Point2d>>* uvMapping);

// Normalised arc length at every vertex of the open polyline through the contour's vertices:
// 0 first, 1 last (NaN after the first when the polyline has no length); empty for an empty
// contour. Throws vorlune::CheckFailedException for an index past the vertices.
VELMORA_EXPORT std::vector<float> getScales(const std::vector<size_t>& contour,
                                            const std::vector<cv::Point3f>& vertices);

// Slides the inner vertices of the polyline along its current course so that their normalised arc
// lengths become those of the same polyline in `referenceVertices`; the ends stay. Contours of
// fewer than three vertices change nothing. Throws vorlune::CheckFailedException, writing nothing,
// for an index past either array, or "Check failed: flag " when a reference position has no
// bracket in the current ones (a polyline without length, a NaN). O(n log n).
VELMORA_EXPORT void refindAlongContour(const std::vector<size_t>& contour,
                                       const std::vector<cv::Point3f>& referenceVertices,
                                       std::vector<cv::Point3f>& vertices);
