#pragma once

// Internal: the refusals both PLY writers make before they write anything.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ondrel {
namespace detail {

struct PlyWriterInputs {
    const std::vector<cv::Point3f>* vertices = nullptr;
    const std::vector<std::vector<size_t>>* faces = nullptr;
    const std::vector<std::vector<cv::Point2d>>* uvMapping = nullptr;
    const std::vector<int>* facesFlags = nullptr;
    const std::vector<std::string>* comments = nullptr;
    const std::vector<std::string>* textureNames = nullptr;  // the list the header names
    const std::vector<cv::Vec4b>* verticesColors = nullptr;
    const std::vector<float>* verticesWeights = nullptr;
    const std::vector<int>* facesTextureIndices = nullptr;
};

// Throws std::invalid_argument naming `path` and the fault: faces of more than 255 corners (127
// with texture coordinates), indices past INT32_MAX, texture coordinates for fewer faces than
// there are, per-vertex arrays shorter than the vertices, per-face arrays shorter than the faces
// or given without faces, comments or texture names holding a line break.
void refuseUnwritablePly(const std::string& path, const PlyWriterInputs& inputs);

// Raises the image library's assertion (code -215) with `text` as its message, in `function`.
void plyAssert(bool condition, const char* text, const char* function, int line);

}  // namespace detail
}  // namespace ondrel
