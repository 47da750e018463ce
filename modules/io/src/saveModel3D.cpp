// Saving model files by extension, and the writers' shared last step.

#include "ondrel/io/saveModel3D.hpp"

#include <glog/logging.h>

#include "modelFileBytes.hpp"
#include "modelFormatBranches.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/utils/strings.hpp"

// Drains the stream into a string, then writes those bytes through writeModelBytes, encrypted when
// asked.
void saveStreamToFile(std::stringstream& stream, const std::string& path, bool encrypt) {
    std::string bytes;
    ondrel::detail::readStreamBytes(stream, bytes);
    ondrel::detail::writeModelBytes(path, bytes.data(), bytes.size(), encrypt);
}

std::string getLabel() { return "Created by Vorlune"; }

namespace ondrel {

bool hasModelWriter(const std::string& path) {
    // A plain suffix test on the path. The list matches the branches of saveModel; saveFloatModel
    // handles only .ply, .obj, .vrml, .wrl and .gltf, and logs an error for .stl and .fbx.
    for (const char* extension : {".ply", ".obj", ".vrml", ".wrl", ".gltf", ".stl", ".fbx"})
        if (vorlune::endsWith(path, extension)) return true;
    return false;
}

void saveModel(const std::string& path, const std::vector<cv::Point3f>* vertices,
               const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
               const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
               const cv::Mat* texture, const std::vector<int>* facesFlags, const std::vector<std::string>* comments,
               PhysicalUnits physicalUnits, bool encrypt, const std::vector<cv::Vec4b>* verticesColors,
               const std::vector<float>* verticesWeights, const std::vector<std::string>* textureNames,
               const std::vector<int>* facesTextureIndices) {
    using vorlune::endsWith;
    // An empty coordinate list or image counts as none, so each writer below sees null rather than
    // an empty part; saveFloatModel passes its arguments on unchanged.
    if (uvMapping != nullptr && uvMapping->empty()) uvMapping = nullptr;
    if (texture != nullptr && texture->empty()) texture = nullptr;
    // The first matching suffix picks the writer, and PLY is always written binary. Each branch
    // takes only the parts its format carries: VRML drops normals, flags, colours, weights and
    // texture lists; glTF also drops the texture name, comments and units; STL keeps only vertices
    // and faces and ignores encrypt.
    if (endsWith(path, ".ply")) {
        saveModelToBinPLY(path, vertices, verticesNormals, faces, uvMapping, textureName, texture, facesFlags, comments,
                          physicalUnits, encrypt, verticesColors, verticesWeights, textureNames, facesTextureIndices);
    } else if (endsWith(path, ".obj")) {
        // OBJ takes every part except the per-face flags.
        branches::saveObj(path, vertices, verticesNormals, faces, uvMapping, textureName, texture, comments,
                          physicalUnits, encrypt, verticesColors, verticesWeights, textureNames, facesTextureIndices);
    } else if (endsWith(path, ".vrml") || endsWith(path, ".wrl")) {
        branches::saveVrml(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits, encrypt);
    } else if (endsWith(path, ".gltf")) {
        branches::saveGltf(path, vertices, faces, uvMapping, texture, encrypt);
    } else if (endsWith(path, ".stl")) {
        branches::saveStl(path, vertices, faces);
    } else if (endsWith(path, ".fbx")) {
        // FBX takes geometry, texture coordinates and the texture, but not encrypt.
        branches::saveFbx(path, vertices, faces, uvMapping, textureName, texture);
    } else {
        // An unsupported suffix only logs: nothing is written and the caller is not told.
        LOG(ERROR) << "Unknown data format!";
    }
}

// The same dispatch for flat float arrays, which are handed to each writer exactly as given, empty
// or not.
void saveFloatModel(const std::string& path, const std::vector<float>* vertices,
                    const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                    const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
                    PhysicalUnits physicalUnits, bool encrypt) {
    using vorlune::endsWith;
    if (endsWith(path, ".ply")) {
        saveFloatModelToBinPLY(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits,
                               encrypt);
    } else if (endsWith(path, ".obj")) {
        branches::saveFloatObj(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits,
                               encrypt);
    } else if (endsWith(path, ".vrml") || endsWith(path, ".wrl")) {
        branches::saveFloatVrml(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits,
                                encrypt);
    } else if (endsWith(path, ".gltf")) {
        branches::saveFloatGltf(path, vertices, faces, uvMapping, texture, encrypt);
    } else {
        LOG(ERROR) << "Unknown data format!";
    }
}

}  // namespace ondrel
