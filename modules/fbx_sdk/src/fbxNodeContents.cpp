// What a node carries of the classes built on the scene: its mesh and its materials. These calls
// live apart from the node itself so that the scene stays below geometry and surfaces.

#include "ondrel/fbx_sdk/fbxGeometry.hpp"
#include "ondrel/fbx_sdk/fbxScene.hpp"
#include "ondrel/fbx_sdk/fbxSurface.hpp"

namespace ondrel::fbxsdk {

FbxMesh* FbxNode::GetMesh() const { return dynamic_cast<FbxMesh*>(GetNodeAttribute()); }

int FbxNode::AddMaterial(FbxSurfaceMaterial* material) {
    if (material == nullptr) return -1;
    for (int i = 0; FbxSurfaceMaterial* m = GetSrcObject<FbxSurfaceMaterial>(i); ++i)
        if (m == material) return i;
    ConnectSrcObject(material);
    return GetSrcObjectCount<FbxSurfaceMaterial>() - 1;
}

int FbxNode::GetMaterialCount() const { return GetSrcObjectCount<FbxSurfaceMaterial>(); }
FbxSurfaceMaterial* FbxNode::GetMaterial(int index) const {
    return index < 0 ? nullptr : GetSrcObject<FbxSurfaceMaterial>(index);
}

}  // namespace ondrel::fbxsdk
