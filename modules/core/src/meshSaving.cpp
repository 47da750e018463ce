// Saving a mesh with its texture, replacing the texture, and converting texture coordinates
// between normalised and pixel form.

#include <glog/logging.h>

#include "ondrel/core/mesh.hpp"
#include "ondrel/encryption/encryption.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {

// Coordinates are kept in pixels. A copy is divided by the texture size only when a texture file
// is named, so (512, 256) on a 1024 x 512 texture is written as (0.5, 0.5); formatDispatch picks
// saveModel over the text PLY writer.
void Mesh::save(const std::string& path, const std::string& textureFile, bool formatDispatch,
                bool writeNormals) const {
    const bool withTexture = !textureFile.empty();
    // Copied so that this const method leaves the mesh's own pixel coordinates as they are.
    std::vector<std::vector<cv::Point2d>> normalised = parametrization.uvMapping;
    if (withTexture) normalizeMapping(normalised, parametrization.texture);
    // Normals go out only when asked for and present; texture coordinates and image go out only
    // with a texture file name.
    const std::vector<cv::Point3f>* normals = writeNormals && !verticesNormals.empty() ? &verticesNormals : nullptr;
    const std::vector<std::vector<cv::Point2d>>* uv = withTexture ? &normalised : nullptr;
    const cv::Mat* texture = withTexture ? &parametrization.texture : nullptr;
    if (formatDispatch)
        ondrel::saveModel(path, &vertices, normals, &faces, uv, textureFile, texture, nullptr, nullptr, physicalUnits,
                          encrypt, nullptr, nullptr, nullptr, nullptr);
    else
        ondrel::saveModelToTextPLY(path, &vertices, normals, &faces, uv, textureFile, texture, nullptr, nullptr,
                                   physicalUnits, encrypt);
    // Only a texture file that was written is encrypted: an empty name names no file.
    if (encrypt && withTexture) encryptFileSymmetric(textureFile);
}

void Mesh::write(const std::string& path) const {
    // The empty texture name below drops coordinates and image, so a textured mesh is written as
    // geometry only.
    if (!parametrization.texture.empty()) LOG(ERROR) << "texture is not saved";
    save(path, "", true, false);
}

void Mesh::setTexture(cv::Mat& texture) {
    // Expects uvMapping to hold normalised coordinates: they are scaled by this texture's width
    // and height, so pixel coordinates would be scaled twice.
    parametrization.texture = texture;
    denormalizeMapping(parametrization.uvMapping, texture);
}

void normalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Mat& texture) {
    // A zero width or height would make the factors below infinite.
    VORLUNE_CHECK(texture.cols && texture.rows);
    normalizeMapping(uvMapping, texture.cols, texture.rows);
}

void normalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, int width, int height) {
    const double fx = 1.0f / static_cast<float>(width), fy = 1.0f / static_cast<float>(height);
    for (std::vector<cv::Point2d>& face : uvMapping)
        for (cv::Point2d& point : face) {
            point.x *= fx;
            point.y *= fy;
        }
}

void denormalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Mat& texture) {
    denormalizeMapping(uvMapping, cv::Size(texture.cols, texture.rows));
}

void denormalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Size& size) {
    // Inverse of normalizeMapping: (0.5, 0.5) with a 1024 x 512 size gives (512, 256); there is no
    // size check, so an empty size sends every coordinate to 0.
    const double sx = size.width, sy = size.height;
    for (std::vector<cv::Point2d>& face : uvMapping)
        for (cv::Point2d& point : face) {
            point.x *= sx;
            point.y *= sy;
        }
}

}  // namespace vorlune
