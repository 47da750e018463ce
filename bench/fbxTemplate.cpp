/*
 * Times saveFbxModelWithTemplate on a 1000 x 1000-point lattice model with four bone weights per
 * vertex against a 100-bone rig, the refillSkinClusters step alone, and, when Assimp is available,
 * Assimp's FBX export of the same skinned mesh. Inputs is built once on first use: it writes the
 * model, the skin texture, the skeleton weights and the rig into a scratch folder, and keeps the
 * lattice, weights and bone indices in memory for the in-process benchmarks. Each benchmark
 * reports the written file size and the process's peak resident size, and main removes the scratch
 * folder after all runs.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "benchSupport.hpp"
#include "ondrel/core/skeletonData.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/fbx_utils/fbxSkinClusters.hpp"
#include "ondrel/fbx_utils/fbxTemplate.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/io/saveModel3D.hpp"

// Re-meshing and re-skinning a 100-bone template with a textured 1M-vertex, 2M-triangle model
// (the whole call, and the re-skinning step alone), beside Assimp's FBX export of the same skinned
// mesh. Peak memory is the process's: run one benchmark per process (--benchmark_filter) to read
// each one's.

namespace {

// triangulatedLattice(kSide, kSide) yields (kSide + 1)^2 = 1 000 000 points and 2 * kSide^2 = 1
// 996 002 triangles, so a row holds kSide + 1 points.
constexpr int kSide = 999;  // 1 000 000 vertices, 1 996 002 triangles
constexpr int kBones = 100;
constexpr int kSlots = 4;

using velmora_bench::reportFileSizeAndRemove;

struct Inputs {
    // The path members depend on folder, which works only because folder is declared first and
    // members are initialized in declaration order.
    std::string folder = velmora_bench::scratchFolder("velmora_template_bench");
    std::string model = folder + "/model.ply";
    std::string skeleton = folder + "/skeleton.bin";
    std::string rig = folder + "/rig.fbx";
    velmora_bench::TexturedTriangles mesh;
    std::vector<cv::Vec4f> weights;
    std::vector<cv::Vec4i> bones;

    Inputs() {
        mesh = velmora_bench::triangulatedLattice(
            kSide, kSide,
            [](int r, int c) { return cv::Point3f(c * 0.001f, r * 0.001f, 0.01f * float(std::sin(c * 0.05 + r * 0.02))); },
            [](int r, int c) { return cv::Point2d(double(c) / kSide, double(r) / kSide); });
        ondrel::saveModel(model, &mesh.vertices, nullptr, &mesh.faces, &mesh.uvMapping, "skin.png", nullptr, nullptr,
                          nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
        // Written beside model.ply under the texture name the saved model refers to.
        cv::imwrite(folder + "/skin.png", cv::Mat(256, 256, CV_8UC3, cv::Scalar(30, 120, 200)));
        // Four bones per vertex along the lattice rows, weights summing to 1.
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            // The four bones of a vertex are consecutive, starting at its row number modulo 97, so
            // the last slot never exceeds bone 99. For v = 98 500: row 98, 98 % 97 = 1, bones 1 to
            // 4.
            const int first = int(v / (kSide + 1)) % (kBones - kSlots + 1);
            weights.emplace_back(0.4f, 0.3f, 0.2f, 0.1f);
            bones.emplace_back(first, first + 1, first + 2, first + 3);
        }
        saveSkeletonData(skeleton, {}, {}, weights, bones);
        writeRig();
    }

    // A chain of kBones limb nodes and a small textured mesh node with one skin of kBones clusters.
    void writeRig() const {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "Scene");
        vorlune::Mesh square("");
        square.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        square.verticesNormals.assign(4, cv::Point3f(0, 0, 1));
        square.faces = {{0, 1, 2}, {0, 2, 3}};
        square.parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        // The rig's own mesh is a two-triangle unit square; only its skin and bones matter to the
        // template export.
        FbxNode* body = createFBXMesh(square, "Body", "Body", "UVMap", scene);
        createTexture("skin.png", "skin", "skin_material", scene, body->GetMesh());
        // Body is added to the root before the bone chain, which makes it child 0 there; the
        // reskin benchmark depends on this.
        scene->GetRootNode()->AddChild(body);
        FbxSkin* skin = FbxSkin::Create(scene, "Skin");
        body->GetMesh()->AddDeformer(skin);
        FbxNode* parent = scene->GetRootNode();
        for (int b = 0; b < kBones; ++b) {
            FbxNode* bone = FbxNode::Create(scene, ("Bone" + std::to_string(b)).c_str());
            bone->setKeptSubclass("LimbNode");
            // Every bone after the first sits 1 unit above its parent, so bone b ends up b units
            // up the chain.
            bone->LclTranslation.Set(FbxDouble3(0, b == 0 ? 0.0 : 1.0, 0));
            parent->AddChild(bone);
            parent = bone;
            FbxCluster* cluster = FbxCluster::Create(scene, bone->GetName());
            cluster->SetLink(bone);
            // The link and bind transforms carry b and -b, matching the chain position of bone b.
            cluster->transformLink[13] = double(b);
            cluster->transform[13] = -double(b);
            skin->AddCluster(cluster);
        }
        // Any save failure aborts the process, since every benchmark needs the rig file.
        if (!SaveScene(manager, scene, rig.c_str(), 0, true, false)) std::abort();
        manager->Destroy();
    }
};

Inputs& inputs() {
    static Inputs instance;
    return instance;
}

void reportPeakMemory(benchmark::State& state) {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is the
    // process-wide maximum since start, which includes Inputs and any earlier benchmark.
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_TemplateExport1MVertices100Bones(benchmark::State& state) {
    Inputs& in = inputs();
    const std::string out = in.folder + "/out.fbx";
    // Each iteration reads the model, skeleton and rig back from disk and writes out.fbx again.
    for (auto _ : state) saveFbxModelWithTemplate(in.model, in.skeleton, in.rig, out);
    reportFileSizeAndRemove(state, out);
    reportPeakMemory(state);
}
BENCHMARK(BM_TemplateExport1MVertices100Bones)->Unit(benchmark::kMillisecond);

void BM_TemplateReskinStep1MVertices100Bones(benchmark::State& state) {
    Inputs& in = inputs();
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    // The rig is loaded once outside the timed loop, so only the cluster refill is timed.
    if (!LoadScene(manager, scene, in.rig.c_str())) std::abort();
    // Child 0 of the root is Body and its deformer 0 is the Skin that writeRig added. The static
    // cast depends on that order.
    auto* skin = static_cast<FbxSkin*>(scene->GetRootNode()->GetChild(0)->GetMesh()->GetDeformer(0));
    // Every iteration refills the same skin, overwriting what the previous iteration wrote.
    for (auto _ : state) refillSkinClusters(*skin, in.weights, in.bones, in.weights.size(), in.skeleton);
    manager->Destroy();
    reportPeakMemory(state);
}
BENCHMARK(BM_TemplateReskinStep1MVertices100Bones)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_ASSIMP
// The same skinned mesh through Assimp: one vertex per lattice point (its texture coordinate is
// per point), the bone chain as nodes, four weights per vertex.
void BM_AssimpFbxExportSkinned1MVertices100Bones(benchmark::State& state) {
    Inputs& in = inputs();
    const std::string out = in.folder + "/assimp.fbx";
    for (auto _ : state) {
        aiScene scene;
        scene.mRootNode = new aiNode("RootNode");
        aiNode* body = new aiNode("Body");
        body->mNumMeshes = 1;
        body->mMeshes = new unsigned[1]{0};
        aiNode* bone = new aiNode("Bone0");
        scene.mRootNode->addChildren(1, &body);
        scene.mRootNode->addChildren(1, &bone);
        for (int b = 1; b < kBones; ++b) {
            aiNode* child = new aiNode("Bone" + std::to_string(b));
            // Each bone after Bone0 is offset by 1 in y (b4 is the y translation of Assimp's
            // row-major matrix), matching the rig's chain.
            child->mTransformation.b4 = 1.0f;
            bone->addChildren(1, &child);
            bone = child;
        }
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
        aiString materialName("skin_material"), texture("skin.png");
        scene.mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
        scene.mMaterials[0]->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
        scene.mNumMeshes = 1;
        scene.mMeshes = new aiMesh*[1]{new aiMesh()};
        aiMesh& mesh = *scene.mMeshes[0];
        const unsigned vertexCount = unsigned(in.mesh.vertices.size());
        mesh.mName = "Body";
        mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh.mNumVertices = vertexCount;
        mesh.mVertices = new aiVector3D[vertexCount];
        mesh.mNormals = new aiVector3D[vertexCount];
        mesh.mTextureCoords[0] = new aiVector3D[vertexCount];
        mesh.mNumUVComponents[0] = 2;
        for (unsigned v = 0; v < vertexCount; ++v) {
            const cv::Point3f& p = in.mesh.vertices[v];
            mesh.mVertices[v] = aiVector3D(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
            mesh.mNormals[v] = aiVector3D(0, 0, 1);
            // Texture coordinates are rebuilt per point from the row and column, because Assimp
            // keeps one coordinate per vertex rather than one per triangle corner.
            mesh.mTextureCoords[0][v] = aiVector3D(float(v % (kSide + 1)) / kSide, float(v / (kSide + 1)) / kSide, 0);
        }
        mesh.mNumFaces = unsigned(in.mesh.faces.size());
        mesh.mFaces = new aiFace[mesh.mNumFaces];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            mesh.mFaces[f].mNumIndices = 3;
            mesh.mFaces[f].mIndices = new unsigned[3];
            for (unsigned c = 0; c < 3; ++c) mesh.mFaces[f].mIndices[c] = unsigned(in.mesh.faces[f][c]);
        }
        // The per-bone reference counts size each bone's weight array exactly before filling.
        // Every vertex adds one reference to each of its four bones.
        std::vector<unsigned> counts(kBones, 0);
        for (const cv::Vec4i& b : in.bones)
            for (int s = 0; s < kSlots; ++s) ++counts[std::size_t(b[s])];
        mesh.mNumBones = kBones;
        mesh.mBones = new aiBone*[kBones];
        for (int b = 0; b < kBones; ++b) {
            mesh.mBones[b] = new aiBone();
            mesh.mBones[b]->mName = "Bone" + std::to_string(b);
            // The offset of -b undoes the b-unit chain position of bone b, mirroring the rig's
            // cluster transforms.
            mesh.mBones[b]->mOffsetMatrix.b4 = -float(b);
            mesh.mBones[b]->mWeights = new aiVertexWeight[counts[std::size_t(b)]];
        }
        for (unsigned v = 0; v < vertexCount; ++v)
            for (int s = 0; s < kSlots; ++s) {
                aiBone* target = mesh.mBones[in.bones[v][s]];
                // mNumWeights starts at zero for a new aiBone and serves as the fill cursor. After
                // the loop it equals counts[b].
                target->mWeights[target->mNumWeights++] = aiVertexWeight(v, in.weights[v][s]);
            }
        Assimp::Exporter exporter;
        if (exporter.Export(&scene, "fbx", out) != AI_SUCCESS) state.SkipWithError(exporter.GetErrorString());
    }
    reportFileSizeAndRemove(state, out);
    reportPeakMemory(state);
}
BENCHMARK(BM_AssimpFbxExportSkinned1MVertices100Bones)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    // Errors are collected into `ignored` so that a failed cleanup does not throw at exit.
    std::filesystem::remove_all(velmora_bench::scratchFolder("velmora_template_bench"), ignored);
    return 0;
}
