#pragma once

// Internal: the checks both PLY writers make before they write anything, and their final write.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ondrel {
namespace detail {

struct PlyWriterInputs {
    const std::vector<cv::Point3f>* vertices = nullptr;
    const std::vector<cv::Point3f>* verticesNormals = nullptr;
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
// or given without faces, a texture number past the texture files the header names when it names
// at least one (without any, every number is written as given), comments or texture names
// holding a line break.
void refuseUnwritablePly(const std::string& path, const PlyWriterInputs& inputs);

// Raises the image library's assertion (code -215) with `text` as its message, in `function`.
void plyAssert(bool condition, const char* text, const char* function, int line);

// Makes `inputs` what both writers check and write, so that the checks, the header and the
// records see the same parts: each per-vertex or per-face list that is empty while there are
// vertices or faces for it to describe (givenList) becomes null, a part not given, as the reader
// returns such lists for parts a file lacks; and the texture names become `singleName`, set to the
// one `textureName`, unless a non-empty list is given (an empty list names what no list names).
// `singleName` must outlive `inputs`' use. Call it before checkPlyWriterInputs.
void takeGivenLists(PlyWriterInputs& inputs, const std::string& textureName, std::vector<std::string>& singleName);

// The checks of both writers, in order, each raising the image library's assertion (code -215) in
// `function`: normals need vertices and come one per vertex; `facesRule` holds (`facesRuleText`
// names it); refuseUnwritablePly; checkFacesToWrite (vorlune::CheckFailedException, for vertex
// indices only: faces of any corner count are written); then one texture coordinate per corner of
// each face.
void checkPlyWriterInputs(const std::string& path, const PlyWriterInputs& inputs, bool facesRule,
                          const char* facesRuleText, const char* function);

// Writes the file's bytes with writeModelBytes, then `texture`, when given and not empty, to
// `textureName` (writeTextureImage). The texture is written even when the model file cannot be;
// the model write's exception then propagates.
void writePlyAndTexture(const std::string& path, const char* data, std::size_t size, bool encrypt,
                        const cv::Mat* texture, const std::string& textureName);

}  // namespace detail
}  // namespace ondrel
