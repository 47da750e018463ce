// Mesh-model algorithms on a generated 1M-triangle sphere, each beside its peer in one run:
// facesClusterization beside meshopt_buildMeshlets, mapPointClouds beside
// meshopt_generateVertexRemap, fillUvMapping beside one cv::projectPoints of the same corners,
// and findFreeUvSpace on a 4096² texture. Every benchmark reports peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>

#include "benchSupport.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/pose.hpp"

#ifdef VELMORA_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// rings x segments chosen so that the sphere has about `faces` triangles.
const vorlune::Mesh& sphere(size_t faces) {
    // Meshes are cached per requested face count, so each size is built once per process and later
    // calls return a reference into the map; std::map references stay valid when other sizes are
    // inserted later.
    static std::map<size_t, vorlune::Mesh> meshes;
    auto found = meshes.find(faces);
    if (found != meshes.end()) return found->second;
    // Worked sizes: 1,000,000 faces gives 1000 segments and 1000000 / 2000 + 1 = 501 rings;
    // 250,000 faces gives 500 segments and 250000 / 1000 + 1 = 251 rings.
    const int segments = faces >= 1000000 ? 1000 : 500;
    const int rings = static_cast<int>(faces / (2 * segments)) + 1;
    velmora_bench::Triangles t = velmora_bench::uvSphere(rings, segments);
    // The mesh is placed in the map first and filled afterwards, so the returned reference points
    // at the cached object and not at a local.
    vorlune::Mesh& mesh = meshes.emplace(faces, vorlune::Mesh("")).first->second;
    mesh.vertices = t.vertices;
    mesh.faces = t.faces;
    // Called once at build time, so every copy or reference handed out carries its result.
    mesh.findEdgesFast(false);
    return mesh;
}

// Works on a copy of the cached mesh rather than a reference, so whatever facesClusterization
// changes on the mesh stays out of the shared cache; the copy is made before timing starts.
void BM_FacesClusterization(benchmark::State& state) {
    vorlune::Mesh mesh = sphere(static_cast<size_t>(state.range(0)));
    // The current glog threshold is saved, raised to WARNING for the timed loop so INFO messages
    // are not written or timed, and put back right after the loop.
    const google::LogSeverity level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_WARNING;
    std::vector<size_t> labels;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) mesh.facesClusterization(labels, 8192);
    FLAGS_minloglevel = level;
    // The cluster count is taken as the largest label plus one, as labels are numbered from zero;
    // it comes from the last iteration's labels.
    state.counters["clusters"] = static_cast<double>(*std::max_element(labels.begin(), labels.end()) + 1);
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
    velmora_bench::reportPeakMemory(state);
}

#ifdef VELMORA_HAVE_MESHOPTIMIZER
void BM_MeshoptBuildMeshlets(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere(static_cast<size_t>(state.range(0)));
    // Flattens the faces into one 32-bit index buffer, which is the input form meshoptimizer
    // takes; each face contributes its indices in order.
    std::vector<unsigned> indices;
    for (const auto& face : mesh.faces)
        for (size_t index : face) indices.push_back(static_cast<unsigned>(index));
    const size_t maxVertices = 128, maxTriangles = 124;
    // The buffers are sized from the bound so even the worst case fits: bound meshlets, each with
    // up to 128 vertex slots and up to 124 triangles of 3 bytes.
    const size_t bound = meshopt_buildMeshletsBound(indices.size(), maxVertices, maxTriangles);
    std::vector<meshopt_Meshlet> meshlets(bound);
    std::vector<unsigned> meshletVertices(bound * maxVertices);
    std::vector<unsigned char> meshletTriangles(bound * maxTriangles * 3);
    size_t count = 0;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) {
        // Positions are read through a stride of sizeof(cv::Point3f) starting at the first x,
        // which relies on the vertices being stored as contiguous float triples.
        count = meshopt_buildMeshlets(meshlets.data(), meshletVertices.data(), meshletTriangles.data(), indices.data(),
                                      indices.size(), &mesh.vertices[0].x, mesh.vertices.size(), sizeof(cv::Point3f),
                                      maxVertices, maxTriangles, 0.f);
    }
    state.counters["clusters"] = static_cast<double>(count);
    velmora_bench::reportPeakMemory(state);
}
// Registered inside the same guard, so it exists only when meshoptimizer is available.
BENCHMARK(BM_MeshoptBuildMeshlets)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

