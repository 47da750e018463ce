#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#endif

// Export of a textured 100k-vertex, 200k-triangle mesh with 50 dense blendshapes through the
// library's FBX writer (the road of the C export), beside Assimp's FBX export of the same mesh
// without blendshapes.

namespace {

constexpr int kSide = 317;  // 100 489 vertices, 199 712 triangles
constexpr int kShapes = 50;

vorlune::Mesh makeMesh() {
    vorlune::Mesh mesh("");
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            mesh.vertices.emplace_back(x * 0.01f, y * 0.01f, 0.02f * float(std::sin(x * 0.2 + y * 0.1)));
    auto uv = [](std::size_t v) { return cv::Point2d((v % kSide) / double(kSide - 1), (v / kSide) / double(kSide - 1)); };
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const std::size_t a = std::size_t(y * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
            mesh.faces.push_back({a, b, d});
            mesh.faces.push_back({a, d, c});
            mesh.parametrization.uvMapping.push_back({uv(a), uv(b), uv(d)});
            mesh.parametrization.uvMapping.push_back({uv(a), uv(d), uv(c)});
        }
    vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
    for (int s = 0; s < kShapes; ++s) {
        std::vector<cv::Point3f> target = mesh.vertices;
        for (std::size_t i = 0; i < target.size(); ++i) target[i].z += 0.001f * (s + 1) * float(std::cos(double(i) * 0.01));
        mesh.blendshapes["shape" + std::to_string(s)] = std::move(target);
    }
    return mesh;
}

vorlune::Mesh& benchMesh() {
    static vorlune::Mesh mesh = makeMesh();
    return mesh;
}

std::string scratchPath(const char* name) { return std::string("/tmp/velmora_bench_") + name; }

std::size_t fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? std::size_t(info.st_size) : 0;
}

void BM_MeshExportWith50Blendshapes(benchmark::State& state) {
    vorlune::Mesh& mesh = benchMesh();
    const std::string path = scratchPath("mesh_export.fbx");
    FBXExportParameters parameters = FBXExportParameters::defaultParameters();
    parameters.exportAsFbx2014 = false;
    parameters.singleBlendShapeDeformer = true;
    parameters.texturePath = "head.png";
    for (auto _ : state) vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, "", parameters, path, nullptr);
    state.counters["file_MB"] = double(fileSize(path)) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_MeshExportWith50Blendshapes)->Unit(benchmark::kMillisecond);

void BM_MeshExportWithoutBlendshapes(benchmark::State& state) {
    vorlune::Mesh mesh = benchMesh();  // the copy leaves the blendshapes behind
    const std::string path = scratchPath("mesh_export_plain.fbx");
    FBXExportParameters parameters = FBXExportParameters::defaultParameters();
    parameters.exportAsFbx2014 = false;
    parameters.texturePath = "head.png";
    for (auto _ : state) vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, "", parameters, path, nullptr);
    state.counters["file_MB"] = double(fileSize(path)) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_MeshExportWithoutBlendshapes)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_ASSIMP
void BM_AssimpFbxExportWithoutBlendshapes(benchmark::State& state) {
    const vorlune::Mesh& source = benchMesh();
    const std::string path = scratchPath("mesh_export_assimp.fbx");
    for (auto _ : state) {
        aiScene scene;
        scene.mRootNode = new aiNode("Head");
        scene.mRootNode->mNumMeshes = 1;
        scene.mRootNode->mMeshes = new unsigned[1]{0};
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
        aiString materialName("head_material"), texture("head.png");
        scene.mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
        scene.mMaterials[0]->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
        scene.mNumMeshes = 1;
        scene.mMeshes = new aiMesh*[1]{new aiMesh()};
        aiMesh& mesh = *scene.mMeshes[0];
        // Texture coordinates differ per face, so Assimp's mesh holds one vertex per corner.
        const unsigned corners = unsigned(source.faces.size() * 3);
        mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh.mNumVertices = corners;
        mesh.mVertices = new aiVector3D[corners];
        mesh.mNormals = new aiVector3D[corners];
        mesh.mTextureCoords[0] = new aiVector3D[corners];
        mesh.mNumUVComponents[0] = 2;
        mesh.mNumFaces = unsigned(source.faces.size());
        mesh.mFaces = new aiFace[mesh.mNumFaces];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            mesh.mFaces[f].mNumIndices = 3;
            mesh.mFaces[f].mIndices = new unsigned[3];
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned k = 3 * f + c;
                const std::size_t v = source.faces[f][c];
                const cv::Point3f& p = source.vertices[v];
                const cv::Point3f& n = source.verticesNormals[v];
                const cv::Point2d& uv = source.parametrization.uvMapping[f][c];
                mesh.mVertices[k] = aiVector3D(p.x, p.y, p.z);
                mesh.mNormals[k] = aiVector3D(n.x, n.y, n.z);
                mesh.mTextureCoords[0][k] = aiVector3D(float(uv.x), float(1.0 - uv.y), 0);
                mesh.mFaces[f].mIndices[c] = k;
            }
        }
        Assimp::Exporter exporter;
        if (exporter.Export(&scene, "fbx", path) != AI_SUCCESS) state.SkipWithError(exporter.GetErrorString());
    }
    state.counters["file_MB"] = double(fileSize(path)) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_AssimpFbxExportWithoutBlendshapes)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
