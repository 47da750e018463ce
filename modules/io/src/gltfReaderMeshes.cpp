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

// How each attribute may be stored (glTF 2.0 fixes type and component types per attribute).
const Use kIndicesUse{
    "indices", GLTFType::SCALAR, {GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT, GLTF_UNSIGNED_INT}, false, false};
const Use kPositionUse{"POSITION", GLTFType::VEC3, {GLTF_FLOAT}, false, false};
// Morph targets, and the vertex step of a host, may leave the data to sparse values or zeros.
const Use kVerticesUse{"morph target POSITION", GLTFType::VEC3, {GLTF_FLOAT}, false, true};
const Use kTexcoordUse{
    "TEXCOORD_0", GLTFType::VEC2, {GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, true, true};
const Use kJointsUse{"JOINTS_0", GLTFType::VEC4, {GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, false, true};
const Use kWeightsUse{
    "WEIGHTS_0", GLTFType::VEC4, {GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT}, true, true};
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

void checkMeshRecord(const GltfMesh& mesh, const std::string& where) {
    bool negative = mesh.indices < -1 || mesh.position < -1 || mesh.joints < -1 || mesh.weights < -1 ||
                    mesh.texcoord < -1 || mesh.skin < -1;
    for (const int target : mesh.targets) negative = negative || target < -1;
    if (negative) throw GltfReaderError(where + " has an index below -1");
}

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
    Extraction out(*this);
    out.wantUv = uv != nullptr;
    out.wantFaces = faces != nullptr || out.wantUv;
    out.wantBlendshapes = blendshapes != nullptr;
    out.wantBoneFrames = boneFrames != nullptr;
    out.wantSkeleton = bonesData != nullptr || out.wantBoneFrames;
    out.wantNodes = nodesData != nullptr;
    out.wantAnimations = animationsData != nullptr;
    try {
        checkReferences();
        if (bonesData) out.bones = *bonesData;
        out.walk.indexJoints(out.bones.joints);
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
    const size_t triangles =
        (mesh.indices >= 0 ? gltfaccessor::checkedCount(*this, mesh.indices, kIndicesUse) : part.vertexCount) / 3;
    out.budget.spend(triangles, kBytesPerTriangle + (withUv ? 6 * sizeof(float) : 0));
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
        gltfaccessor::readUnsignedInRuns(*this, mesh.indices, kIndicesUse, kRun, addTriangles);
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
            out.budget.spend(gltfaccessor::checkedCount(*this, mesh.position, kPositionUse), 3 * sizeof(float));
            std::vector<float> positions = gltfaccessor::readFloats(*this, mesh.position, kPositionUse);
            part.vertexCount = positions.size() / 3;
            appendAll(out.xyz, positions);
        }
        const int64_t vertexCount = static_cast<int64_t>(part.vertexCount);
        if (out.wantUv && mesh.texcoord >= 0) {
            out.budget.spend(part.vertexCount, 2 * sizeof(float));
            part.uv = gltfaccessor::readFloats(*this, mesh.texcoord, kTexcoordUse, vertexCount);
        }
        if (out.wantFaces) readTriangles(m, part, anyUv, out);
        if (out.wantBlendshapes) {
            out.budget.spend(mesh.targets.size() * part.vertexCount, 3 * sizeof(float));
            for (const int target : mesh.targets) {
                if (target < 0) {
                    part.targets.emplace_back(part.vertexCount * 3, 0.0f);
                    continue;
                }
                part.targets.push_back(gltfaccessor::readFloats(*this, target, kVerticesUse, vertexCount));
            }
            targetCount = std::max(targetCount, part.targets.size());
        }
        if (out.wantSkeleton && mesh.skin >= 0) {
            auto slots = out.jointSlots.find(mesh.skin);
            if (slots == out.jointSlots.end())
                slots = out.jointSlots.emplace(mesh.skin, addSkin(mesh.skin, out.bones, out.walk)).first;
            anySkin = true;
            out.budget.spend(part.vertexCount, kBytesPerLinks);
            readLinks(mesh, part.vertexCount, part.links);
            // Joint indices of the skin become positions in the combined joint list (the zero links
            // of a mesh without joints or weights name no joint).
            if (mesh.joints >= 0 && mesh.weights >= 0)
                for (std::vector<BoneLink>& links : part.links)
                    for (BoneLink& link : links) link.bone = slots->second[static_cast<size_t>(link.bone)];
        }
        totalVertices += part.vertexCount;
    }

    // Gaps: meshes without targets or skin get zeros where others have them.
    if (out.wantBlendshapes && targetCount > 0) {
        out.budget.spend(targetCount * totalVertices, 3 * sizeof(float));
        out.blendshapes.assign(targetCount, std::vector<float>(totalVertices * 3, 0.0f));
        for (const MeshParts& part : parts)
            for (size_t k = 0; k < part.targets.size(); ++k)
                std::copy(part.targets[k].begin(), part.targets[k].end(),
                          out.blendshapes[k].begin() + 3 * part.firstVertex);
    }
    if (out.wantSkeleton && anySkin) {
        out.bones.links.reserve(out.bones.links.size() + totalVertices);
        for (MeshParts& part : parts) {
            if (part.links.empty()) {
                out.budget.spend(part.vertexCount, kBytesPerLinks);
                part.links.assign(part.vertexCount, std::vector<BoneLink>(4));
            }
            appendAll(out.bones.links, part.links);
        }
    }
}

