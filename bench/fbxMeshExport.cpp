#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

#include "benchSupport.hpp"
#include "texturedGrid.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "velmora_core.h"

// Export of a textured 100k-vertex, 200k-triangle mesh with 50 dense blendshapes through the
// library's FBX writer: by the C export `saveMeshToFbx` (which also writes the 1024 x 1024
// texture image and embeds it) and by the writer alone, beside Assimp's FBX export of the same
// mesh without blendshapes. The peak-memory row measures one export against the mesh, the
// shapes and the file.

namespace {

constexpr int kSide = 317;  // 100 489 vertices, 199 712 triangles
constexpr int kShapes = 50;

vorlune::Mesh makeMesh() {
    vorlune::Mesh mesh =
        velmora_bench::texturedGrid(kSide, [](int x, int y) { return 0.02f * float(std::sin(x * 0.2 + y * 0.1)); });
    vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
    mesh.parametrization.texture = cv::Mat(1024, 1024, CV_8UC3);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            mesh.parametrization.texture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x / 4), uchar(y / 4), uchar(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.05)));
    for (int s = 0; s < kShapes; ++s) {
        std::vector<cv::Point3f> target = mesh.vertices;
        for (std::size_t i = 0; i < target.size(); ++i) target[i].z += 0.001f * (s + 1) * float(std::cos(double(i) * 0.01));
        mesh.blendshapes["shape" + std::to_string(s)] = std::move(target);
    }
    return mesh;
}

vorlune::Mesh& benchMesh() {
    static vorlune::Mesh mesh = makeMesh();
    return mesh;
}

using velmora_bench::reportFileSizeAndRemove;
using velmora_bench::scratchPath;

// The road of the C export: `mesh` written by the library's FBX writer, textured by "head.png".
void exportThroughLibrary(benchmark::State& state, vorlune::Mesh& mesh, const char* fileName,
                          bool singleBlendShapeDeformer) {
    const std::string path = scratchPath(fileName);
    FBXExportParameters parameters = FBXExportParameters::defaultParameters();
    parameters.exportAsFbx2014 = false;
    parameters.singleBlendShapeDeformer = singleBlendShapeDeformer;
    parameters.texturePath = "head.png";
    for (auto _ : state) vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, "", parameters, path, nullptr);
    reportFileSizeAndRemove(state, path);
}

// Returns freed heap to the system and resets the resident high-water mark (VmHWM) to the
// current resident size, so that the next peak belongs to what runs next.
void resetPeakResident() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::size_t(std::stoull(line.substr(std::strlen(key)))) * 1024;
    return 0;
}

// One saveMeshToFbx; peak_MB is the rise of the resident high-water mark over the resident size
// before the export, budget_MB the mesh, the shapes and the file plus 20%.
void BM_SaveMeshToFbxPeakMemory(benchmark::State& state) {
    vorlune::Mesh& mesh = benchMesh();
    const std::string path = scratchPath("mesh_export_peak.fbx"), texture = scratchPath("head_peak.png");
    double peak = 0, before = 0;
    for (auto _ : state) {
        resetPeakResident();
        before = double(statusBytes("VmRSS:"));
        if (saveMeshToFbx(&mesh, path.c_str(), texture.c_str()) != 0) state.SkipWithError("saveMeshToFbx failed");
        peak = double(statusBytes("VmHWM:")) - before;
    }
    std::size_t meshBytes = mesh.vertices.size() * sizeof(cv::Point3f) * (2 + mesh.blendshapes.size()) +
                            mesh.faces.size() * 3 * (sizeof(std::size_t) + sizeof(cv::Point2d)) +
                            mesh.parametrization.texture.total() * mesh.parametrization.texture.elemSize();
    struct stat info {};
    const double fileBytes = ::stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["mesh_shapes_MB"] = double(meshBytes) / 1e6;
    state.counters["budget_MB"] = 1.2 * (double(meshBytes) + fileBytes) / 1e6;
    reportFileSizeAndRemove(state, path);
    std::remove(texture.c_str());
}
BENCHMARK(BM_SaveMeshToFbxPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveMeshToFbxWith50Blendshapes(benchmark::State& state) {
    const std::string path = scratchPath("mesh_export_c.fbx"), texture = scratchPath("head.png");
    for (auto _ : state)
        if (saveMeshToFbx(&benchMesh(), path.c_str(), texture.c_str()) != 0) state.SkipWithError("saveMeshToFbx failed");
    reportFileSizeAndRemove(state, path);
    std::remove(texture.c_str());
}
BENCHMARK(BM_SaveMeshToFbxWith50Blendshapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MeshExportWith50Blendshapes(benchmark::State& state) {
    exportThroughLibrary(state, benchMesh(), "mesh_export.fbx", true);
}
BENCHMARK(BM_MeshExportWith50Blendshapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MeshExportWithoutBlendshapes(benchmark::State& state) {
    vorlune::Mesh mesh = benchMesh();  // the copy leaves the blendshapes behind
    exportThroughLibrary(state, mesh, "mesh_export_plain.fbx", false);
}
BENCHMARK(BM_MeshExportWithoutBlendshapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

#ifdef VELMORA_HAVE_ASSIMP
void BM_AssimpFbxExportWithoutBlendshapes(benchmark::State& state) {
    const vorlune::Mesh& source = benchMesh();
    const std::string path = scratchPath("mesh_export_assimp.fbx");
    for (auto _ : state) {
        const std::string error = velmora_bench::exportTrianglesWithAssimp(
            unsigned(source.faces.size()),
            [&](unsigned f, unsigned c, aiVector3D& position, aiVector3D& normal, aiVector3D& uv) {
                const std::size_t v = source.faces[f][c];
                const cv::Point3f& p = source.vertices[v];
                const cv::Point3f& n = source.verticesNormals[v];
                const cv::Point2d& t = source.parametrization.uvMapping[f][c];
                position = aiVector3D(p.x, p.y, p.z);
                normal = aiVector3D(n.x, n.y, n.z);
                uv = aiVector3D(float(t.x), float(1.0 - t.y), 0);
            },
            path);
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_AssimpFbxExportWithoutBlendshapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
#endif

}  // namespace

BENCHMARK_MAIN();
