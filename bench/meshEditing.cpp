// Vertex fusing, seam splitting, merging two textured halves and blendshape application on a
// million-triangle grid, with meshoptimizer's vertex remap as the reference for fusing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "benchSupport.hpp"
#include "ondrel/io/blendshapesApplication.hpp"
#include "ondrel/mesh_utils/equalVertexFusing.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/mesh_utils/mergeMeshes.hpp"
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

#ifdef VELMORA_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// side x side quads, two triangles each; `unindexed` repeats every corner as its own vertex.
struct Grid {
    // Positions: one per lattice point in indexed form, or three per triangle in unindexed form.
    std::vector<cv::Point3f> vertices;
    // Three vertex indices per triangle.
    std::vector<std::vector<size_t>> faces;
    // One entry per face, holding one texture coordinate per corner in the same order as the face.
    std::vector<std::vector<cv::Point2d>> uv;
};

Grid makeGrid(int side, bool unindexed) {
    Grid g;
    // Row-major lattice index, side + 1 points per row: with side 708, (1, 1) is 710.
    auto id = [side](int x, int y) { return size_t(y) * (side + 1) + x; };
    std::vector<cv::Point3f> lattice;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) lattice.emplace_back(float(x), float(y), float((x * 7 + y * 3) % 5));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Two triangles per quad sharing the diagonal from (x, y) to (x+1, y+1).
            const size_t quad[2][3] = {{id(x, y), id(x + 1, y), id(x + 1, y + 1)}, {id(x, y), id(x + 1, y + 1), id(x, y + 1)}};
            // Every fourth column starts a new texture island, so its left vertices sit on a seam.
            const double island = (x % 4 == 0) ? 0.5 : 0.0;
            for (const auto& tri : quad) {
                std::vector<size_t> face;
                std::vector<cv::Point2d> corners;
                for (size_t v : tri) {
                    // In unindexed form each corner gets its own copy of the lattice point, so an
                    // inner point appears once for each of the six triangles that touch it, and
                    // fusing has exact duplicates to find.
                    if (unindexed) {
                        face.push_back(g.vertices.size());
                        g.vertices.push_back(lattice[v]);
                    } else {
                        face.push_back(v);
                    }
                    // The coordinate comes from the lattice index: column v % (side+1) over side
                    // plus the island offset, and row v / (side+1) over side. Index 710 gives
                    // (1/708, 1/708) with no offset. The offset is chosen per quad, so a point
                    // shared with the quad to its left gets two different coordinates.
                    corners.emplace_back(double(v % (side + 1)) / side + island, double(v / (side + 1)) / side);
                }
                g.faces.push_back(face);
                g.uv.push_back(corners);
            }
        }
    // In indexed form the faces already refer to lattice positions.
    if (!unindexed) g.vertices = lattice;
    return g;
}

// 708 * 708 = 501,264 quads, so 1,002,528 triangles on 709 * 709 = 502,681 lattice points.
constexpr int kSide = 708;  // ~1M triangles

void BM_MergeSameVertices(benchmark::State& state) {
    // The source is built once before timing; unindexed, it holds 3 * 1,002,528 = 3,007,584
    // vertices.
    const Grid source = makeGrid(kSide, true);
    velmora_bench::timeOnCopies(state, source, [](Grid& g) {
        mergeSameVertices(g.vertices, g.faces, 1.f);
        benchmark::DoNotOptimize(g.vertices.data());
    });
    state.counters["triangles"] = double(source.faces.size());
}
BENCHMARK(BM_MergeSameVertices)->Unit(benchmark::kMillisecond);

void BM_MergeCloseVertices(benchmark::State& state) {
    velmora_bench::timeOnCopies(state, makeGrid(kSide, true), [](Grid& g) {
        mergeCloseVertices(g.vertices, g.faces);
        benchmark::DoNotOptimize(g.faces.data());
    });
}
BENCHMARK(BM_MergeCloseVertices)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_MESHOPTIMIZER
void BM_MeshoptGenerateVertexRemap(benchmark::State& state) {
    const Grid source = makeGrid(kSide, true);
    std::vector<unsigned int> remap(source.vertices.size());
    for (auto _ : state) {
        // A null index buffer makes meshoptimizer treat the vertices as unindexed, in order. It
        // compares each vertex's sizeof(cv::Point3f) bytes and returns the number of distinct
        // ones.
        const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, source.vertices.size(),
                                                          source.vertices.data(), source.vertices.size(),
                                                          sizeof(cv::Point3f));
        benchmark::DoNotOptimize(unique);
    }
}
BENCHMARK(BM_MeshoptGenerateVertexRemap)->Unit(benchmark::kMillisecond);
#endif

// Two textured halves of ~500k triangles each, the second shifted so that its first column of
// vertices lies bit for bit on the first's last column.
constexpr int kHalfSide = 500;