// Appends `verticesCount` lists of four links with the skin's own joint indices.
void GltfReader::readLinks(const GltfMesh& mesh, size_t verticesCount, std::vector<std::vector<BoneLink>>& links) const {
    if (mesh.skin >= 0 && static_cast<size_t>(mesh.skin) >= skins.size())
        throw GltfReaderError("skin " + std::to_string(mesh.skin) + " out of range");
    std::vector<std::vector<BoneLink>> read(verticesCount, std::vector<BoneLink>(4));
    if (mesh.joints >= 0 && mesh.weights >= 0) {
        const int64_t count = static_cast<int64_t>(verticesCount);
        const std::vector<uint32_t> joints = gltfaccessor::readUnsigned(*this, mesh.joints, kJointsUse, count);
        const std::vector<float> weights = gltfaccessor::readFloats(*this, mesh.weights, kWeightsUse, count);
        const size_t jointCount = mesh.skin >= 0 ? skins[static_cast<size_t>(mesh.skin)].joints.size() : SIZE_MAX;
        for (size_t i = 0; i < joints.size(); ++i) {
            if (joints[i] >= jointCount)
                throw GltfReaderError("a mesh has the joint " + std::to_string(joints[i]) +
                                      " beyond its skin's joints");
            read[i / 4][i % 4] = BoneLink{static_cast<int>(joints[i]), weights[i]};
        }
    }
    appendAll(links, read);
}

int GltfReader::ReadFaces(int accessor, std::vector<std::vector<size_t>>& faces, int offset) const {
    try {
        if (offset < 0) throw GltfReaderError("the index offset " + std::to_string(offset) + " is negative");
        OutputBudget budget(inputBytes());
        const size_t triangles = gltfaccessor::checkedCount(*this, accessor, kIndicesUse) / 3;
        budget.spend(triangles, kBytesPerTriangle);
        std::vector<std::vector<size_t>> read;
        read.reserve(triangles);
        const size_t first = static_cast<size_t>(offset);
        // Runs of whole triangles; the remainder of the last run is no triangle.
        gltfaccessor::readUnsignedInRuns(*this, accessor, kIndicesUse, 3 * 4096, [&](const uint32_t* indices, size_t n) {
            for (size_t t = 0; t + 3 <= n; t += 3)
                read.push_back({first + indices[t], first + indices[t + 1], first + indices[t + 2]});
        });
        appendAll(faces, read);
        return static_cast<int>(triangles);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

namespace {

// Appends the floats of `accessor` read as `use` allows; returns its count.
int appendFloats(const GltfReader& reader, size_t inputBytes, int accessor, const Use& use, std::vector<float>& out) {
    OutputBudget budget(inputBytes);
    const size_t count = gltfaccessor::checkedCount(reader, accessor, use);
    budget.spend(count, static_cast<size_t>(gltfaccessor::componentsOf(use.type)) * sizeof(float));
    std::vector<float> values = gltfaccessor::readFloats(reader, accessor, use);
    appendAll(out, values);
    return static_cast<int>(count);
}

}  // namespace

int GltfReader::ReadVertices(int accessor, std::vector<float>& xyz) const {
    try {
        return appendFloats(*this, inputBytes(), accessor, kVerticesUse, xyz);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

int GltfReader::ReadVerticesUv(int accessor, std::vector<float>& uv) const {
    try {
        return appendFloats(*this, inputBytes(), accessor, kTexcoordUse, uv);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

void GltfReader::ReadJointsAndWeights(const GltfMesh& mesh, int verticesCount,
                                      std::vector<std::vector<BoneLink>>& links) const {
    try {
        checkMeshRecord(mesh, "the mesh");
        if (verticesCount < 0) throw GltfReaderError("the vertex count " + std::to_string(verticesCount) + " is negative");
        OutputBudget(inputBytes()).spend(static_cast<size_t>(verticesCount), kBytesPerLinks);
        readLinks(mesh, static_cast<size_t>(verticesCount), links);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

}  // namespace vorlune
