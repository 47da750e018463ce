#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Mean and uniform scaling of point sets.

namespace vorlune {

// Mean of the points, summed in double. No points: WARNING "Could not find mean point of empty
// set of points!" and (0, 0, 0).
VELMORA_EXPORT cv::Point3d meanPoint(const std::vector<cv::Point3f>& points);

// Every point becomes (p - pivot)·scale + pivot in single precision; a scale within 1e-6 of 1 is
// skipped with INFO "Scaling can be skipped!".
VELMORA_EXPORT void scaleModelPivot(std::vector<cv::Point3f>& points, float scale, const cv::Point3f& pivot);

// Scales the points about their mean. No points: nothing; scale <= 0 (or NaN): ERROR "Wrong
// scale: <scale>" and no change; a scale within 1e-6 of 1: as scaleModelPivot.
VELMORA_EXPORT void scaleModel(std::vector<cv::Point3f>& points, float scale);

}  // namespace vorlune
