#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// Saving a textured mesh as glTF 2.0: "<folder>/<stem>.gltf" with its buffer in "<folder>/<stem>.bin"
// and the texture embedded as a JPEG data URI.

namespace ondrel {

// Writes the mesh (see vorlune::GltfWriter::AddModel: polygons fanned, vertices split at texture
// seams) with `texture` as its base colour when given and not empty. Missing arrays, or texture
// coordinates empty or not matching the faces, log ERROR "Unable to save model in GLTF. Some data
// is undefined!" and throw std::invalid_argument; `encrypt` logs WARNING "Encription isn't
// implemented for GLTF" and writes plain files. textureName, comments and physicalUnits are not
// used. Writer refusals and write failures propagate (old files kept).
VELMORA_EXPORT void saveModelToGLTF(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                    const std::vector<std::vector<size_t>>* faces,
                                    const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                    const std::string& textureName, const cv::Mat* texture,
                                    const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                    bool encrypt);

// The same for flat arrays: x, y, z per vertex and six texture floats per triangle.
VELMORA_EXPORT void saveFloatModelToGLTF(const std::string& path, const std::vector<float>* vertices,
                                         const std::vector<std::vector<size_t>>* faces,
                                         const std::vector<float>* uv, const std::string& textureName,
                                         const cv::Mat* texture, const std::vector<std::string>* comments,
                                         PhysicalUnits physicalUnits, bool encrypt);

}  // namespace ondrel
