#pragma once

// Pieces shared by the benchmark programs: where they write their files, how they report the
// size of what they wrote, and the Assimp export they are measured against.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace velmora_bench {

inline std::string scratchPath(const char* name) { return std::string("/tmp/velmora_bench_") + name; }

// A fresh folder under /tmp named after `prefix`, made once per program (the caller removes it).
inline const std::string& scratchFolder(const char* prefix) {
    static const std::string dir = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        return pattern;
    }();
    return dir;
}

// A triangle mesh with per-face texture coordinates, in the shapes the model files take.
struct TexturedTriangles {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
};

// (rows + 1) x (columns + 1) lattice points placed by `position(r, c)`, two triangles per cell,
// each corner with the coordinate `uv(r, c)`: 2 x rows x columns triangles.
template <class Position, class Uv>
TexturedTriangles triangulatedLattice(int rows, int columns, Position position, Uv uv) {
    TexturedTriangles mesh;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) mesh.vertices.push_back(position(r, c));
    auto at = [columns](int r, int c) { return size_t(r) * (columns + 1) + c; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            mesh.faces.push_back({at(r, c), at(r + 1, c), at(r + 1, c + 1)});
            mesh.uvMapping.push_back({uv(r, c), uv(r + 1, c), uv(r + 1, c + 1)});
            mesh.faces.push_back({at(r, c), at(r + 1, c + 1), at(r, c + 1)});
            mesh.uvMapping.push_back({uv(r, c), uv(r + 1, c + 1), uv(r, c + 1)});
        }
    return mesh;
}

// Reports the size of the file the runs wrote as the counter file_MB, then removes the file.
inline void reportFileSizeAndRemove(benchmark::State& state, const std::string& path) {
    struct stat info {};
    const double bytes = ::stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
    state.counters["file_MB"] = bytes / 1e6;
    std::remove(path.c_str());
}

// The body of a benchmark program's main: runs the benchmarks, then removes `folder` with the
// model files in it (they are large: never leave them behind).
inline int runBenchmarksThenRemove(int argc, char** argv, const std::string& folder) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}

#ifdef VELMORA_HAVE_ASSIMP
// Exports `triangles` triangles to FBX through Assimp, with one material naming the texture
// "head.png". Texture coordinates differ per face, so Assimp's mesh holds one vertex per corner:
// `corner(face, c, position, normal, uv)` fills corner c of a face. Returns Assimp's error text,
// empty on success.
template <class Corner>
std::string exportTrianglesWithAssimp(unsigned triangles, Corner corner, const std::string& path) {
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
    const unsigned corners = triangles * 3;
    mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh.mNumVertices = corners;
    mesh.mVertices = new aiVector3D[corners];
    mesh.mNormals = new aiVector3D[corners];
    mesh.mTextureCoords[0] = new aiVector3D[corners];
    mesh.mNumUVComponents[0] = 2;
    mesh.mNumFaces = triangles;
    mesh.mFaces = new aiFace[triangles];
    for (unsigned f = 0; f < triangles; ++f) {
        mesh.mFaces[f].mNumIndices = 3;
        mesh.mFaces[f].mIndices = new unsigned[3];
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned k = 3 * f + c;
            corner(f, c, mesh.mVertices[k], mesh.mNormals[k], mesh.mTextureCoords[0][k]);
            mesh.mFaces[f].mIndices[c] = k;
        }
    }
    Assimp::Exporter exporter;
    if (exporter.Export(&scene, "fbx", path) != AI_SUCCESS) return exporter.GetErrorString();
    return "";
}
// Times Assimp exporting, in `format`, the scene it read from `source` to `target`.
inline void timeAssimpReexport(benchmark::State& state, const std::string& source, const char* format,
                               const std::string& target) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(source, 0);
    if (!scene) {
        state.SkipWithError("assimp did not read the file");
        return;
    }
    for (auto _ : state) {
        Assimp::Exporter exporter;
        if (exporter.Export(scene, format, target) != aiReturn_SUCCESS) state.SkipWithError("assimp export failed");
    }
}
#endif

}  // namespace velmora_bench
