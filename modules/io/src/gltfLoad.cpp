/*
 * Loads a glTF model from a path into the caller's outputs and passes no node or animation outputs
 * to GetMesh. Any exception is logged as one ERROR line and not rethrown, so the caller learns of
 * a failure only through outputs left unfilled.
 */
#include "ondrel/io/gltfLoad.hpp"

#include <glog/logging.h>

namespace ondrel {

void loadModelFromGLTFinFloat(const std::string& path, std::vector<float>* vertices,
                              std::vector<std::vector<size_t>>* faces, std::vector<float>* uv, cv::Mat* texture,
                              std::vector<std::vector<float>>* blendshapes, vorlune::BonesData* bonesData,
                              std::vector<vorlune::GltfBoneFrames>* boneFrames) {
    try {
        const vorlune::GltfReader reader(path);
        reader.GetMesh(vertices, faces, uv, texture, blendshapes, bonesData, boneFrames, nullptr, nullptr);
    } catch (const std::exception& error) {
        // The reader's message begins with the path already.
        LOG(ERROR) << "Unable to load glTF model: " << error.what();
    }
}

}  // namespace ondrel
