// OBJ load and save of a ~1M-triangle textured mesh (a UV sphere), ours beside Assimp's importer and
// exporter and tinyobjloader, all on the same file and single-threaded; and our load of grids of 1,
// 4 and 16 MB in the text layouts other writers choose.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "benchSupport.hpp"
#include "objTextLayouts.hpp"
#include "ondrel/io/objFiles.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif
#ifdef VELMORA_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace {

using Sphere = velmora_bench::TexturedTriangles;

// rings x segments quads, each split into two triangles: 500 x 1000 gives 1,000,000 triangles.
Sphere makeSphere(int rings, int segments) {
    // Row r sets the polar angle theta = pi * r / rings and column c sets the longitude phi. For
    // example, r = rings / 2 gives theta = pi / 2, the equator at y = 0. UVs are (c / segments, r
    // / rings).
    return velmora_bench::triangulatedLattice(
        rings, segments,
        [=](int r, int c) {
            const double theta = M_PI * r / rings, phi = 2 * M_PI * c / segments;
            return cv::Point3f(float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                               float(std::sin(theta) * std::sin(phi)));
        },
        [=](int r, int c) { return cv::Point2d(double(c) / segments, double(r) / rings); });
}

const Sphere& sphere() {
    // Built on first use and shared by the file writer and the face-count checks.
    static const Sphere s = makeSphere(500, 1000);
    return s;
}

const std::string& folder() { return velmora_bench::scratchFolder("bench_obj"); }

// Writes positions, faces and UVs, with a texture path inside the scratch folder; every other
// optional input is left null.
void save(const std::string& path) {
    const Sphere& s = sphere();
    ondrel::saveModelToOBJ(path, &s.vertices, nullptr, &s.faces, &s.uvMapping, folder() + "/skin.png", nullptr,
                           nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
}

const std::string& sphereFile() {
    // The file is written on the first call only, so every load benchmark and importer reads the
    // same bytes.
    static const std::string path = [] {
        const std::string p = folder() + "/sphere.obj";
        save(p);
        return p;
    }();
    return path;
}

void BM_ObjLoad_Velmora(benchmark::State& state) {
    const std::string& path = sphereFile();
    for (auto _ : state) {
        std::vector<cv::Point3f> vertices;
        std::vector<std::vector<size_t>> faces;
        std::vector<std::vector<cv::Point2d>> uvMapping;
        ondrel::loadModelFromOBJ(path, &vertices, nullptr, &faces, &uvMapping, nullptr, nullptr, nullptr);
        // A count that differs from the generated sphere marks the run as failed instead of
        // reporting a time.
        if (faces.size() != sphere().faces.size()) state.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(faces.data());
    }
}
BENCHMARK(BM_ObjLoad_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Loads of a textured grid of about 1, 4 and 16 MB in each layout of kObjTextLayouts: the time per
// megabyte must stay flat across sizes and near the short numbers' in every layout.
void BM_ObjLoadLayout_Velmora(benchmark::State& state) {
    // range(0) selects the layout and range(1) the target size in megabytes.
    const velmora_bench::ObjTextLayout& layout = velmora_bench::kObjTextLayouts[state.range(0)];
    const std::string path = folder() + "/" + layout.name + "_" + std::to_string(state.range(1)) + ".obj";
    const int side = velmora_bench::writeObjGrid(path, layout, double(state.range(1)));
    std::ofstream(path + ".mtl") << "newmtl grid\n";  // the default material file, found without a search
    // A grid of side vertices has (side - 1)^2 cells of two triangles: side 100 gives 19,602.
    const size_t triangles = 2 * size_t(side - 1) * size_t(side - 1);
    for (auto _ : state) {
        std::vector<cv::Point3f> vertices;
        std::vector<std::vector<size_t>> faces;
        std::vector<std::vector<cv::Point2d>> uvMapping;
        ondrel::loadModelFromOBJ(path, &vertices, nullptr, &faces, &uvMapping, nullptr, nullptr, nullptr);
        if (faces.size() != triangles) state.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(faces.data());
    }
    state.SetLabel(layout.name);
    // Reporting bytes processed turns the run into a throughput figure, which is what makes the
    // sizes and layouts comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    // Each size and layout writes its own file, so each one is removed here to keep the scratch
    // folder small.
    std::remove(path.c_str());
    std::remove((path + ".mtl").c_str());
}
BENCHMARK(BM_ObjLoadLayout_Velmora)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int64_t(std::size(velmora_bench::kObjTextLayouts)) - 1, 1), {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

void BM_ObjSave_Velmora(benchmark::State& state) {
    const std::string path = folder() + "/ours_out.obj";
    // Every iteration overwrites the same output file.
    for (auto _ : state) save(path);
}
BENCHMARK(BM_ObjSave_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef VELMORA_HAVE_ASSIMP
void BM_ObjLoad_Assimp(benchmark::State& state) {
    const std::string& path = sphereFile();
    for (auto _ : state) {
        // The importer is created per iteration, so its setup and the release of its scene are
        // inside the timing.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        // The null check runs first, so mMeshes is read only when a scene came back.
        if (!scene || scene->mMeshes[0]->mNumFaces != sphere().faces.size())
            state.SkipWithError("assimp did not read the file");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_ObjLoad_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ObjSave_Assimp(benchmark::State& state) {
    velmora_bench::timeAssimpReexport(state, sphereFile(), "obj", folder() + "/assimp_out.obj");
}
BENCHMARK(BM_ObjSave_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

#ifdef VELMORA_HAVE_TINYOBJLOADER
void BM_ObjLoad_TinyObjLoader(benchmark::State& state) {
    const std::string& path = sphereFile();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The trailing false turns off tinyobjloader's triangulation; the file already holds
        // triangles.
        const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(),
                                         (folder() + "/").c_str(), false);
        // num_face_vertices holds one entry per face, so its size is the face count.
        if (!ok || shapes.empty() || shapes[0].mesh.num_face_vertices.size() != sphere().faces.size())
            state.SkipWithError("tinyobjloader did not read the file");
        benchmark::DoNotOptimize(shapes.data());
    }
}
BENCHMARK(BM_ObjLoad_TinyObjLoader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

// Benchmarks run first, then the scratch folder with the sphere file is removed.
int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
