#include <glog/logging.h>

#include <algorithm>

#include "gltfAccessorReading.hpp"
#include "gltfExtraction.hpp"
#include "gltfReaderFault.hpp"
#include "ondrel/io/gltfReader.hpp"

// Geometry and skins: the meshes combined into one, their morph targets and vertex links.

namespace vorlune {

using gltfaccessor::Use;

namespace {

constexpr int kTriangles = 4;
// What one triangle and one vertex's four links take in the outputs, heap blocks included.
constexpr size_t kBytesPerTriangle = sizeof(std::vector<size_t>) + 3 * sizeof(size_t) + 16;
constexpr size_t kBytesPerLinks = sizeof(std::vector<BoneLink>) + 4 * sizeof(BoneLink) + 16;

// Appends `source` to `target` element by element (the outputs are appended to, never replaced).
template <typename T>
void appendAll(std::vector<T>& target, std::vector<T>& source) {
    if (target.empty()) {
        target.swap(source);
        return;
    }
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

// Room for `extra` more elements, growing geometrically so that many small meshes do not copy
// the output once per mesh.
template <typename T>
void reserveMore(std::vector<T>& values, size_t extra) {
    const size_t needed = values.size() + extra;
    if (needed > values.capacity()) values.reserve(std::max(needed, 2 * values.capacity()));
}

}  // namespace

// One mesh's contribution before the gaps between meshes are filled.
struct GltfReader::MeshParts {
    size_t firstVertex = 0;
    size_t vertexCount = 0;
    std::vector<float> uv;                        // two per vertex, empty without TEXCOORD_0
    std::vector<std::vector<float>> targets;      // three per vertex each
    std::vector<std::vector<BoneLink>> links;     // empty for an unskinned mesh
};

void GltfReader::GetMesh(std::vector<float>* xyz, std::vector<std::vector<size_t>>* faces, std::vector<float>* uv,
                         cv::Mat* texture, std::vector<std::vector<float>>* blendshapes, BonesData* bonesData,
                         std::vector<GltfBoneFrames>* boneFrames, std::vector<Node>* nodesData,
                         std::vector<Animation>* animationsData) const {
    Extraction out;
    out.wantUv = uv != nullptr;
    out.wantFaces = faces != nullptr || out.wantUv;
    out.wantBlendshapes = blendshapes != nullptr;
    out.wantBoneFrames = boneFrames != nullptr;
    out.wantSkeleton = bonesData != nullptr || out.wantBoneFrames;
    out.wantNodes = nodesData != nullptr;
    out.wantAnimations = animationsData != nullptr;
    try {
        if (bonesData) out.bones = *bonesData;
        readGeometry(out);
        if (out.wantBoneFrames) readBoneFrames(out);
        if (out.wantAnimations) readAnimations(out);
        if (out.wantNodes) readNodes(out);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
    // Nothing below can fail but an allocation, which leaves the outputs as they were only up to
    // the output that ran out; every refusal of the document has happened above.
    if (xyz) appendAll(*xyz, out.xyz);
    if (faces) appendAll(*faces, out.faces);
    if (uv) appendAll(*uv, out.uv);
    if (texture && !textures.empty()) *texture = textures.front().second;
    if (blendshapes) {
        if (blendshapes->size() < out.blendshapes.size()) blendshapes->resize(out.blendshapes.size());
        for (size_t k = 0; k < out.blendshapes.size(); ++k) appendAll((*blendshapes)[k], out.blendshapes[k]);
    }
    if (bonesData) *bonesData = std::move(out.bones);
    if (boneFrames) appendAll(*boneFrames, out.boneFrames);
    if (nodesData) appendAll(*nodesData, out.nodes);
    if (animationsData) appendAll(*animationsData, out.animations);
}

// Appends the triangles of mesh `m` (vertex indices offset by its first vertex) and, with
// `withUv`, the two coordinates of each of their corners (zeros when the mesh has none). The
// indices are taken in runs, so a large mesh needs no index array of its own.
void GltfReader::readTriangles(size_t m, const MeshParts& part, bool withUv, Extraction& out) const {
    const GltfMesh& mesh = meshes[m];
    if (mesh.mode != kTriangles) {
        LOG(WARNING) << "Mesh " << m << " has the primitive mode " << mesh.mode << ": only triangles (mode 4) are read";
        return;
    }
    const Use indicesUse{
        "indices", GLTFType::SCALAR, {GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT, GLTF_UNSIGNED_INT}, false, false};
    const size_t triangles =
        (mesh.indices >= 0 ? gltfaccessor::checkedCount(*this, mesh.indices, indicesUse) : part.vertexCount) / 3;
    out.spend(triangles * (kBytesPerTriangle + (withUv ? 6 * sizeof(float) : 0)));
    reserveMore(out.faces, triangles);
    if (withUv) reserveMore(out.uv, triangles * 6);

    const size_t first = part.firstVertex;
    const float* vertexUv = part.uv.empty() ? nullptr : part.uv.data();
    std::vector<float> cornerUv;
    // Appends the complete triangles among `count` local vertex indices.
    const auto addTriangles = [&](const uint32_t* indices, size_t count) {
        const size_t n = count / 3;
        if (std::any_of(indices, indices + n * 3, [&](uint32_t index) { return index >= part.vertexCount; }))
            throw GltfReaderError("mesh " + std::to_string(m) + " has a vertex index out of range");
        for (size_t t = 0; t < n; ++t)
            out.faces.push_back({first + indices[3 * t], first + indices[3 * t + 1], first + indices[3 * t + 2]});
        if (!withUv) return;
        cornerUv.resize(n * 6);
        if (vertexUv == nullptr) {
            std::fill(cornerUv.begin(), cornerUv.end(), 0.0f);
        } else {
            for (size_t c = 0; c < n * 3; ++c) {
                cornerUv[2 * c] = vertexUv[2 * size_t(indices[c])];
                cornerUv[2 * c + 1] = vertexUv[2 * size_t(indices[c]) + 1];
            }
        }
        out.uv.insert(out.uv.end(), cornerUv.begin(), cornerUv.end());
    };
    constexpr size_t kRun = 3 * 4096;  // indices per run: whole triangles
    if (mesh.indices >= 0) {
        gltfaccessor::readUnsignedInRuns(*this, mesh.indices, indicesUse, kRun, addTriangles);
        return;
    }
    // Without indices every three vertices in order make a triangle.
    std::vector<uint32_t> run(kRun);
    for (size_t done = 0; done + 3 <= part.vertexCount; done += kRun) {
        const size_t n = std::min(kRun, part.vertexCount - done);
        for (size_t i = 0; i < n; ++i) run[i] = static_cast<uint32_t>(done + i);
        addTriangles(run.data(), n);
    }
}

void GltfReader::readGeometry(Extraction& out) const {
    std::vector<MeshParts> parts(meshes.size());
    size_t totalVertices = 0;
    bool anySkin = false;
    size_t targetCount = 0;
    // Corner coordinates are written with the triangles, zeros for a mesh without its own.
    const bool anyUv = out.wantUv && std::any_of(meshes.begin(), meshes.end(),
                                                 [](const GltfMesh& mesh) { return mesh.texcoord >= 0; });
    for (size_t m = 0; m < meshes.size(); ++m) {
        const GltfMesh& mesh = meshes[m];
        MeshParts& part = parts[m];
        part.firstVertex = totalVertices;
        if (mesh.position >= 0) {
            std::vector<float> positions =
                gltfaccessor::readFloats(*this, mesh.position, Use{"POSITION", GLTFType::VEC3, {GLTF_FLOAT}, false, false});
            part.vertexCount = positions.size() / 3;
            out.spend(positions.size() * sizeof(float));
            appendAll(out.xyz, positions);
        }
        const int64_t vertexCount = static_cast<int64_t>(part.vertexCount);
        if (out.wantUv && mesh.texcoord >= 0) {
            part.uv = gltfaccessor::readFloats(
                *this, mesh.texcoord,
                Use{"TEXCOORD_0", GLTFType::VEC2, {GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, true, true},
                vertexCount);
            out.spend(part.uv.size() * sizeof(float));
        }
        if (out.wantFaces) readTriangles(m, part, anyUv, out);
        if (out.wantBlendshapes) {
            for (const int target : mesh.targets) {
                if (target < 0) {
                    part.targets.emplace_back(part.vertexCount * 3, 0.0f);
                    continue;
                }
                part.targets.push_back(gltfaccessor::readFloats(
                    *this, target, Use{"morph target POSITION", GLTFType::VEC3, {GLTF_FLOAT}, false, true},
                    vertexCount));
            }
            out.spend(part.targets.size() * part.vertexCount * 3 * sizeof(float) * 2);
            targetCount = std::max(targetCount, part.targets.size());
        }
        if (out.wantSkeleton && mesh.skin >= 0) {
            readSkin(mesh.skin, out);
            anySkin = true;
            const std::vector<int>& slots = out.jointSlots.at(mesh.skin);
            out.spend(part.vertexCount * kBytesPerLinks);
            part.links.assign(part.vertexCount, std::vector<BoneLink>(4));
            if (mesh.joints >= 0 && mesh.weights >= 0) {
                const std::vector<uint32_t> joints = gltfaccessor::readUnsigned(
                    *this, mesh.joints,
                    Use{"JOINTS_0", GLTFType::VEC4, {GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, false, true}, vertexCount);
                const std::vector<float> weights = gltfaccessor::readFloats(
                    *this, mesh.weights,
                    Use{"WEIGHTS_0", GLTFType::VEC4, {GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, true, true},
                    vertexCount);
                for (size_t i = 0; i < joints.size(); ++i) {
                    if (joints[i] >= slots.size())
                        throw GltfReaderError("mesh " + std::to_string(m) + " has the joint " +
                                              std::to_string(joints[i]) + " beyond its skin's joints");
                    part.links[i / 4][i % 4] = BoneLink{slots[joints[i]], weights[i]};
                }
            }
        }
        totalVertices += part.vertexCount;
    }

    // Gaps: meshes without targets or skin get zeros where others have them.
    if (out.wantBlendshapes && targetCount > 0) {
        out.blendshapes.assign(targetCount, std::vector<float>(totalVertices * 3, 0.0f));
        for (const MeshParts& part : parts)
            for (size_t k = 0; k < part.targets.size(); ++k)
                std::copy(part.targets[k].begin(), part.targets[k].end(),
                          out.blendshapes[k].begin() + 3 * part.firstVertex);
    }
    if (out.wantSkeleton && anySkin) {
        out.bones.links.reserve(out.bones.links.size() + totalVertices);
        for (MeshParts& part : parts) {
            if (part.links.empty()) part.links.assign(part.vertexCount, std::vector<BoneLink>(4));
            appendAll(out.bones.links, part.links);
        }
    }
}

// Brings the skin's joints and all their ancestors in as bones, once per skin; a joint that an
// earlier skin brought in keeps that skin's inverse bind matrix.
void GltfReader::readSkin(int skinIndex, Extraction& out) const {
    if (out.jointSlots.count(skinIndex)) return;
    const GltfSkin& skin = skins.at(static_cast<size_t>(skinIndex));
    const std::vector<float> matrices = gltfscene::inverseBindMatrices(*this, skinIndex);
    std::vector<int>& slots = out.jointSlots[skinIndex];
    BonesData& bones = out.bones;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int joint = skin.joints[j];
        // Walk up to the topmost ancestor, making each missing bone from its node's transform.
        int node = joint, child = -1;
        while (true) {
            auto found = bones.bones.find(node);
            if (found == bones.bones.end()) {
                Bone bone;
                const GltfNode& source = nodes[static_cast<size_t>(node)];
                float t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
                if (!source.matrix.empty()) gltfscene::decomposeMatrix(source.matrix, t, r, s);
                if (!source.translation.empty()) std::copy_n(source.translation.begin(), 3, t);
                if (!source.rotation.empty()) std::copy_n(source.rotation.begin(), 4, r);
                if (!source.scale.empty()) std::copy_n(source.scale.begin(), 3, s);
                std::copy_n(t, 3, bone.translation.ptr<float>());
                std::copy_n(r, 4, bone.rotation.ptr<float>());
                std::copy_n(s, 3, bone.scale.ptr<float>());
                found = bones.bones.emplace(node, std::move(bone)).first;
            }
            std::vector<int>& children = found->second.children;
            if (child >= 0 && std::find(children.begin(), children.end(), child) == children.end())
                children.push_back(child);
            const int parent = nodes[static_cast<size_t>(node)].parent;
            if (parent < 0) break;
            child = node;
            node = parent;
        }
        bones.root = node;
        const auto slot = std::find(bones.joints.begin(), bones.joints.end(), joint);
        if (slot != bones.joints.end()) {
            LOG(WARNING) << "Node " << joint << " is a joint of several skins; it keeps its first inverse bind matrix";
            slots.push_back(static_cast<int>(slot - bones.joints.begin()));
            continue;
        }
        slots.push_back(static_cast<int>(bones.joints.size()));
        bones.joints.push_back(joint);
        if (!matrices.empty())
            std::copy_n(matrices.begin() + 16 * j, 16, bones.bones.at(joint).inverseBindMatrix.ptr<float>());
    }
}

}  // namespace vorlune
