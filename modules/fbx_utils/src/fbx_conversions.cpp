#include "ondrel/fbx_utils/fbx_conversions.hpp"

#include <stdexcept>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

#include "ondrel/core/meshTopology.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/utils/check.hpp"

namespace {

void ensureNormals(vorlune::Mesh& mesh) {
    if (mesh.verticesNormals.empty()) vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
}

// The image goes to disk before the FBX file so that embedding picks up this image and not an
// older file of the same name; a failed write is reported rather than leaving the FBX file
// pointing at a missing or stale image.
void writeTextureImage(const cv::Mat& texture, const std::string& imagePath) {
    if (imagePath.empty()) throw std::runtime_error("Unable to write the texture image: no texture file name given");
    if (!cv::imwrite(imagePath, texture))
        throw std::runtime_error("Unable to write the texture image to " + imagePath);
}

}  // namespace

namespace vorlune {

void convertModelWithBinaryBlendshapesToFbx(Mesh& neutralMesh, std::string texturePath,
                                            const FBXExportParameters& parameters, const std::string& fbxPath,
                                            MeshAnimation* animation) {
    FBXExportParameters exportParameters(parameters);
    ensureNormals(neutralMesh);
    VORLUNE_CHECK(neutralMesh.verticesNormals.size() == neutralMesh.vertices.size());
    if (!neutralMesh.parametrization.texture.empty() && !texturePath.empty())
        writeTextureImage(neutralMesh.parametrization.texture, texturePath);
    if (exportParameters.texturePath.empty()) {
        if (!texturePath.empty())
            exportParameters.texturePath = texturePath;
        else
            LOG(WARNING) << "No texture will be linked to this .fbx file, because there is none found!";
    }
    saveAsFBX(neutralMesh, neutralMesh.blendshapes, exportParameters, fbxPath, animation);
}

}  // namespace vorlune

namespace ondrel {

void saveModelToFbx(const std::string& path, const std::vector<cv::Point3f>* vertices,
                    const std::vector<std::vector<size_t>>* faces,
                    const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                    const cv::Mat* texture) {
    VORLUNE_CHECK(vertices != nullptr && faces != nullptr && uvMapping != nullptr)
        << "vertices, faces and texture coordinates are required to save " << path;
    vorlune::Mesh mesh("");
    mesh.vertices = *vertices;
    mesh.faces = *faces;
    mesh.parametrization.uvMapping = *uvMapping;
    if (texture != nullptr) mesh.parametrization.texture = *texture;
    saveModelToFbx(path, mesh, textureName);
}

void saveModelToFbx(const std::string& path, vorlune::Mesh& mesh, const std::string& textureName) {
    FBXExportParameters parameters = FBXExportParameters::defaultParameters();
    parameters.exportAsFbx2014 = false;
    parameters.texturePath = textureName;
    ensureNormals(mesh);
    if (!mesh.parametrization.texture.empty()) writeTextureImage(mesh.parametrization.texture, textureName);
    saveAsFBX(mesh, {}, parameters, path, nullptr);
}

}  // namespace ondrel