// 1M target points and the same points shuffled as the source: on the sphere, or an integer grid
// on the plane 100x + 10y + z = 0.
struct Clouds {
    // source holds the same points as target in shuffled order, so each source point has an exact
    // match in target.
    std::vector<cv::Point3f> source, target;
};
const Clouds& clouds(int grid) {
    // Two cached clouds, indexed by grid: 0 is the sphere and 1 is the plane grid; grid must be 0
    // or 1.
    static Clouds made[2];
    Clouds& c = made[grid];
    if (!c.target.empty()) return c;
    if (grid) {
        // 1000 x 1000 = 1,000,000 points; z = -100x - 10y keeps them on the plane, for example x =
        // 2, y = 3 gives z = -230.
        for (int x = 0; x < 1000; ++x)
            for (int y = 0; y < 1000; ++y) c.target.emplace_back(float(x), float(y), float(-100 * x - 10 * y));
    } else {
        c.target = velmora_bench::uvSphere(1001, 1000).vertices;
        // Resized to one million so that both clouds have the same count.
        c.target.resize(1000000);
    }
    c.source = c.target;
    // Fixed seed 7, so each run uses the same permutation.
    std::shuffle(c.source.begin(), c.source.end(), std::mt19937(7));
    return c;
}

void BM_MapPointClouds(benchmark::State& state) {
    const Clouds& c = clouds(int(state.range(0)));
    std::vector<size_t> match;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) vorlune::mapPointClouds(c.source, c.target, match);
    velmora_bench::reportPeakMemory(state);
}

#ifdef VELMORA_HAVE_MESHOPTIMIZER
void BM_MeshoptGenerateVertexRemap(benchmark::State& state) {
    const Clouds& c = clouds(int(state.range(0)));
    // Target followed by source gives 2M vertices in which every source point repeats a target
    // point, so the remap merges them and unique stays at one million or fewer.
    std::vector<cv::Point3f> both(c.target);
    both.insert(both.end(), c.source.begin(), c.source.end());
    std::vector<unsigned> remap(both.size());
    size_t unique = 0;
    velmora_bench::resetPeakMemory();
    for (auto _ : state)
        unique = meshopt_generateVertexRemap(remap.data(), static_cast<const unsigned*>(nullptr), both.size(),
                                             both.data(), both.size(), sizeof(cv::Point3f));
    state.counters["unique"] = static_cast<double>(unique);
    velmora_bench::reportPeakMemory(state);
}
BENCHMARK(BM_MeshoptGenerateVertexRemap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// The sphere seen from +z by a 4096-pixel camera, split into four patches by longitude quadrant;
// every corner lands inside its patch.
vorlune::Mesh patchedSphere() {
    vorlune::Mesh mesh = sphere(1000000);
    // Focal length 1000 px and principal point (2048, 2048), the centre of the 4096 x 4096 image.
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 1000, 0, 2048, 0, 1000, 2048, 0, 0, 1);
    mesh.parametrization.camera = PinholeCamera(K, cv::Mat(), PoseRT(), cv::Size(4096, 4096));
    for (int p = 0; p < 4; ++p) {
        Patch patch;
        // Points 4 to 9 in front of the camera project within 250 pixels of the image centre.
        patch.imageOffset = cv::Point2f(1748, 1748);
        // Patches sit side by side in the texture at x = 0, 600, 1200 and 1800.
        patch.textureOffset = cv::Point(p * 600, 0);
        patch.image = cv::Mat(600, 600, CV_8UC1);
        PoseRT away;
        // Each patch is posed 5, 6, 7 or 8 units along z.
        away.setTvec(0, 0, 5 + p);
        patch.pose = Pose(away);
        mesh.parametrization.patches.push_back(patch);
    }
    // Faces go to patches in turn by f % 4.
    for (size_t f = 0; f < mesh.faces.size(); ++f) mesh.parametrization.faceIndex2patchIndex.push_back(f % 4);
    mesh.parametrization.texture = cv::Mat(4096, 4096, CV_8UC3);
    return mesh;
}

