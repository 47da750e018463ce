// Vertex fusing, seam splitting and blendshape application on a million-triangle grid, with
// meshoptimizer's vertex remap as the reference for fusing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ondrel/io/blendshapesApplication.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

#ifdef VELMORA_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// side x side quads, two triangles each; `unindexed` repeats every corner as its own vertex.
struct Grid {
    // In the unindexed grid this holds one entry per face corner, so each lattice point appears
    // once for every triangle that touches it. In the indexed grid it holds the (side + 1)^2
    // lattice points.
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    // One list per face, in the same corner order as that face's entry in faces.
    std::vector<std::vector<cv::Point2d>> uv;
};

// Builds the lattice first, with heights (7x + 3y) % 5 so that points are not all coplanar, then
// emits two triangles per cell. For example, side 2 gives 9 lattice points and 8 faces, and the
// unindexed form has 24 vertices.
Grid makeGrid(int side, bool unindexed) {
    Grid g;
    // Row-major lattice index: with side 708, id(1, 1) = 1 * 709 + 1 = 710.
    auto id = [side](int x, int y) { return size_t(y) * (side + 1) + x; };
    std::vector<cv::Point3f> lattice;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) lattice.emplace_back(float(x), float(y), float((x * 7 + y * 3) % 5));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Both triangles share the diagonal from (x, y) to (x + 1, y + 1).
            const size_t quad[2][3] = {{id(x, y), id(x + 1, y), id(x + 1, y + 1)}, {id(x, y), id(x + 1, y + 1), id(x, y + 1)}};
            // Every fourth column starts a new texture island, so its left vertices sit on a seam.
            const double island = (x % 4 == 0) ? 0.5 : 0.0;
            for (const auto& tri : quad) {
                std::vector<size_t> face;
                std::vector<cv::Point2d> corners;
                for (size_t v : tri) {
                    if (unindexed) {
                        face.push_back(g.vertices.size());
                        g.vertices.push_back(lattice[v]);
                    } else {
                        face.push_back(v);
                    }
                    // The UV comes from the lattice index v, not from the pushed vertex, so both
                    // forms get the same coordinates. The offset depends on the cell and not on
                    // the vertex. A lattice column between cells 0 and 1, or between cells 3 and
                    // 4, therefore gets two different u values, one differing by 0.5.
                    corners.emplace_back(double(v % (side + 1)) / side + island, double(v / (side + 1)) / side);
                }
                g.faces.push_back(face);
                g.uv.push_back(corners);
            }
        }
    // Only the indexed form uses the lattice as its vertex list; the unindexed form has already
    // copied points out of it.
    if (!unindexed) g.vertices = lattice;
    return g;
}

// 2 * 708 * 708 = 1,002,528 triangles.
constexpr int kSide = 708;  // ~1M triangles

void BM_MergeSameVertices(benchmark::State& state) {
    // Unindexed input means each interior lattice point is repeated by every triangle that uses
    // it, which gives the merge real duplicates to fuse.
    const Grid source = makeGrid(kSide, true);
    for (auto _ : state) {
        state.PauseTiming();
        // The merge edits its arguments in place, so each iteration needs a fresh copy. The copy
        // is kept out of the timing.
        Grid g = source;
        state.ResumeTiming();
        mergeSameVertices(g.vertices, g.faces, 1.f);
        benchmark::DoNotOptimize(g.vertices.data());
    }
    state.counters["triangles"] = double(source.faces.size());
}
BENCHMARK(BM_MergeSameVertices)->Unit(benchmark::kMillisecond);

void BM_MergeCloseVertices(benchmark::State& state) {
    const Grid source = makeGrid(kSide, true);
    for (auto _ : state) {
        state.PauseTiming();
        Grid g = source;
        state.ResumeTiming();
        // Runs on the same unmerged input as the exact merge, so the two timings are comparable.
        mergeCloseVertices(g.vertices, g.faces);
        benchmark::DoNotOptimize(g.faces.data());
    }
}
BENCHMARK(BM_MergeCloseVertices)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_MESHOPTIMIZER
void BM_MeshoptGenerateVertexRemap(benchmark::State& state) {
    const Grid source = makeGrid(kSide, true);
    // Sized once to the vertex count and reused by every call.
    std::vector<unsigned int> remap(source.vertices.size());
    for (auto _ : state) {
        // With no index buffer and an index count equal to the vertex count, meshoptimizer treats
        // the array as unindexed and compares whole 12-byte vertices. It returns the number of
        // distinct ones.
        const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, source.vertices.size(),
                                                          source.vertices.data(), source.vertices.size(),
                                                          sizeof(cv::Point3f));
        benchmark::DoNotOptimize(unique);
    }
}
BENCHMARK(BM_MeshoptGenerateVertexRemap)->Unit(benchmark::kMillisecond);
#endif

void BM_SplitVerticesByUvMapping(benchmark::State& state) {
    // The indexed grid shares lattice points across the seams that makeGrid creates, so the split
    // has vertices to duplicate.
    const Grid source = makeGrid(kSide, false);
    for (auto _ : state) {
        state.PauseTiming();
        Grid g = source;
        state.ResumeTiming();
        splitVerticesByUvMapping(g.vertices, g.faces, g.uv);
        benchmark::DoNotOptimize(g.vertices.data());
    }
}
BENCHMARK(BM_SplitVerticesByUvMapping)->Unit(benchmark::kMillisecond);

void BM_Apply50Blendshapes(benchmark::State& state) {
    const Grid source = makeGrid(kSide, false);
    // The path converts to a string here, so the folder is named once for writing and for loading.
    const std::string dir = std::filesystem::temp_directory_path() / "velmora_bench_blendshapes";
    std::filesystem::create_directories(dir);
    std::map<std::string, float> weights;
    // One delta per vertex, all equal, so each shape file is exactly vertex count x 12 bytes of
    // raw floats.
    std::vector<cv::Point3f> deltas(source.vertices.size(), cv::Point3f(0.001f, 0.002f, 0.003f));
    for (int i = 0; i < 50; ++i) {
        const std::string name = "shape" + std::to_string(i);
        // Each shape is named shapeN, written as shapeN.bin, and given a weight of 0.5 in the map
        // that applyBlendshapes receives.
        std::ofstream(dir + "/" + name + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(deltas.data()), std::streamsize(deltas.size() * sizeof(cv::Point3f)));
        weights[name] = 0.5f;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration applies to untouched positions. Building and copying the mesh is excluded
        // from the timing.
        vorlune::Mesh mesh("");
        mesh.vertices = source.vertices;
        mesh.faces = source.faces;
        state.ResumeTiming();
        applyBlendshapes(mesh, dir, weights);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    // The shape files live only for this benchmark.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Apply50Blendshapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
