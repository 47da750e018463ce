#pragma once

// Look-ups in a scene Assimp read back, for the tests that check our FBX files with it. Include
// only where VELMORA_HAVE_ASSIMP is defined.

#include <assimp/scene.h>

#include <cstring>

namespace fbxtest {

// The first node named `name` in the tree under `node` (depth first), or nullptr.
inline const aiNode* findNode(const aiNode* node, const char* name) {
    if (std::strcmp(node->mName.C_Str(), name) == 0) return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = findNode(node->mChildren[i], name)) return found;
    return nullptr;
}

// The number stored under `key` (double or float), or -1 when there is none.
inline double metadataNumber(const aiMetadata* metadata, const char* key) {
    for (unsigned i = 0; metadata != nullptr && i < metadata->mNumProperties; ++i) {
        if (std::strcmp(metadata->mKeys[i].C_Str(), key) != 0) continue;
        if (metadata->mValues[i].mType == AI_DOUBLE) return *static_cast<double*>(metadata->mValues[i].mData);
        if (metadata->mValues[i].mType == AI_FLOAT) return *static_cast<float*>(metadata->mValues[i].mData);
    }
    return -1.0;
}

}  // namespace fbxtest