vorlune::Mesh makeHalf(float shift, int seed) {
    // Indexed grid: 501 * 501 = 251,001 vertices and 500,000 triangles per half.
    const Grid g = makeGrid(kHalfSide, false);
    vorlune::Mesh mesh("");
    mesh.vertices = g.vertices;
    // Shifting x by a whole number and setting z to 0 makes column 0 of the second half equal
    // column 500 of the first exactly, since 500.0f is represented exactly.
    for (cv::Point3f& v : mesh.vertices) v = cv::Point3f(v.x + shift, v.y, 0.f);
    mesh.faces = g.faces;
    mesh.parametrization.uvMapping = g.uv;
    // Each half gets its own flat texture filled with `seed`, so the two textures differ.
    mesh.parametrization.texture = cv::Mat(256, 256, CV_8UC4, cv::Scalar::all(seed));
    return mesh;
}

void runMerge(benchmark::State& state, bool removeDuplicates) {
    // Both sources are built once; each run restores the copies while the clock is paused.
    const vorlune::Mesh firstSource = makeHalf(0.f, 1), secondSource = makeHalf(float(kHalfSide), 2);
    size_t vertices = 0;
    // Declared outside the loop so that freeing the previous result happens while the clock is paused.
    vorlune::Mesh first(""), second("");
    for (auto _ : state) {
        state.PauseTiming();
        first = firstSource;
        second = secondSource;
        state.ResumeTiming();
        // The result lands in `first`; vertices_after records the vertex count of the last run.
        mergeMeshes(first, second, true, removeDuplicates);
        vertices = first.vertices.size();
        benchmark::DoNotOptimize(first.faces.data());
    }
    state.counters["triangles"] = double(firstSource.faces.size() + secondSource.faces.size());
    state.counters["vertices_after"] = double(vertices);
}

// The difference between these two is the duplicate fusing (mergeCloseVertices and the compaction).
void BM_MergeMeshesFusingDuplicates(benchmark::State& state) { runMerge(state, true); }
BENCHMARK(BM_MergeMeshesFusingDuplicates)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MergeMeshesKeepingDuplicates(benchmark::State& state) { runMerge(state, false); }
BENCHMARK(BM_MergeMeshesKeepingDuplicates)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times `fuse` on copies of the merged lists of the two halves.
template <typename Fuse>
void timeFusingOfMergedHalves(benchmark::State& state, Fuse fuse) {
    vorlune::Mesh merged = makeHalf(0.f, 1), second = makeHalf(float(kHalfSide), 2);
    // Merged once, keeping duplicates: 502,002 vertices, of which the 501 on the shared column
    // appear twice.
    mergeMeshes(merged, second, true, false);
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    for (auto _ : state) {
        state.PauseTiming();
        // Restored from the unfused merge before every run, so each fusing call starts from the
        // same 502,002 vertices.
        vertices = merged.vertices;
        faces = merged.faces;
        state.ResumeTiming();
        // A fresh, empty mapping for each run.
        std::vector<size_t> newToOld;
        fuse(vertices, faces, newToOld);
        benchmark::DoNotOptimize(newToOld.data());
    }
    state.counters["vertices_after"] = double(vertices.size());
}

// The fusing step of the merge alone.
void BM_FusingOfMergedHalves(benchmark::State& state) {
    timeFusingOfMergedHalves(state, [](auto& vertices, auto& faces, auto& newToOld) {
        vorlune::detail::fuseEqualVertices(vertices, faces, newToOld);
    });
}
BENCHMARK(BM_FusingOfMergedHalves)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same result through the two public calls, each checking the faces on its own.
void BM_MergeCloseThenRemoveUnreferenced(benchmark::State& state) {
    timeFusingOfMergedHalves(state, [](auto& vertices, auto& faces, auto& newToOld) {
        mergeCloseVertices(vertices, faces);
        // The compaction step is the one that fills newToOld.
        removeUnreferencedVertices(vertices, faces, nullptr, &newToOld);
    });
}
BENCHMARK(BM_MergeCloseThenRemoveUnreferenced)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef VELMORA_HAVE_MESHOPTIMIZER
// The same fusing question on the merged vertex list of the two halves.
void BM_MeshoptRemapOfMergedHalves(benchmark::State& state) {
    std::vector<cv::Point3f> vertices = makeHalf(0.f, 1).vertices;
    const std::vector<cv::Point3f> second = makeHalf(float(kHalfSide), 2).vertices;
    // Both halves end to end, 502,002 points. Since the shared column matches byte for byte, 501
    // of them repeat points of the first half, which leaves 501,501 distinct.
    vertices.insert(vertices.end(), second.begin(), second.end());
    std::vector<unsigned int> remap(vertices.size());
    size_t unique = 0;
    for (auto _ : state) {
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, vertices.size(), vertices.data(), vertices.size(),
                                             sizeof(cv::Point3f));
        benchmark::DoNotOptimize(unique);
    }
    state.counters["vertices_after"] = double(unique);
}
BENCHMARK(BM_MeshoptRemapOfMergedHalves)->Unit(benchmark::kMillisecond);
#endif

