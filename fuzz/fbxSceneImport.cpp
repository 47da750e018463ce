#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzzFbxDocument.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxSceneDocument.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/utils/check.hpp"

namespace {

// What an append does to a loaded file: key poses and a weight track for every channel of the
// first root child's mesh, on top of whatever curves the file already holds.
void keyAnimation(FbxScene& scene) {
    FbxNode* root = scene.GetRootNode();
    FbxMesh* mesh = nullptr;
    for (int i = 0; i < root->GetChildCount() && mesh == nullptr; ++i) mesh = root->GetChild(i)->GetMesh();
    if (mesh == nullptr) return;
    MeshAnimation animation;
    animation.fps = 30;
    animation.coeffScale = 100;
    animation.poses.resize(2);
    animation.poses[1].setTvec(1, 2, 3);
    animation.poses[1].setRvec(0.1, 0.2, 0.3);
    for (int d = 0; FbxDeformer* deformer = mesh->GetDeformer(d); ++d)
        if (auto* blendShape = dynamic_cast<FbxBlendShape*>(deformer))
            for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
                if (FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c))
                    animation.blendshapesCoeffs[channel->GetName()] = {0.0, 50.0};
    for (bool single : {true, false}) addAnimation(&scene, mesh, animation, single);
}

}  // namespace

// Any decodable document loads into a scene or fails with FormatError; an animation can be keyed
// into whatever loads (or is refused by a failed check), and the result can be exported again;
// never a crash, leak or hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ondrel::fbx;
    const std::optional<Document> document = velmora_fuzz::parsedFbxDocument(data, size);
    if (!document) return 0;
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    try {
        loadDocumentIntoScene(*document, *scene);
        documentFromScene(*scene, 7500, false);
        keyAnimation(*scene);
        documentFromScene(*scene, 7500, false);
    } catch (const FormatError&) {
    } catch (const vorlune::CheckFailedException&) {
    }
    manager->Destroy();
    return 0;
}
