// The per-format branches of the extension dispatch. Formats whose reader or writer is not part of
// the library yet refuse here with one ERROR line, reading and writing nothing; a missing writer
// also raises std::runtime_error.

#include "modelFormatBranches.hpp"

#include <stdexcept>

#include <glog/logging.h>

#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/io/objFiles.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/io/stlFiles.hpp"
#include "ondrel/io/vrmlFiles.hpp"

namespace ondrel {
namespace branches {
namespace {

// Only logs; unavailableWriter adds the exception.
void unavailable(const char* what, const std::string& path) {
    LOG(ERROR) << what << " is not available in this build; nothing done for " << path;
}

// A save that silently wrote nothing would look like success to the caller (the C interface
// reports it through its status), so a missing writer raises after its log line.
[[noreturn]] void unavailableWriter(const char* what, const std::string& path) {
    // The ERROR line is written before the throw, so it appears even when the caller catches the
    // exception.
    unavailable(what, path);
    throw std::runtime_error(std::string(what) + " is not available in this build: " + path);
}

}  // namespace

// Picked by the dispatch for ".obj" and ".OBJ"; hands all eight arguments on unchanged.
void loadObj(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<cv::Point3f>* verticesNormals,
             std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping,
             cv::Mat* texture, std::string* textureName, PhysicalUnits* physicalUnits) {
    loadModelFromOBJ(path, vertices, verticesNormals, faces, uvMapping, texture, textureName, physicalUnits);
}

// The VRML reader takes no normals, so the dispatch's normals pointer never reaches it.
void loadVrml(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<std::vector<size_t>>* faces,
              std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture, std::string* textureName,
              PhysicalUnits* physicalUnits) {
    loadModelFromVRML(path, vertices, faces, uvMapping, texture, textureName, physicalUnits);
}

// The SMD reader gets null for its three last parameters, so the dispatch's texture, texture-name
// and units pointers stay unused for this format.
void loadSmd(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<cv::Point3f>* verticesNormals,
             std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping) {
    loadModelFromSMD(path, vertices, verticesNormals, faces, uvMapping, nullptr, nullptr, nullptr);
}

// The reader's second parameter gets null; only positions and faces are filled.
void loadStl(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<std::vector<size_t>>* faces) {
    loadModelFromBinSTL(path, vertices, nullptr, faces);
}

// Hands all fourteen arguments, in order, to the OBJ writer, including encryption and the per-face
// texture indices.
void saveObj(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
             const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
             const cv::Mat* texture, const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
             bool encrypt, const std::vector<cv::Vec4b>* verticesColors, const std::vector<float>* verticesWeights,
             const std::vector<std::string>* textureNames, const std::vector<int>* facesTextureIndices) {
    saveModelToOBJ(path, vertices, verticesNormals, faces, uvMapping, textureName, texture, comments, physicalUnits,
                   encrypt, verticesColors, verticesWeights, textureNames, facesTextureIndices);
}

// VRML output takes no normals, colours or per-face textures.
void saveVrml(const std::string& path, const std::vector<cv::Point3f>* vertices,
              const std::vector<std::vector<size_t>>* faces, const std::vector<std::vector<cv::Point2d>>* uvMapping,
              const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
              PhysicalUnits physicalUnits, bool encrypt) {
    saveModelToVRML(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits, encrypt);
}

// Parameters are unnamed because only the path is used, for the message; this always throws.
void saveGltf(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<std::vector<size_t>>*,
              const std::vector<std::vector<cv::Point2d>>*, const cv::Mat*, bool) {
    unavailableWriter("Writing glTF files", path);
}

// Mirrors loadStl: the writer's second parameter gets null.
void saveStl(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<std::vector<size_t>>* faces) {
    saveModelToBinSTL(path, vertices, nullptr, faces);
}

// No comments, units or encryption flag reach the FBX conversion.
void saveFbx(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<std::vector<size_t>>* faces, const std::vector<std::vector<cv::Point2d>>* uvMapping,
             const std::string& textureName, const cv::Mat* texture) {
    saveModelToFbx(path, vertices, faces, uvMapping, textureName, texture);
}

// Flat float vertices and uvMapping are handed to the float OBJ writer as they are.
void saveFloatObj(const std::string& path, const std::vector<float>* vertices,
                  const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                  const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
                  PhysicalUnits physicalUnits, bool encrypt) {
    saveFloatModelToOBJ(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits, encrypt);
}

// Same arguments as saveFloatObj, handed to the float VRML writer.
void saveFloatVrml(const std::string& path, const std::vector<float>* vertices,
                   const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                   const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
                   PhysicalUnits physicalUnits, bool encrypt) {
    saveFloatModelToVRML(path, vertices, faces, uvMapping, textureName, texture, comments, physicalUnits, encrypt);
}

// Same as saveGltf: logs, then always throws.
void saveFloatGltf(const std::string& path, const std::vector<float>*, const std::vector<std::vector<size_t>>*,
                   const std::vector<float>*, const cv::Mat*, bool) {
    unavailableWriter("Writing glTF files", path);
}

}  // namespace branches
}  // namespace ondrel
