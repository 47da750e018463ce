#include "velmora_core.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <glog/logging.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/core/types.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/opencv_additions/imgcodecs.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"

namespace {

// A required C string or handle that the host left null is a caller error (status -1).
void requireArgument(const void* argument, const char* function, const char* name) {
    if (argument == nullptr) throw std::invalid_argument(std::string(function) + ": " + name + " is null");
}

}  // namespace

extern "C" {

vorlune_Mesh* createMeshObject(const char* meshPath, const char* uvMeshPath, const char* texturePath) {
    vorlune::Mesh* created = nullptr;
    vorlune::runGuarded("createMeshObject", [&] {
        requireArgument(meshPath, "createMeshObject", "meshPath");
        requireArgument(uvMeshPath, "createMeshObject", "uvMeshPath");
        // Constructed inside the guard, so even a failed allocation becomes a null handle.
        auto mesh = std::make_unique<vorlune::Mesh>(std::string(), true, true, false, nullptr);
        const std::string uvPath = uvMeshPath;
        const std::string texture = texturePath ? texturePath : "";
        const std::string path = meshPath;
        auto& uvMapping = mesh->parametrization.uvMapping;
        ondrel::loadModel(path, &mesh->vertices, nullptr, &mesh->faces, &uvMapping, nullptr, nullptr, nullptr);
        // A mistyped path must not pass for an empty mesh; only an empty path asks for one.
        if (!path.empty() && mesh->vertices.empty())
            throw std::runtime_error("createMeshObject: no vertices read from " + path);
        if (!uvPath.empty()) {
            // The second file supplies the faces and texture coordinates, replacing the first's;
            // its faces index the first file's vertices.
            mesh->faces.clear();
            uvMapping.clear();
            ondrel::loadModel(uvPath, nullptr, nullptr, &mesh->faces, &uvMapping, nullptr, nullptr, nullptr);
            for (const auto& face : mesh->faces)
                for (size_t index : face)
                    if (index >= mesh->vertices.size()) {
                        LOG(ERROR) << uvPath << ": a face names vertex " << index + 1 << " of "
                                   << mesh->vertices.size() << " in " << path;
                        throw std::runtime_error("Wrong data format!");
                    }
        }
        if (!texture.empty()) mesh->parametrization.texture = cv::imread(texture, cv::IMREAD_UNCHANGED, nullptr);
        created = mesh.release();
    });
    return created;
}

vorlune_Mesh* createMeshObjectWithTexture(const char* meshPath, const char* uvMeshPath, const void* rgbaPixels,
                                          int width, int height) {
    vorlune::Mesh* created = nullptr;
    vorlune::runGuarded("createMeshObjectWithTexture", [&] {
        requireArgument(rgbaPixels, "createMeshObjectWithTexture", "rgbaPixels");
        if (width <= 0 || height <= 0)
            throw std::invalid_argument("createMeshObjectWithTexture: pixel buffer of " + std::to_string(width) +
                                        " x " + std::to_string(height) + " pixels");
        // No buffer can be larger than the address space allows an object to be.
        size_t bytes = 0;
        if (__builtin_mul_overflow(size_t(width), size_t(height), &bytes) || __builtin_mul_overflow(bytes, 4, &bytes) ||
            bytes > size_t(PTRDIFF_MAX))
            throw std::length_error("createMeshObjectWithTexture: " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels do not fit in a buffer");

        std::unique_ptr<vorlune::Mesh> mesh(createMeshObject(meshPath, uvMeshPath, nullptr));
        if (!mesh) return;  // createMeshObject has stored its failure
        const cv::Mat pixels(height, width, CV_8UC4, const_cast<void*>(rgbaPixels), size_t(width) * 4);
        cv::Mat texture;
        cv::cvtColor(pixels, texture, cv::COLOR_RGBA2BGRA);  // copies: nothing keeps the host's pointer
        cv::flip(texture, texture, 0);                      // the host's first row is the image's bottom
        mesh->parametrization.texture = texture;
        created = mesh.release();
    });
    return created;
}

int releaseMeshObject(vorlune_Mesh* mesh) {
    delete mesh;
    return 0;
}

int saveMeshToObj(vorlune_Mesh* mesh, const char* outPath, const char* textureName) {
    return vorlune::runGuarded("saveMeshToObj", [&] {
        requireArgument(mesh, "saveMeshToObj", "mesh");
        requireArgument(outPath, "saveMeshToObj", "outPath");
        requireArgument(textureName, "saveMeshToObj", "textureName");
        const std::string path = outPath;
        const std::string texture = textureName;
        ondrel::saveModel(path, &mesh->vertices, nullptr, &mesh->faces, &mesh->parametrization.uvMapping, texture,
                          &mesh->parametrization.texture, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr,
                          nullptr, nullptr);
        // saveModel has logged "Unknown data format!"; the host learns it from the status.
        if (!ondrel::hasModelWriter(path))
            throw std::runtime_error("saveMeshToObj: no writer for the extension of " + path);
    });
}

}  // extern "C"
