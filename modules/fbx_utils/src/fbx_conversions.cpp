#include "ondrel/fbx_utils/fbx_conversions.hpp"

#include <stdexcept>

#include <glog/logging.h>
#include <opencv2/core/persistence.hpp>

#include "ondrel/core/meshTopology.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/textureImageFile.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"
#include "ondrel/utils/storageText.hpp"
#include "ondrel/utils/storedMatrix.hpp"
#include "ondrel/utils/strings.hpp"
#include "meshAnimationChecks.hpp"
#include "resourceFileNames.hpp"

namespace {

// A mesh whose vertices changed after its normals were computed (blendshape application can drop
// vertices) gets fresh normals rather than an export that refuses the stale ones.
void ensureNormals(vorlune::Mesh& mesh) {
    if (mesh.verticesNormals.size() != mesh.vertices.size())
        vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
}

// The image goes to disk before the FBX file so that embedding picks up this image and not an
// older file of the same name; a failed write is reported rather than leaving the FBX file
// pointing at a missing or stale image.
void writeImageBeside(const std::string& fbxPath, const cv::Mat& texture, const std::string& imagePath) {
    if (imagePath.empty()) throw std::runtime_error("Unable to write the texture image: no texture file name given");
    ondrel::detail::writeTextureImage(fbxPath, imagePath, texture);
}

// The weight matrix of a blendshape animation file: one row per frame, one column per name. A file
// that cannot be read gives no frames; anything else that is not a float matrix covering every
// name is refused, since its values could only be read as something they are not. The text is
// screened before the image library parses it (hostile text could crash or hang its parser).
cv::Mat readAnimationMatrix(const std::string& path, std::size_t nameCount) {
    cv::FileStorage storage;
    if (!vorlune::openStorageForReading(path, storage)) {
        LOG(WARNING) << "Cannot read the animation file " << path << "; the weight tracks stay empty";
        return cv::Mat();
    }
    const cv::FileNode node = storage["Animation"];
    if (node.empty()) throw std::runtime_error(path + ": no node \"Animation\"");
    if (!node.isMap()) throw std::runtime_error(path + ": node \"Animation\" is not a matrix");
    const cv::Mat weights = vorlune::detail::readStoredMatrix(node, (path + ": node \"Animation\"").c_str());
    storage.release();
    if (weights.type() != CV_32FC1)
        throw std::runtime_error(path + ": node \"Animation\" must be a matrix of 32-bit floats (type \"f\")");
    if (std::size_t(weights.cols) < nameCount)
        throw std::runtime_error(path + ": node \"Animation\" has " + std::to_string(weights.cols) +
                                 " columns for " + std::to_string(nameCount) + " blendshape names");
    return weights;
}

// Column i of the file's matrix is the track of names[i]: frames 1/30 s apart, 1 meaning 100 %.
MeshAnimation readAnimationFile(const std::string& path, const std::vector<std::string>& names) {
    const cv::Mat weights = readAnimationMatrix(path, names.size());
    MeshAnimation animation;
    animation.fps = 30;
    animation.coeffScale = 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<double> track(std::size_t(weights.rows));
        for (int r = 0; r < weights.rows; ++r) track[std::size_t(r)] = weights.at<float>(r, int(i));
        // A repeated name keeps the later column.
        animation.blendshapesCoeffs[names[i]] = std::move(track);
    }
    return animation;
}

}  // namespace

namespace vorlune {

void convertModelWithBinaryBlendshapesToFbx(Mesh& neutralMesh, std::string texturePath,
                                            const FBXExportParameters& parameters, const std::string& fbxPath,
                                            MeshAnimation* animation) {
    // Refused before the texture image is written.
    if (animation != nullptr) fbx_utils_internal::checkMeshAnimation(*animation);
    FBXExportParameters exportParameters(parameters);
    ensureNormals(neutralMesh);
    VORLUNE_CHECK(neutralMesh.verticesNormals.size() == neutralMesh.vertices.size());
    if (!neutralMesh.parametrization.texture.empty() && !texturePath.empty())
        writeImageBeside(fbxPath, neutralMesh.parametrization.texture, texturePath);
    if (exportParameters.texturePath.empty()) {
        if (!texturePath.empty())
            exportParameters.texturePath = texturePath;
        else
            LOG(WARNING) << "No texture will be linked to this .fbx file, because there is none found!";
    }
    saveAsFBX(neutralMesh, neutralMesh.blendshapes, exportParameters, fbxPath, animation);
}

void convertModelWithBinaryBlendshapesToFbx(const std::string& modelPath, const std::string& blendshapesDir,
                                            std::vector<std::string>& names, const FBXExportParameters& parameters,
                                            const std::string& outPath, std::string* animationPath) {
    Mesh neutralMesh("");
    std::string textureName;
    ondrel::loadModel(modelPath, &neutralMesh.vertices, &neutralMesh.verticesNormals, &neutralMesh.faces,
                      &neutralMesh.parametrization.uvMapping, nullptr, &textureName, nullptr);
    LOG(INFO) << "Loaded " << neutralMesh.vertices.size() << " vertices from " << modelPath;
    VORLUNE_CHECK(!neutralMesh.vertices.empty())
        << "could not load neutral expression mesh from ABSOLUTE PATH: " << modelPath;
    if (doesDirectoryExist(blendshapesDir)) neutralMesh.loadBlendshapes(blendshapesDir, &names);
    if (animationPath == nullptr) {
        convertModelWithBinaryBlendshapesToFbx(neutralMesh, textureName, parameters, outPath, nullptr);
        return;
    }
    MeshAnimation animation = readAnimationFile(*animationPath, names);
    convertModelWithBinaryBlendshapesToFbx(neutralMesh, textureName, parameters, outPath, &animation);
}

void convertModelLODToFbx(std::string lodDir, std::string outDir, std::string blendshapesDir,
                          const FBXExportParameters& parameters) {
    if (!doesDirectoryExist(lodDir)) return;
    std::vector<std::string> files;
    listFilesInDirectory(lodDir, files);
    for (const std::string& name : files) {
        const std::string path = pathJoin(lodDir, name);
        if (!endsWith(path, ".ply")) continue;
        std::vector<std::string> names;
        convertModelWithBinaryBlendshapesToFbx(path, blendshapesDir, names, parameters,
                                               pathJoin(outDir, getFilenameWithoutExtension(name) + ".fbx"), nullptr);
    }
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
    if (!mesh.parametrization.texture.empty()) writeImageBeside(path, mesh.parametrization.texture, textureName);
    saveAsFBX(mesh, {}, parameters, path, nullptr);
}

}  // namespace ondrel
