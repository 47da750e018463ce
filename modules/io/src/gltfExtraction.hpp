#pragma once

#include <map>
#include <string>
#include <vector>

#include "ondrel/io/gltfReader.hpp"

// What GetMesh builds before it hands anything out: it appends to the caller's outputs only once
// every step has succeeded.

namespace vorlune {

struct GltfReader::Extraction {
    bool wantFaces = false;  // also when only texture coordinates are wanted
    bool wantUv = false;
    bool wantBlendshapes = false;
    bool wantSkeleton = false;  // bones data or bone frames
    bool wantBoneFrames = false;
    bool wantNodes = false;
    bool wantAnimations = false;

    std::vector<float> xyz;
    std::vector<std::vector<size_t>> faces;
    std::vector<float> uv;
    std::vector<std::vector<float>> blendshapes;
    BonesData bones;
    std::vector<GltfBoneFrames> boneFrames;
    std::vector<Node> nodes;
    std::vector<Animation> animations;

    // Per skin already read: its joints' positions in bones.joints (shared skins are read once).
    std::map<int, std::vector<int>> jointSlots;

    // A small document can name one large accessor from many meshes or channels, or ask for one
    // track per node in every animation: what the outputs would hold is counted against this
    // many bytes, so such a document is refused instead of exhausting the memory.
    size_t budget = size_t(1) << 30;
    void spend(size_t bytes) {
        if (bytes > budget) throw GltfReaderError("the document would take more than 1 GiB of outputs");
        budget -= bytes;
    }
};

namespace gltfscene {

// Translation, rotation (x, y, z, w) and scale of a column-major node matrix; a negative
// determinant negates the x scale. Throws GltfReaderError for a zero column or a block that is
// no rotation once the scale is taken out.
void decomposeMatrix(const std::vector<float>& matrix, float translation[3], float rotation[4], float scale[3]);

// The 16 floats of each inverse bind matrix of `skin` (identity matrices are not made: empty when
// the skin has none); refuses fewer matrices than joints.
std::vector<float> inverseBindMatrices(const GltfReader& reader, int skin);

}  // namespace gltfscene

}  // namespace vorlune
