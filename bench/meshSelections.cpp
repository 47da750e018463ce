// Selections and the boundary walk at the cost of what they touch: one-face dilations on a
// generated 1M-triangle sphere (one ring, three rings, by vertex neighbourhood), and
// getBoundaryWithVertex from the centre of a fan of N triangles with INFO lines off (the walk
// meets each face once per face: N^2 suppressed lines), and from a corner of a flat 1M-triangle
// grid with its caches built (a border of 2,832 edges: the call should cost the border, not the
// mesh).
#include <benchmark/benchmark.h>

#include <cmath>

#include <glog/logging.h>

#include "benchSupport.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshSelections.hpp"

namespace {

// A mesh of these vertices and faces with both caches built.
vorlune::Mesh withCaches(std::vector<cv::Point3f> vertices, std::vector<std::vector<size_t>> faces) {
    vorlune::Mesh built("");
    built.vertices = std::move(vertices);
    built.faces = std::move(faces);
    built.fillVertex2faces();
    built.findEdgesFast(false);
    return built;
}

// About 1M triangles (501 bands of 1000 longitudes) with both caches built.
const vorlune::Mesh& sphere() {
    static vorlune::Mesh mesh = [] {
        velmora_bench::Triangles t = velmora_bench::uvSphere(501, 1000);
        return withCaches(std::move(t.vertices), std::move(t.faces));
    }();
    return mesh;
}

enum Dilation { ONE_RING = 0, THREE_RINGS = 1, VERTEX_NEIGHBOURHOOD = 2 };

void BM_DilateOneFace(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere();
    const std::vector<size_t> face = {mesh.faces.size() / 2};
    std::vector<size_t> dilated;
    for (auto _ : state) {
        switch (state.range(0)) {
            case ONE_RING: vorlune::dilateSelection(mesh, face, &dilated, nullptr); break;
            case THREE_RINGS: vorlune::dilateSelection(mesh, face, 3, &dilated, nullptr); break;
            default: vorlune::dilateSelectionByVertexNeighbourhood(mesh, face, &dilated, nullptr); break;
        }
        benchmark::DoNotOptimize(dilated.data());
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
    state.counters["selected"] = static_cast<double>(dilated.size());
}

// N triangles fanned about vertex 0 into a closed disc.
vorlune::Mesh fan(int triangles) {
    std::vector<cv::Point3f> vertices = {{0.f, 0.f, 0.f}};
    std::vector<std::vector<size_t>> faces;
    for (int i = 0; i < triangles; ++i) {
        const double angle = 2 * 3.14159265358979323846 * i / triangles;
        vertices.emplace_back(float(std::cos(angle)), float(std::sin(angle)), 0.f);
        faces.push_back({0, size_t(1 + i), size_t(1 + (i + 1) % triangles)});
    }
    return withCaches(std::move(vertices), std::move(faces));
}

void BM_GetBoundaryWithVertexInfoOff(benchmark::State& state) {
    vorlune::Mesh mesh = fan(static_cast<int>(state.range(0)));
    const google::LogSeverity level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_WARNING;
    std::vector<std::pair<size_t, size_t>> edges;
    for (auto _ : state) vorlune::getBoundaryWithVertex(mesh, 0, edges);
    FLAGS_minloglevel = level;
    state.counters["edges"] = static_cast<double>(edges.size());
}

// A flat square of 708 x 708 cells, two triangles each (1,002,528 triangles, 2,832 border edges),
// with both caches built.
vorlune::Mesh& grid() {
    static vorlune::Mesh mesh = [] {
        velmora_bench::TexturedTriangles t = velmora_bench::triangulatedLattice(
            708, 708, [](int r, int c) { return cv::Point3f(float(c), float(r), 0.f); },
            [](int, int) { return cv::Point2d(0, 0); });
        return withCaches(std::move(t.vertices), std::move(t.faces));
    }();
    return mesh;
}

void BM_GetBoundaryWithVertexOfGrid(benchmark::State& state) {
    vorlune::Mesh& mesh = grid();
    const google::LogSeverity level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_WARNING;
    std::vector<std::pair<size_t, size_t>> edges;
    for (auto _ : state) vorlune::getBoundaryWithVertex(mesh, 0, edges);
    FLAGS_minloglevel = level;
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
    state.counters["edges"] = static_cast<double>(edges.size());
}

}  // namespace

BENCHMARK(BM_DilateOneFace)->Arg(ONE_RING)->Arg(THREE_RINGS)->Arg(VERTEX_NEIGHBOURHOOD)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetBoundaryWithVertexInfoOff)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBoundaryWithVertexOfGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
