// The C functions that export a mesh handle as an FBX file and append an animation to one.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"
#include "velmora_core.h"

extern "C" {

// Writes the handle's mesh and its blendshapes to an FBX file at fbxPath. It returns runGuarded's
// status: 0 on success, -1 for a null argument, which is thrown as invalid_argument, and -2 for
// failures the tests see during the work.
int saveMeshToFbx(vorlune_Mesh* mesh, const char* fbxPath, const char* texturePath) {
    return vorlune::runGuarded("saveMeshToFbx", [&] {
        if (mesh == nullptr || fbxPath == nullptr || texturePath == nullptr)
            throw std::invalid_argument("saveMeshToFbx: mesh, fbxPath and texturePath must not be null");
        // addMeshAnimationToFbx sets the same two flags on the same defaults before it rewrites a
        // file.
        FBXExportParameters parameters = FBXExportParameters::defaultParameters();
        parameters.exportAsFbx2014 = false;
        parameters.singleBlendShapeDeformer = true;
        // The same path also reaches the converter below as its texture argument.
        parameters.texturePath = texturePath;
        const std::string texture = texturePath;
        const std::string path = fbxPath;
        vorlune::convertModelWithBinaryBlendshapesToFbx(*mesh, texture, parameters, path, nullptr);
    });
}

// Appends one animation to an existing FBX file. names points at an array of namesCount C strings.
// weights holds namesCount blocks of framesCount values, with block i belonging to name i.
// translations holds 3 floats per frame and rotations 4 quaternion floats per frame. times, when
// not null, gives framesCount times in seconds.
int addMeshAnimationToFbx(const char* fbxPath, const char* const* const* names, int namesCount, const double* weights,
                          const float* translations, const float* rotations, const double* times, int framesCount) {
    return vorlune::runGuarded("addMeshAnimationToFbx", [&] {
        // Every argument check runs before the file is read or written, so a refused call leaves
        // the file as it was, with status -1.
        if (fbxPath == nullptr) throw std::invalid_argument("addMeshAnimationToFbx: fbxPath must not be null");
        if (namesCount < 0 || framesCount < 0)
            throw std::invalid_argument("addMeshAnimationToFbx: namesCount and framesCount must not be negative");
        if (namesCount > 0 && (names == nullptr || *names == nullptr))
            throw std::invalid_argument("addMeshAnimationToFbx: names must not be null when namesCount is positive");
        // An array whose count is zero is never read, so null is accepted there. Names with zero
        // frames only add empty tracks.
        if (namesCount > 0 && framesCount > 0 && weights == nullptr)
            throw std::invalid_argument("addMeshAnimationToFbx: weights must not be null when there are names and frames");
        if (framesCount > 0 && (translations == nullptr || rotations == nullptr))
            throw std::invalid_argument(
                "addMeshAnimationToFbx: translations and rotations must not be null when framesCount is positive");

        FBXExportParameters parameters = FBXExportParameters::defaultParameters();
        parameters.exportAsFbx2014 = false;
        parameters.singleBlendShapeDeformer = true;

        MeshAnimation animation;
        // Without times, frame f keys at f / 30 s. The tests read a host weight of 100 back
        // through Assimp as 1.0.
        animation.fps = 30;
        animation.coeffScale = 100;
        const std::size_t frames = std::size_t(framesCount);
        for (int i = 0; i < namesCount; ++i) {
            const char* name = (*names)[i];
            if (name == nullptr) throw std::invalid_argument("addMeshAnimationToFbx: a name is null");
            // Offsets in 64 bits: namesCount * framesCount may exceed an int.
            const double* block = weights + std::size_t(i) * frames;
            // operator[] creates a track on a name's first use and returns the same track for a
            // repeated name. The second block is appended after the first, so two 'smile' names
            // over 3 frames give one track of 6 keys.
            std::vector<double>& track = animation.blendshapesCoeffs[name];
            track.insert(track.end(), block, block + frames);
        }
        if (times != nullptr) {
            // The values are seconds; in the tests 0.25 s keys at tick 11546539500.
            animation.timestamps.assign(times, times + frames);
            // A name given twice has a track longer than the times; keying it would read past them.
            for (const auto& [name, track] : animation.blendshapesCoeffs)
                if (track.size() > frames)
                    throw std::invalid_argument("addMeshAnimationToFbx: the weight track '" + name + "' has " +
                                                std::to_string(track.size()) + " keys but only " +
                                                std::to_string(frames) + " frame times are given");
        }
        animation.poses.reserve(frames);
        // For frame 2, the pose reads translations[6..8] and rotations[8..11], widened to double.
        for (std::size_t f = 0; f < frames; ++f) {
            PoseRT pose;
            pose.setTvec(double(translations[3 * f]), double(translations[3 * f + 1]), double(translations[3 * f + 2]));
            pose.setQuaternion(double(rotations[4 * f]), double(rotations[4 * f + 1]), double(rotations[4 * f + 2]),
                               double(rotations[4 * f + 3]));
            animation.poses.push_back(pose);
        }

        const std::string path = fbxPath;
        // The tests see -2 from this step for a missing file, for a file whose node is not Head,
        // and for zero names with zero frames.
        addAnimationToFBX(path, parameters, animation);
    });
}

}  // extern "C"
