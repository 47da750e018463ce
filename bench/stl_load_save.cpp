// Binary STL load and save of a generated 1M-triangle mesh, ours beside Assimp's importer (no
// post-processing) and its "stlb" exporter, on the same file. Loads also report their peak memory
// above what the process held before (peak_MB) beside the loaded mesh and the file (mesh_MB, file_MB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "benchSupport.hpp"
#include "ondrel/io/stlFiles.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// 500 x 1000 cells of two triangles over a wavy sheet: 1,000,000 triangles.
const velmora_bench::TexturedTriangles& sheet() {
    static const velmora_bench::TexturedTriangles s = velmora_bench::triangulatedLattice(
        500, 1000,
        [](int r, int c) { return cv::Point3f(float(c) * 0.01f, float(r) * 0.01f, float(std::sin(r * 0.1 + c * 0.07))); },
        [](int, int) { return cv::Point2d(0, 0); });
    return s;
}

const std::string& folder() { return velmora_bench::scratchFolder("bench_stl"); }

const std::string& sheetFile() {
    static const std::string path = [] {
        const std::string p = folder() + "/sheet.stl";
        ondrel::saveModelToBinSTL(p, &sheet().vertices, nullptr, &sheet().faces);
        return p;
    }();
    return path;
}

// The kernel's peak resident size, reset so the next reading covers only what follows.
long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Outside the timing: resets the peak and returns the resident size it starts from.
long startPeakWindow(benchmark::State& state) {
    state.PauseTiming();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = residentKilobytes("VmRSS:");
    state.ResumeTiming();
    return before;
}

void reportPeak(benchmark::State& state, long before) {
    state.counters["peak_MB"] = double(residentKilobytes("VmHWM:") - before) / 1e3;
    state.counters["file_MB"] = double(std::filesystem::file_size(sheetFile())) / 1e6;
}

void BM_StlLoad_Velmora(benchmark::State& state) {
    const std::string& path = sheetFile();
    long before = 0;
    for (auto _ : state) {
        before = startPeakWindow(state);
        std::vector<cv::Point3f> vertices;
        std::vector<std::vector<size_t>> faces;
        ondrel::loadModelFromBinSTL(path, &vertices, nullptr, &faces);
        if (faces.size() != sheet().faces.size()) state.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(faces.data());
    }
    reportPeak(state, before);
    // Three corners per facet and one three-index face (its vector and its heap block of 32 bytes).
    state.counters["mesh_MB"] = double(sheet().faces.size()) * (3 * sizeof(cv::Point3f) + 24 + 32) / 1e6;
}
BENCHMARK(BM_StlLoad_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StlSave_Velmora(benchmark::State& state) {
    const std::string path = folder() + "/ours_out.stl";
    for (auto _ : state) ondrel::saveModelToBinSTL(path, &sheet().vertices, nullptr, &sheet().faces);
    velmora_bench::reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_StlSave_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef VELMORA_HAVE_ASSIMP
void BM_StlLoad_Assimp(benchmark::State& state) {
    const std::string& path = sheetFile();
    long before = 0;
    for (auto _ : state) {
        before = startPeakWindow(state);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene || scene->mMeshes[0]->mNumFaces != sheet().faces.size())
            state.SkipWithError("assimp did not read the file");
        benchmark::DoNotOptimize(scene);
    }
    reportPeak(state, before);
}
BENCHMARK(BM_StlLoad_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StlSave_Assimp(benchmark::State& state) {
    const std::string path = folder() + "/assimp_out.stl";
    velmora_bench::timeAssimpReexport(state, sheetFile(), "stlb", path);
    velmora_bench::reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_StlSave_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
