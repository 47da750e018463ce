#include <cstddef>
#include <cstdint>

#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"

// Any decodable document loads into a scene or fails with FormatError, and whatever loads can
// be exported again; never a crash, leak or hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ondrel::fbx;
    Document document;
    try {
        document = parseFbxDocument(data, size, "fuzz.fbx");
    } catch (const FormatError&) {
        return 0;
    }
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    try {
        loadDocumentIntoScene(document, *scene);
        documentFromScene(*scene, 7500, false);
    } catch (const FormatError&) {
    }
    manager->Destroy();
    return 0;
}
