#pragma once

// Writing the square test mesh as an FBX file and reading the keys of its animation stacks back
// through our importer.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"

namespace fbxanim_test {

// The square with plain +z normals (the writer needs normals), ready for saveAsFBX.
inline vorlune::Mesh squareWithNormals() {
    vorlune::Mesh mesh = fbxexport_test::squareMesh();
    mesh.verticesNormals.assign(mesh.vertices.size(), cv::Point3f(0, 0, 1));
    return mesh;
}

inline FBXExportParameters parameters(bool singleBlendShapeDeformer) {
    FBXExportParameters p = FBXExportParameters::defaultParameters();
    p.exportAsFbx2014 = false;
    p.singleBlendShapeDeformer = singleBlendShapeDeformer;
    return p;
}

// Writes the square with its blendshapes "blink" and "smile" (as the C interface does: one
// deformer) and, when given, an animation.
inline void writeSquare(const std::string& path, MeshAnimation* animation = nullptr, bool single = true) {
    const vorlune::Mesh mesh = squareWithNormals();
    saveAsFBX(mesh, mesh.blendshapes, parameters(single), path, animation);
}

using Key = std::pair<long long, float>;

// A file read back through our importer.
class LoadedFbx {
public:
    explicit LoadedFbx(const std::string& path) : manager_(FbxManager::Create()) {
        scene_ = FbxScene::Create(manager_.get(), "");
        FbxImporter* importer = FbxImporter::Create(manager_.get(), "");
        loaded_ = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene_);
        importer->Destroy();
    }
    bool loaded() const { return loaded_; }
    FbxScene* scene() const { return scene_; }

    std::vector<FbxAnimStack*> stacks() const {
        std::vector<FbxAnimStack*> found;
        for (FbxObject* o : scene_->members())
            if (auto* stack = dynamic_cast<FbxAnimStack*>(o)) found.push_back(stack);
        return found;
    }

    // Root children named `name`, in order.
    std::vector<FbxNode*> nodes(const std::string& name) const {
        std::vector<FbxNode*> found;
        for (int i = 0; i < scene_->GetRootNode()->GetChildCount(); ++i)
            if (name == scene_->GetRootNode()->GetChild(i)->GetName()) found.push_back(scene_->GetRootNode()->GetChild(i));
        return found;
    }

    FbxBlendShapeChannel* channel(const std::string& name) const {
        for (FbxObject* o : scene_->members())
            if (auto* c = dynamic_cast<FbxBlendShapeChannel*>(o); c != nullptr && name == c->GetName()) return c;
        return nullptr;
    }

    // The curve `id` of the stack's first layer: "T.X" .. "R.Z" on the node "Head", or "w.<name>"
    // for the weight of blend-shape channel <name>. Null when there is none.
    FbxAnimCurve* curve(FbxAnimStack* stack, const std::string& id, FbxNode* node = nullptr) const {
        FbxAnimLayer* layer = stack->GetMember<FbxAnimLayer>(0);
        if (layer == nullptr) return nullptr;
        if (id.rfind("w.", 0) == 0) {
            FbxBlendShapeChannel* c = channel(id.substr(2));
            return c != nullptr ? c->DeformPercent.GetCurve(layer, "DeformPercent") : nullptr;
        }
        if (node == nullptr) node = nodes("Head").at(0);
        FbxProperty property = id[0] == 'T' ? FbxProperty(node->LclTranslation) : FbxProperty(node->LclRotation);
        return property.GetCurve(layer, id.substr(2).c_str());
    }

    static std::vector<Key> keys(const FbxAnimCurve* curve) {
        std::vector<Key> out;
        if (curve != nullptr)
            for (const FbxAnimCurve::Key& k : curve->keys()) out.emplace_back(k.time, k.value);
        return out;
    }

private:
    struct Destroyer {
        void operator()(FbxManager* m) const { m->Destroy(); }
    };
    std::unique_ptr<FbxManager, Destroyer> manager_;
    FbxScene* scene_ = nullptr;
    bool loaded_ = false;
};

inline long long ticks(double seconds) {
    FbxTime t;
    t.SetSecondDouble(seconds);
    return t.Get();
}

}  // namespace fbxanim_test
