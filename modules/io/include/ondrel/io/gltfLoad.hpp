#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/io/gltfReader.hpp"
#include "ondrel/io/skeletonTypes.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel {

// Reads the glTF 2.0 file at `path` into flat arrays: x y z per vertex, three vertex indices per
// triangle, two texture coordinates per triangle corner, the first image, one x y z list per morph
// target, the skeleton and the bone frames of each animation. Null outputs are not wanted; the
// others are appended to. A file the reader refuses logs one ERROR with the path and the reason
// and leaves every output untouched; nothing is thrown.
VELMORA_EXPORT void loadModelFromGLTFinFloat(const std::string& path, std::vector<float>* vertices,
                                             std::vector<std::vector<size_t>>* faces, std::vector<float>* uv,
                                             cv::Mat* texture, std::vector<std::vector<float>>* blendshapes,
                                             vorlune::BonesData* bonesData,
                                             std::vector<vorlune::GltfBoneFrames>* boneFrames);

}  // namespace ondrel
