/*
 * Saves a textured mesh as glTF through GltfWriter, writing the document at `path` and its binary
 * buffer next to it. Both public functions funnel into one template that checks the inputs before
 * anything is written. They differ only in how vertices and texture coordinates are laid out, and
 * so in how many uv entries each face needs.
 */
#include "ondrel/io/gltfSave.hpp"

#include <stdexcept>
#include <string>

#include <glog/logging.h>

#include "ondrel/io/gltfWriter.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace ondrel {

namespace {

// `why` names what is missing: the message alone does not tell a host that glTF saving needs texture
// coordinates.
[[noreturn]] void refuseUndefinedData(const char* why) {
    const char* text = "Unable to save model in GLTF. Some data is undefined!";
    LOG(ERROR) << text;
    // The log keeps the general text, while the exception adds the reason, so a host can tell
    // which input was missing.
    throw std::invalid_argument(std::string(text) + " (" + why + ")");
}

// The buffer is named after the document, so two models saved into one folder keep their own.
std::string bufferPathOf(const std::string& path) {
    return pathJoin(getDirectory(path), getFilenameWithoutExtension(path) + ".bin");
}

template <class Vertices, class Uv>
void saveGltf(const std::string& path, const Vertices* vertices, const std::vector<std::vector<size_t>>* faces,
              const Uv* uv, const cv::Mat* texture, bool encrypt, size_t uvPerFace) {
    if (!vertices || !faces || !uv) refuseUndefinedData("vertices, faces and texture coordinates are required");
    // Texture coordinates are per face, not per vertex. The point form needs one entry per face
    // and the float form six floats per face; 10 faces in the float form need exactly 60 floats.
    if (uv->empty() || uv->size() != uvPerFace * faces->size())
        refuseUndefinedData("glTF saving needs texture coordinates for every face");
    // The flag only produces a warning, and the model is written unencrypted.
    if (encrypt) LOG(WARNING) << "Encription isn't implemented for GLTF";
    vorlune::GltfWriter writer;
    const int mesh = writer.AddModel(vertices, faces, uv);
    // An empty texture is treated like none, and the model is saved untextured.
    if (texture && !texture->empty()) writer.AddTexture(mesh, *texture);
    writer.WriteToFile(path, bufferPathOf(path));
}

}  // namespace

void saveModelToGLTF(const std::string& path, const std::vector<cv::Point3f>* vertices,
                     const std::vector<std::vector<size_t>>* faces,
                     const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string&,
                     const cv::Mat* texture, const std::vector<std::string>*, PhysicalUnits, bool encrypt) {
    saveGltf(path, vertices, faces, uvMapping, texture, encrypt, 1);
}

void saveFloatModelToGLTF(const std::string& path, const std::vector<float>* vertices,
                          const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv,
                          const std::string&, const cv::Mat* texture, const std::vector<std::string>*, PhysicalUnits,
                          bool encrypt) {
    saveGltf(path, vertices, faces, uv, texture, encrypt, 6);
}

}  // namespace ondrel