void BM_FillUvMapping(benchmark::State& state) {
    vorlune::Mesh mesh = patchedSphere();
    const int threads = cv::getNumThreads();
    // An argument of 0 keeps OpenCV's current thread count; any other value sets it for this run.
    if (state.range(0) > 0) cv::setNumThreads(int(state.range(0)));
    const std::vector<size_t> patches = mesh.parametrization.faceIndex2patchIndex;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) {
        // Restored before every call, inside the timed loop, so each iteration starts from the
        // same face-to-patch assignment.
        mesh.parametrization.faceIndex2patchIndex = patches;
        mesh.fillUvMapping();
    }
    // Puts the global OpenCV thread count back so later benchmarks are not affected.
    cv::setNumThreads(threads);
    state.counters["threads"] = state.range(0) > 0 ? double(state.range(0)) : double(threads);
    velmora_bench::reportPeakMemory(state);
}

void BM_ProjectPointsBaseline(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere(1000000);
    std::vector<cv::Point3f> corners;
    for (const auto& face : mesh.faces)
        for (size_t index : face) corners.push_back(mesh.vertices[index] + cv::Point3f(0, 0, 5));
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 1000, 0, 2048, 0, 1000, 2048, 0, 0, 1);
    std::vector<cv::Point2f> projected;
    velmora_bench::resetPeakMemory();
    for (auto _ : state)
        cv::projectPoints(corners, cv::Mat::zeros(3, 1, CV_64F), cv::Mat::zeros(3, 1, CV_64F), K, cv::Mat(), projected);
    velmora_bench::reportPeakMemory(state);
}

void BM_FindFreeUvSpace(benchmark::State& state) {
    vorlune::Mesh mesh = sphere(1000000);
    // Each face's corners at its vertices' (longitude, latitude) in a 4096² atlas: the atlas is
    // fully covered but for its last rows, where the rectangle is found.
    mesh.parametrization.texture = cv::Mat(4096, 4096, CV_8UC3);
    for (const auto& face : mesh.faces) {
        std::vector<cv::Point2d> corners;
        for (size_t index : face) {
            const cv::Point3f& v = mesh.vertices[index];
            // u = (atan2(y, x) + π) / 2π · 4095 maps longitude onto 0..4095; v = acos(z) / π ·
            // 4000 maps z = 1 to row 0 and z = -1 to row 4000, leaving rows 4001 to 4095 free for
            // |z| ≤ 1.
            corners.emplace_back((std::atan2(v.y, v.x) + CV_PI) / (2 * CV_PI) * 4095, std::acos(v.z) / CV_PI * 4000);
        }
        mesh.parametrization.uvMapping.push_back(corners);
    }
    cv::Point position;
    bool found = false;
    velmora_bench::resetPeakMemory();
    // A 64 x 64 request fits in the roughly 95 uncovered rows, so the reported y should fall past
    // row 4000.
    for (auto _ : state) found = vorlune::findFreeUvSpace(mesh, cv::Size(64, 64), position);
    state.counters["found"] = found;
    state.counters["y"] = position.y;
    velmora_bench::reportPeakMemory(state);
}

}  // namespace

BENCHMARK(BM_FacesClusterization)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapPointClouds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Reports wall-clock time, since the work runs on OpenCV's worker threads.
BENCHMARK(BM_FillUvMapping)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectPointsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFreeUvSpace)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
