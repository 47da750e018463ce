// Saves of one 1M-triangle textured grid as OBJ, VRML and SMD side by side: the three text writers
// format the same numbers, so their times should stay close.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "benchSupport.hpp"
#include "ondrel/io/objFiles.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/io/vrmlFiles.hpp"

namespace {

const std::string& folder() { return velmora_bench::scratchFolder("bench_text_save"); }

// A 1000 x 500 grid of two triangles per cell, 1,000,000 triangles, over a gentle wave so that the
// coordinates need their digits; one bone holds every vertex.
struct Grid {
    velmora_bench::TexturedTriangles mesh;
    std::vector<cv::Point3f> normals;
    vorlune::BonesData bones;
};

const Grid& grid() {
    static const Grid g = [] {
        Grid made;
        made.mesh = velmora_bench::triangulatedLattice(
            1000, 500,
            [](int r, int c) {
                return cv::Point3f(float(c) * 0.013f, float(r) * 0.017f, float(0.1 * std::sin(0.05 * (r + c))));
            },
            [](int r, int c) { return cv::Point2d(c / 500.0, r / 1000.0); });
        made.normals.assign(made.mesh.vertices.size(), cv::Point3f(0, 0.6f, 0.8f));
        made.bones.bones[0].name = "\"root\"";
        made.bones.links.assign(made.mesh.vertices.size(), {vorlune::BoneLink{0, 1.0f}});
        return made;
    }();
    return g;
}

void BM_TextSave_Obj(benchmark::State& state) {
    const Grid& g = grid();
    const std::string path = folder() + "/grid.obj";
    for (auto _ : state)
        ondrel::saveModelToOBJ(path, &g.mesh.vertices, &g.normals, &g.mesh.faces, &g.mesh.uvMapping, "skin.png",
                               nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    velmora_bench::reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_TextSave_Obj)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_TextSave_Vrml(benchmark::State& state) {
    const Grid& g = grid();
    const std::string path = folder() + "/grid.wrl";
    for (auto _ : state)
        ondrel::saveModelToVRML(path, &g.mesh.vertices, &g.mesh.faces, &g.mesh.uvMapping, "skin.png", nullptr,
                                nullptr, PhysicalUnits(1), false);
    velmora_bench::reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_TextSave_Vrml)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_TextSave_Smd(benchmark::State& state) {
    const Grid& g = grid();
    const std::string path = folder() + "/grid.smd";
    for (auto _ : state)
        ondrel::saveModelToSMD(path, &g.mesh.vertices, &g.normals, &g.mesh.faces, &g.mesh.uvMapping, nullptr,
                               &g.bones, nullptr, false);
    velmora_bench::reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_TextSave_Smd)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
