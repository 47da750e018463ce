// A host with its own global FbxManager (as a host built against the closed FBX SDK has): its
// Create is exported from the executable, and the library must neither call it nor be replaced by
// it. The host saves a textured triangle as FBX and reads the file back with Assimp.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <ondrel/utils/lastError.hpp>
#include <velmora_core.h>

class FbxManager {
public:
    static FbxManager* Create();
    static int createdCount;
};

int FbxManager::createdCount = 0;

__attribute__((noinline)) FbxManager* FbxManager::Create() {
    ++createdCount;
    return nullptr;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fbxNameClashHost <scratch folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string objPath = folder + "/triangle.obj";
    const std::string fbxPath = folder + "/triangle.fbx";
    std::remove(fbxPath.c_str());
    std::ofstream(objPath) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

    if (FbxManager::Create() != nullptr || FbxManager::createdCount != 1) {
        std::cerr << "the host's own FbxManager::Create did not run\n";
        return 1;
    }
    vorlune_Mesh* mesh = createMeshObject(objPath.c_str(), "", nullptr);
    if (mesh == nullptr) {
        std::cerr << "createMeshObject: " << getLibraryError() << "\n";
        return 1;
    }
    const int status = saveMeshToFbx(mesh, fbxPath.c_str(), "");
    releaseMeshObject(mesh);
    if (status != 0) {
        std::cerr << "saveMeshToFbx returned " << status << ": " << getLibraryError() << "\n";
        return 1;
    }
    if (FbxManager::createdCount != 1) {
        std::cerr << "the library called the host's FbxManager::Create\n";
        return 1;
    }

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(fbxPath, aiProcess_Triangulate);
    if (scene == nullptr || scene->mNumMeshes != 1 || scene->mMeshes[0]->mNumFaces != 1) {
        std::cerr << "Assimp cannot read the file as one triangle: " << importer.GetErrorString() << "\n";
        return 1;
    }
    std::cout << "saveMeshToFbx beside a host FbxManager: ok\n";
    return 0;
}
