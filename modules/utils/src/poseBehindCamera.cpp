/*
 * Judges a pose by the median depth of the moved points: below zero means behind, and no points
 * means not behind.
 */
#include <algorithm>

#include "ondrel/utils/geometry.hpp"

bool isPoseBehindCamera(const std::vector<cv::Point3f>& points, const PoseRT& pose) {
    if (points.empty()) return false;
    std::vector<cv::Point3f> moved;
    project3dPoints(points, pose, moved);
    std::vector<float> depths(moved.size());
    for (size_t i = 0; i < moved.size(); ++i) depths[i] = moved[i].z;
    // Takes the upper middle for even counts: four depths use index 2.
    const auto middle = depths.begin() + depths.size() / 2;
    std::nth_element(depths.begin(), middle, depths.end());
    return *middle < 0;
}
