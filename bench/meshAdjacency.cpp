// Speed of the mesh caches and whole-mesh queries on a closed 1M-triangle mesh (a torus grid).
// Each benchmark reports the process's peak resident memory during its runs (peak_rss_MB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "benchSupport.hpp"
#include "ondrel/core/mesh.hpp"

namespace {

using velmora_bench::peakMemoryMB;
using velmora_bench::resetPeakMemory;

// A torus of rings x segments quads, each split into two triangles: 2 * rings * segments faces,
// closed and watertight.
vorlune::Mesh torus(int rings, int segments) {
    // Vertices are laid out ring by ring, so vertex (i, j) sits at index i * segments + j; u turns
    // around the main axis and v around a tube of radius 1 whose centre lies 2 from that axis.
    vorlune::Mesh mesh("", false, false, false, nullptr);
    mesh.vertices.reserve(static_cast<size_t>(rings) * segments);
    for (int i = 0; i < rings; ++i) {
        const double u = 2 * M_PI * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double v = 2 * M_PI * j / segments;
            // Point ((2 + cos v) cos u, (2 + cos v) sin u, sin v); for i = 0, j = 0 this gives (3,
            // 0, 0).
            mesh.vertices.emplace_back(static_cast<float>((2 + std::cos(v)) * std::cos(u)),
                                       static_cast<float>((2 + std::cos(v)) * std::sin(u)),
                                       static_cast<float>(std::sin(v)));
        }
    }
    // The modulo wraps the last ring and segment back to index 0, which closes the grid into a
    // torus with no boundary edges: with 1000 rings and 500 segments, at(1000, 499) is 499.
    auto at = [&](int i, int j) { return static_cast<size_t>((i % rings) * segments + (j % segments)); };
    mesh.faces.reserve(2 * static_cast<size_t>(rings) * segments);
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            // Each quad is cut along its diagonal from (i, j) to (i+1, j+1), and both halves list
            // their corners in the same turning order.
            mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return mesh;
}

const vorlune::Mesh& millionFaces() {
    // Built once on first use and shared read-only by every benchmark: 1000 * 500 = 500,000
    // vertices and 1,000,000 faces. The build happens outside every timed loop.
    static const vorlune::Mesh mesh = torus(1000, 500);
    return mesh;
}

void reportPeak(benchmark::State& state) {
    // The peak counts from the last resetPeakMemory call, so it covers the runs of the calling
    // benchmark.
    state.counters["peak_rss_MB"] = peakMemoryMB();
    state.counters["faces"] = static_cast<double>(millionFaces().faces.size());
}

void BM_VertexNormals(benchmark::State& state) {
    const vorlune::Mesh& mesh = millionFaces();
    // Lives outside the loop, so every run passes the same output vector in.
    std::vector<cv::Point3f> normals;
    resetPeakMemory();
    for (auto _ : state) vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, normals);
    reportPeak(state);
}

void BM_FillVertex2faces(benchmark::State& state) {
    // fillVertex2faces changes the mesh it is called on, so it gets a mutable copy of the shared
    // const torus.
    vorlune::Mesh mesh("", false, false, false, nullptr);
    mesh.vertices = millionFaces().vertices;
    mesh.faces = millionFaces().faces;
    resetPeakMemory();
    // Every run rebuilds the cache on the same mesh, so runs after the first find the previous
    // run's cache already there; the first-build benchmark below isolates that.
    for (auto _ : state) mesh.fillVertex2faces();
    reportPeak(state);
}

void BM_FindEdgesFast(benchmark::State& state) {
    vorlune::Mesh mesh("", false, false, false, nullptr);
    mesh.vertices = millionFaces().vertices;
    mesh.faces = millionFaces().faces;
    resetPeakMemory();
    for (auto _ : state) mesh.findEdgesFast(false);
    // Checked once after the loop, on the result of the last run; a closed torus must report
    // watertight.
    if (!mesh.isWatertight) state.SkipWithError("the torus must be watertight");
    reportPeak(state);
}

// The first build on a mesh, without the cost of releasing earlier caches.
void BM_FindEdgesFastFirstBuild(benchmark::State& state) {
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        // Creating the mesh and copying a million faces into it are kept out of the timed part.
        auto mesh = std::make_unique<vorlune::Mesh>("", false, false, false, nullptr);
        mesh->vertices = millionFaces().vertices;
        mesh->faces = millionFaces().faces;
        state.ResumeTiming();
        mesh->findEdgesFast(false);
        state.PauseTiming();
        // Destruction happens while the clock is paused, so the cost of freeing the caches is
        // never timed.
        mesh.reset();
        state.ResumeTiming();
    }
    reportPeak(state);
}

void BM_EdgeToFacesMap(benchmark::State& state) {
    const vorlune::Mesh& mesh = millionFaces();
    resetPeakMemory();
    for (auto _ : state) {
        // Made inside the loop, so each run fills an empty map and its destruction is part of the
        // time.
        vorlune::EdgeToFacesMap map;
        vorlune::computeEdgeToFacesMap(mesh.faces, map);
        benchmark::DoNotOptimize(map.size());
    }
    reportPeak(state);
}

void BM_IsMeshWatertight(benchmark::State& state) {
    const vorlune::Mesh& mesh = millionFaces();
    resetPeakMemory();
    for (auto _ : state) benchmark::DoNotOptimize(vorlune::isMeshWatertight(mesh.faces));
    reportPeak(state);
}

void BM_SubsetByFaceMask(benchmark::State& state) {
    const vorlune::Mesh& mesh = millionFaces();
    // One row per face: zero on every third face and 255 on the rest, which for 1,000,000 faces is
    // 333,334 zeros and 666,666 at 255.
    cv::Mat mask(static_cast<int>(mesh.faces.size()), 1, CV_8UC1);
    for (int f = 0; f < mask.rows; ++f) mask.at<uchar>(f) = (f % 3 == 0) ? 0 : 255;
    resetPeakMemory();
    for (auto _ : state) {
        vorlune::Mesh subset("", false, false, false, nullptr);
        mesh.getMeshSubsetFromFaces(mask, subset);
        benchmark::DoNotOptimize(subset.faces.size());
    }
    reportPeak(state);
}

// Each benchmark runs with no arguments and reports in milliseconds.
BENCHMARK(BM_VertexNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillVertex2faces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEdgesFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEdgesFastFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeToFacesMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsMeshWatertight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetByFaceMask)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
