#pragma once

// Pieces shared by the benchmark programs: where they write their files, how they report the
// size of what they wrote, and the Assimp export they are measured against.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/encryption/base64.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace velmora_bench {

// Peak resident set since the last reset, in MB; resetting before each benchmark makes its figure
// its own.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peakMemoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Times `work` on a fresh copy of `original` in every run; making the copy and freeing the
// previous one (often a million small vectors) are not timed.
template <class T, class Work>
void timeOnCopies(benchmark::State& state, const T& original, Work work) {
    T copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = original;
        state.ResumeTiming();
        work(copy);
    }
}

// `bytes` in standard base64 with padding, as a "data:" uri holds them.
inline std::string standardBase64(const std::string& bytes) {
    base64_encodestate state;
    base64_init_encodestate(&state);
    std::string code(bytes.size() / 3 * 4 + 8, '\0');
    int n = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), &code[0], &state, true, false);
    n += base64_encode_blockend(&code[n], &state, true, false);
    code.resize(static_cast<size_t>(n));
    return code;
}

inline std::string scratchPath(const char* name) { return std::string("/tmp/velmora_bench_") + name; }

// A fresh folder under /tmp named after `prefix`, made once per program (runBenchmarksThenRemove
// removes it).
inline const std::string& scratchFolder(const char* prefix) {
    static const std::string dir = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        return pattern;
    }();
    return dir;
}

// The main of a program that writes its files into `folder`: runs the benchmarks asked for, then
// removes the folder with everything in it (the model files are a few hundred megabytes).
inline int runBenchmarksThenRemove(int argc, char** argv, const std::string& folder) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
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

// A unit sphere of `rings` latitude bands and `segments` longitudes: two triangles per cell of
// the inner bands and one per cell of the two polar bands, 2 x segments x (rings - 1) triangles.
// Faces are listed band by band, each band by longitude.
struct Triangles {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
};
inline Triangles uvSphere(int rings, int segments) {
    Triangles sphere;
    const double pi = 3.14159265358979323846;
    sphere.vertices.emplace_back(0.f, 0.f, 1.f);
    for (int r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            sphere.vertices.emplace_back(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                         float(std::cos(theta)));
        }
    }
    sphere.vertices.emplace_back(0.f, 0.f, -1.f);
    const size_t south = sphere.vertices.size() - 1;
    auto at = [segments](int r, int s) { return size_t(1) + size_t(r - 1) * segments + size_t(s % segments); };
    sphere.faces.reserve(2 * size_t(segments) * (rings - 1));
    for (int s = 0; s < segments; ++s) sphere.faces.push_back({0, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            sphere.faces.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            sphere.faces.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    for (int s = 0; s < segments; ++s) sphere.faces.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
    return sphere;
}

// Peak resident set since the last reset, in MB, as the counter peak_rss_MB.
inline void reportPeakMemory(benchmark::State& state) { state.counters["peak_rss_MB"] = peakMemoryMB(); }

// Reports the size of the file the runs wrote as the counter file_MB, then removes the file.
inline void reportFileSizeAndRemove(benchmark::State& state, const std::string& path) {
    struct stat info {};
    const double bytes = ::stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
    state.counters["file_MB"] = bytes / 1e6;
    std::remove(path.c_str());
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
