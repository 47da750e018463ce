#pragma once

// Internal: the flat float arrays of the saveFloatModel writers as the arrays the model writers take.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ondrel {
namespace detail {

struct UnflattenedModel {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<cv::Point2d>> uvMapping;
};

// Consecutive x y z triples become points; with both `uv` and `faces`, corner k of face j gets
// (uv[6j + 2k], uv[6j + 2k + 1]) for k = 0, 1, 2. Raises vorlune::CheckFailedException for a
// vertex array that is not whole triples and for fewer than six uv floats per face.
UnflattenedModel unflattenModel(const std::string& path, const std::vector<float>* vertices,
                                const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv);

}  // namespace detail
}  // namespace ondrel
