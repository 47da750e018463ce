// Binary PLY load and save of a ~1M-triangle mesh with per-face texture coordinates, ours beside
// Assimp's importer (aiImportFile, no post-processing) and exporter (aiExportScene, binary PLY) on
// the same file in the same run; plus the peak memory of one load, measured in a child process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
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
#include "ondrel/io/plyFiles.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/cexport.h>
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace {

using Grid = velmora_bench::TexturedTriangles;

// n x n vertices of a wavy height field: n = 708 gives 999,698 triangles.
Grid makeGrid(int n) {
    // n vertices per side means n - 1 cells: 707 * 707 * 2 = 999,698 triangles.
    return velmora_bench::triangulatedLattice(
        n - 1, n - 1,
        [n](int r, int c) {
            // Positions are scaled by 1 / n, but UVs by 1 / (n - 1), so UVs run exactly from 0 to
            // 1.
            return cv::Point3f(float(c) / n, float(r) / n, 0.05f * float(std::sin(c * 0.1) * std::cos(r * 0.1)));
        },
        [n](int r, int c) { return cv::Point2d(double(c) / (n - 1), double(r) / (n - 1)); });
}

const Grid& grid() {
    static const Grid g = makeGrid(708);
    return g;
}

const std::string& folder() { return velmora_bench::scratchFolder("bench_ply"); }

void save(const std::string& path) {
    const Grid& g = grid();
    ondrel::saveModelToBinPLY(path, &g.vertices, nullptr, &g.faces, &g.uvMapping, "skin.png", nullptr, nullptr,
                              nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
}

const std::string& gridFile() {
    // Written once and read by every load, by the round-trip check and by the child process.
    static const std::string path = [] {
        const std::string p = folder() + "/grid.ply";
        save(p);
        return p;
    }();
    return path;
}

void load(const std::string& path, Grid& out) {
    // Loads only positions, faces and UVs; the other outputs are left null.
    ondrel::loadModelFromBinPLY(path, &out.vertices, nullptr, &out.faces, &out.uvMapping, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, false);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_PlyLoad_Velmora(benchmark::State& state) {
    const std::string& path = gridFile();
    Grid g;
    for (auto _ : state) {
        // Resetting gives each load empty containers; g outlives the loop so that the last result
        // can be saved back.
        g = Grid();
        load(path, g);
        benchmark::DoNotOptimize(g.faces.data());
    }
    // What the last load gave, saved back, must be the very file it came from.
    const std::string back = folder() + "/loaded_saved_back.ply";
    // Uses the same texture name and arguments as save(), so a lossless load reproduces the file
    // byte for byte.
    ondrel::saveModelToBinPLY(back, &g.vertices, nullptr, &g.faces, &g.uvMapping, "skin.png", nullptr, nullptr,
                              nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    if (fileBytes(back) != fileBytes(path)) state.SkipWithError("the loaded mesh saves back to a different file");
}
BENCHMARK(BM_PlyLoad_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlySave_Velmora(benchmark::State& state) {
    const std::string path = folder() + "/ours_out.ply";
    for (auto _ : state) save(path);
}
BENCHMARK(BM_PlySave_Velmora)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The second field of /proc/self/statm is resident pages. For example, 1000 pages x 4096 bytes is
// 4,096,000 bytes.
long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// One load in a forked child: the rise of its peak resident set over its start, what stays
// resident once the mesh is loaded, and the file size. Target: peak <= 1.1 x (mesh + file).
void BM_PlyLoad_PeakMemory(benchmark::State& state) {
    const std::string& path = gridFile();
    for (auto _ : state) {
        int fds[2];
        // The pipe is created before the fork so that the child inherits its write end.
        if (pipe(fds) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            // Taken inside the child, so both results are measured over this one load.
            const long before = residentBytes();
            Grid g;
            load(path, g);
            const long after = residentBytes();
            struct rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            // Linux reports ru_maxrss in kilobytes, so it is scaled to bytes before subtracting
            // the starting resident size.
            const double result[2] = {double(usage.ru_maxrss) * 1024.0 - before, double(after - before)};
            if (write(fds[1], result, sizeof(result)) != sizeof(result)) _exit(1);
            // _exit skips the exit handlers and stream flushes that the child shares with the
            // parent.
            _exit(0);
        }
        // Closing the parent's write end lets read return early if the child dies without writing.
        close(fds[1]);
        double result[2] = {0, 0};
        if (read(fds[0], result, sizeof(result)) != sizeof(result)) state.SkipWithError("child failed");
        close(fds[0]);
        // Reaps the child so no zombie is left per iteration.
        waitpid(child, nullptr, 0);
        const double file = double(std::filesystem::file_size(path));
        state.counters["peak_MB"] = result[0] / 1e6;
        state.counters["mesh_MB"] = result[1] / 1e6;
        state.counters["file_MB"] = file / 1e6;
        // At the target, a 60 MB mesh and a 40 MB file allow at most a 110 MB peak, a ratio of
        // 1.1.
        state.counters["peak_over_mesh_plus_file"] = result[0] / (result[1] + file);
    }
}
// One fork is one complete measurement, so a single iteration is enough.
BENCHMARK(BM_PlyLoad_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef VELMORA_HAVE_ASSIMP
void BM_PlyLoad_Assimp(benchmark::State& state) {
    const std::string& path = gridFile();
    for (auto _ : state) {
        // Flags 0 means no post-processing; each scene is released inside the loop.
        const aiScene* scene = aiImportFile(path.c_str(), 0);
        if (!scene || scene->mMeshes[0]->mNumFaces != grid().faces.size())
            state.SkipWithError("assimp did not read the file");
        aiReleaseImport(scene);
    }
}
BENCHMARK(BM_PlyLoad_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlySave_Assimp(benchmark::State& state) {
    // Imported once outside the loop, so only the export is timed.
    const aiScene* scene = aiImportFile(gridFile().c_str(), 0);
    if (!scene) {
        state.SkipWithError("assimp did not read the file");
        return;
    }
    const std::string path = folder() + "/assimp_out.ply";
    for (auto _ : state)
        if (aiExportScene(scene, "plyb", path.c_str(), 0) != aiReturn_SUCCESS) state.SkipWithError("export failed");
    aiReleaseImport(scene);
}
BENCHMARK(BM_PlySave_Assimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    // The error_code overload reports failure instead of throwing, so cleanup cannot change the
    // exit code.
    std::filesystem::remove_all(folder(), error);
    return 0;
}
