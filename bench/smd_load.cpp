// SMD loads of generated 100k- and 1M-triangle grids, ours (welding shared corners) beside Assimp's
// SMD importer without post-processing, on the same files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "benchSupport.hpp"
#include "ondrel/io/smdFiles.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

const std::string& folder() { return velmora_bench::scratchFolder("bench_smd"); }

// A rows x 500 grid of two triangles per cell with one bone: rows 100 gives 100k, 1000 gives 1M.
const std::string& gridFile(int rows) {
    // Slot 0 holds the file for rows <= 100 and slot 1 for larger grids; each is generated on its
    // first request.
    static std::string paths[2];
    std::string& path = paths[rows > 100];
    if (path.empty()) {
        // rows x 500 cells of two triangles: 100 rows gives 100,000 triangles and 1000 gives
        // 1,000,000.
        const velmora_bench::TexturedTriangles grid = velmora_bench::triangulatedLattice(
            rows, 500, [](int r, int c) { return cv::Point3f(float(c) * 0.01f, float(r) * 0.01f, 0.5f); },
            [=](int r, int c) { return cv::Point2d(c / 500.0, double(r) / rows); });
        vorlune::BonesData bones;
        // The name is stored with its quotes included.
        bones.bones[0].name = "\"root\"";
        // Every vertex gets one link to bone 0 with weight 1.
        bones.links.assign(grid.vertices.size(), {vorlune::BoneLink{0, 1.0f}});
        const std::vector<cv::Point3f> normals(grid.vertices.size(), cv::Point3f(0, 0, 1));
        // A skeleton block with one frame that places bone 0 at the origin, using CRLF line ends.
        const std::string skeleton = "skeleton\r\ntime 0\r\n  0 0 0 0 0 0 0\r\nend\r\n";
        path = folder() + "/grid" + std::to_string(rows) + ".smd";
        ondrel::saveModelToSMD(path, &grid.vertices, &normals, &grid.faces, &grid.uvMapping, nullptr, &bones,
                               &skeleton, false);
    }
    return path;
}

void BM_SmdLoad_Velmora(benchmark::State& state) {
    const std::string& path = gridFile(int(state.range(0)));
    for (auto _ : state) {
        std::vector<cv::Point3f> vertices, normals;
        std::vector<std::vector<size_t>> faces;
        std::vector<std::vector<cv::Point2d>> uvMapping;
        vorlune::MaterialData materials;
        vorlune::BonesData bones;
        ondrel::loadModelFromSMD(path, &vertices, &normals, &faces, &uvMapping, &materials, &bones, nullptr);
        // The expected count is rows * 1000; any other count fails the run.
        if (faces.size() != size_t(state.range(0)) * 1000) state.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(faces.data());
    }
    // Reported so that load times can be compared by file size.
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_SmdLoad_Velmora)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef VELMORA_HAVE_ASSIMP
void BM_SmdLoad_Assimp(benchmark::State& state) {
    const std::string& path = gridFile(int(state.range(0)));
    for (auto _ : state) {
        // A fresh importer per iteration keeps its setup and scene release inside the timing.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        // Only a missing scene or an empty mesh list fails the run; face counts are not compared
        // here.
        if (!scene || scene->mNumMeshes == 0) state.SkipWithError("assimp did not read the file");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_SmdLoad_Assimp)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

// Runs the benchmarks, then removes the scratch folder holding both grid files.
int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
