#pragma once

// A model folder as a host keeps it for the conversions, and a reader that loads written FBX files
// back through our own importer.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace fbxconversion_test {

// head.ply (the square without normals, naming its texture file "skin.png") and a folder
// "blendshapes" holding blink.bin and smile.bin.
struct ModelFolder {
    velmora_test::TempFolder dir;
    const vorlune::Mesh square = fbxexport_test::squareMesh();
    const std::string model = dir / "head.ply";
    const std::string blendshapes = dir / "blendshapes";

    ModelFolder() {
        writeModel(model);
        std::vector<std::string> names;
        std::vector<std::vector<cv::Point3f>> deltas;
        for (const auto& [name, target] : square.blendshapes) {
            names.push_back(name);
            deltas.emplace_back();
            for (std::size_t i = 0; i < target.size(); ++i) deltas.back().push_back(target[i] - square.vertices[i]);
        }
        saveBinBlendshapes(blendshapes, names, deltas, 0.0f);
    }

    void writeModel(const std::string& path) const {
        ondrel::saveModel(path, &square.vertices, nullptr, &square.faces, &square.parametrization.uvMapping, "skin.png",
                          nullptr, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    }
};

struct ManagerDeleter {
    void operator()(FbxManager* manager) const { manager->Destroy(); }
};

// A new scene in `manager` holding the file at `path` as our importer reads it; throws
// std::runtime_error with the importer's reason when it cannot.
inline FbxScene* importedScene(FbxManager* manager, const std::string& path) {
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (!importer->Initialize(path.c_str(), -1, nullptr) || !importer->Import(scene))
        throw std::runtime_error(path + ": " + importer->GetStatus().GetErrorString());
    return scene;
}

// A file loaded back through our importer, with the node "Head" and its mesh.
struct ImportedScene {
    std::unique_ptr<FbxManager, ManagerDeleter> manager{FbxManager::Create()};
    FbxScene* scene = nullptr;
    FbxNode* head = nullptr;
    FbxMesh* mesh = nullptr;

    explicit ImportedScene(const std::string& path) {
        scene = importedScene(manager.get(), path);
        for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
            if (std::string(scene->GetRootNode()->GetChild(i)->GetName()) == "Head")
                head = scene->GetRootNode()->GetChild(i);
        if (head == nullptr || head->GetMesh() == nullptr) throw std::runtime_error(path + ": no mesh node Head");
        mesh = head->GetMesh();
    }

    // Blend-shape channel name -> control points of its target shape, over every deformer.
    std::map<std::string, std::vector<FbxVector4>> targets() const {
        std::map<std::string, std::vector<FbxVector4>> found;
        for (int d = 0; d < mesh->GetDeformerCount(FbxDeformer::eBlendShape); ++d) {
            auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(d, FbxDeformer::eBlendShape));
            for (int c = 0; c < blend->GetBlendShapeChannelCount(); ++c) {
                FbxShape* shape = blend->GetBlendShapeChannel(c)->GetTargetShape(0);
                std::vector<FbxVector4>& points = found[blend->GetBlendShapeChannel(c)->GetName()];
                for (int i = 0; shape != nullptr && i < shape->GetControlPointsCount(); ++i)
                    points.push_back(shape->GetControlPointAt(i));
            }
        }
        return found;
    }

    // The file name of the texture on the material's diffuse colour; empty without material.
    std::string textureFileName() const {
        if (head->GetMaterialCount() == 0) return "";
        const auto* material = dynamic_cast<FbxSurfaceLambert*>(head->GetMaterial(0));
        if (material == nullptr) return "";
        const FbxFileTexture* texture = material->Diffuse.GetSrcObject<FbxFileTexture>(0);
        return texture == nullptr ? "" : texture->GetFileName();
    }
};

inline std::vector<FbxVector4> controlPoints(const std::vector<cv::Point3f>& points) {
    std::vector<FbxVector4> out;
    for (const cv::Point3f& p : points) out.emplace_back(p.x, p.y, p.z, 1.0);
    return out;
}

}  // namespace fbxconversion_test
