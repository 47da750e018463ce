#pragma once

// The host's road into the FBX export: a textured square with blendshapes opened as a mesh handle,
// and what the written file says about its texture.

#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "velmora_core.h"

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace velmora_test {

// Writes the square model ("square.ply") and a 4x4 image ("source.png") into `dir`, opens them as
// a handle the way a host does and sets the square's blendshapes on it. Null when the C function
// refuses the files.
inline vorlune_Mesh* texturedSquareHandle(const TempFolder& dir) {
    const vorlune::Mesh square = fbxexport_test::squareMesh();
    ondrel::saveModel(dir / "square.ply", &square.vertices, nullptr, &square.faces, &square.parametrization.uvMapping,
                      "", nullptr, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    cv::imwrite(dir / "source.png", cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30)));
    vorlune_Mesh* handle = createMeshObject((dir / "square.ply").c_str(), "", (dir / "source.png").c_str());
    if (handle != nullptr) handle->blendshapes = square.blendshapes;
    return handle;
}

// The texture's file name and the embedded image bytes of an FBX document ("" for what it lacks).
inline std::pair<std::string, std::string> textureFileNameAndContent(const ondrel::fbx::Document& document) {
    std::string fileName, embedded;
    for (const ondrel::fbx::Record& o : document.find("Objects")->children) {
        if (o.name == "Texture") fileName = o.find("FileName")->properties.at(0).toText();
        if (o.name == "Video" && o.find("Content") != nullptr) embedded = o.find("Content")->properties.at(0).toText();
    }
    return {fileName, embedded};
}

}  // namespace velmora_test