void BM_SplitVerticesByUvMapping(benchmark::State& state) {
    velmora_bench::timeOnCopies(state, makeGrid(kSide, false), [](Grid& g) {
        splitVerticesByUvMapping(g.vertices, g.faces, g.uv);
        benchmark::DoNotOptimize(g.vertices.data());
    });
}
BENCHMARK(BM_SplitVerticesByUvMapping)->Unit(benchmark::kMillisecond);

// The least any split of the point form must do: read every corner's index and coordinate once.
void BM_SplitFloorReadingEveryCorner(benchmark::State& state) {
    const Grid g = makeGrid(kSide, false);
    for (auto _ : state) {
        double sum = 0;
        // One index and two coordinates for each of the three corners of every face.
        for (size_t f = 0; f < g.faces.size(); ++f)
            for (size_t k = 0; k < g.faces[f].size(); ++k) sum += double(g.faces[f][k]) + g.uv[f][k].x + g.uv[f][k].y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SplitFloorReadingEveryCorner)->Unit(benchmark::kMillisecond);

struct FlatGrid {
    std::vector<float> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<float> uv;
};

FlatGrid makeFlatGrid(int side) {
    // Same lattice, flattened: three floats per vertex and two floats per corner.
    const Grid g = makeGrid(side, false);
    FlatGrid flat;
    for (const cv::Point3f& p : g.vertices) flat.vertices.insert(flat.vertices.end(), {p.x, p.y, p.z});
    flat.faces = g.faces;
    for (const auto& corners : g.uv)
        for (const cv::Point2d& c : corners) flat.uv.insert(flat.uv.end(), {float(c.x), float(c.y)});
    return flat;
}

void BM_SplitVerticesByUvMappingFlat(benchmark::State& state) {
    velmora_bench::timeOnCopies(state, makeFlatGrid(kSide), [](FlatGrid& g) {
        // The flat form returns the list of indices for each original vertex.
        const auto indicesOfVertex = splitVerticesByUvMapping(g.vertices, g.faces, g.uv);
        benchmark::DoNotOptimize(indicesOfVertex.data());
    });
}
BENCHMARK(BM_SplitVerticesByUvMappingFlat)->Unit(benchmark::kMillisecond);

// The flat form's floor: reading every corner once and building the per-vertex index lists its
// result must hold (one small vector per vertex), here with no copies at all.
void BM_SplitFlatFloorCornersAndIndexLists(benchmark::State& state) {
    const FlatGrid g = makeFlatGrid(kSide);
    for (auto _ : state) {
        float sum = 0;
        for (size_t f = 0; f < g.faces.size(); ++f)
            for (size_t k = 0; k < 3; ++k) sum += float(g.faces[f][k]) + g.uv[6 * f + 2 * k] + g.uv[6 * f + 2 * k + 1];
        // One single-entry list per vertex, 502,681 of them, because the result must hold that
        // many small vectors.
        std::vector<std::vector<size_t>> indicesOfVertex(g.vertices.size() / 3);
        for (size_t e = 0; e < indicesOfVertex.size(); ++e) indicesOfVertex[e].assign(1, e);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(indicesOfVertex.data());
    }
}
BENCHMARK(BM_SplitFlatFloorCornersAndIndexLists)->Unit(benchmark::kMillisecond);

void BM_Apply50Blendshapes(benchmark::State& state) {
    const Grid source = makeGrid(kSide, false);
    // Fifty delta files are written before timing, each 502,681 * 12 = 6,032,172 bytes of
    // identical offsets, and each shape gets weight 0.5.
    const std::string dir = std::filesystem::temp_directory_path() / "velmora_bench_blendshapes";
    std::filesystem::create_directories(dir);
    std::map<std::string, float> weights;
    std::vector<cv::Point3f> deltas(source.vertices.size(), cv::Point3f(0.001f, 0.002f, 0.003f));
    for (int i = 0; i < 50; ++i) {
        const std::string name = "shape" + std::to_string(i);
        std::ofstream(dir + "/" + name + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(deltas.data()), std::streamsize(deltas.size() * sizeof(cv::Point3f)));
        weights[name] = 0.5f;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy of the grid is made each run while paused, so every run applies the shapes
        // to the same starting positions.
        vorlune::Mesh mesh("");
        mesh.vertices = source.vertices;
        mesh.faces = source.faces;
        state.ResumeTiming();
        applyBlendshapes(mesh, dir, weights);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    // The folder and all fifty files are removed once the runs end.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Apply50Blendshapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
