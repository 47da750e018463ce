// Reading a 1M-triangle textured glTF document, its buffer external or embedded as a base64 data
// uri: loadModelFromGLTFinFloat side by side with Assimp's glTF2 importer (no post-processing) and
// tinygltf's LoadASCIIFromFile, and the bare building of the outputs this API returns. Warm runs
// repeat in one process (with peak resident memory); cold runs load once in a fresh child each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif
#ifdef VELMORA_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

#include "benchSupport.hpp"
#include "ondrel/io/gltfLoad.hpp"

namespace {

constexpr int kRows = 500, kColumns = 1000;  // 1,000,000 triangles

// Writes "external.gltf" (with "external.bin") and "embedded.gltf" once; returns the folder.
const std::string& documents() {
    static const std::string folder = [] {
        const std::string dir = velmora_bench::scratchFolder("velmora_bench_gltf");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(velmora_bench::scratchFolder("velmora_bench_gltf"), ignored);
        });
        std::string bytes;
        const auto put = [&bytes](const void* data, size_t size) {
            const size_t offset = bytes.size();
            bytes.append(static_cast<const char*>(data), size);
            return offset;
        };
        std::vector<float> positions, uv;
        for (int r = 0; r <= kRows; ++r)
            for (int c = 0; c <= kColumns; ++c) {
                positions.insert(positions.end(), {c * 0.001f, r * 0.001f, 0.0f});
                uv.insert(uv.end(), {float(c) / kColumns, float(r) / kRows});
            }
        std::vector<uint32_t> indices;
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t c = 0; c < kColumns; ++c) {
                const uint32_t a = r * (kColumns + 1) + c, b = a + kColumns + 1;
                indices.insert(indices.end(), {a, b, b + 1, a, b + 1, a + 1});
            }
        const size_t vertices = positions.size() / 3;
        const size_t p = put(positions.data(), positions.size() * 4), t = put(uv.data(), uv.size() * 4),
                     i = put(indices.data(), indices.size() * 4);
        cv::imwrite(dir + "/texture.png", cv::Mat(512, 512, CV_8UC3, cv::Scalar(30, 90, 150)));
        const auto document = [&](const std::string& uri) {
            return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                   "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
                   "\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
                   "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"texture.png\"}],"
                   "\"buffers\":[{\"byteLength\":" + std::to_string(bytes.size()) + ",\"uri\":\"" + uri + "\"}],"
                   "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":" + std::to_string(p) + ",\"byteLength\":" +
                   std::to_string(positions.size() * 4) + "},{\"buffer\":0,\"byteOffset\":" + std::to_string(t) +
                   ",\"byteLength\":" + std::to_string(uv.size() * 4) + "},{\"buffer\":0,\"byteOffset\":" +
                   std::to_string(i) + ",\"byteLength\":" + std::to_string(indices.size() * 4) + "}],"
                   "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
                   ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,0.5,0]},{\"bufferView\":1,\"componentType\":5126,"
                   "\"count\":" + std::to_string(vertices) + ",\"type\":\"VEC2\"},{\"bufferView\":2,"
                   "\"componentType\":5125,\"count\":" + std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}]}";
        };
        std::ofstream(dir + "/external.bin", std::ios::binary) << bytes;
        std::ofstream(dir + "/external.gltf") << document("external.bin");
        std::ofstream(dir + "/embedded.gltf")
            << document("data:application/octet-stream;base64," + velmora_bench::standardBase64(bytes));
        return dir;
    }();
    return folder;
}

const char* kNames[] = {"external", "embedded"};
std::string pathOf(const benchmark::State& state) {
    return documents() + "/" + kNames[state.range(0)] + ".gltf";
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Minor page faults since `start`, per run: fresh pages are costly on virtual machines, and
// whether freed memory goes back to the system between runs decides much of the time.
void finish(benchmark::State& state, long start) {
    state.counters["peak_rss_MB"] = velmora_bench::peakMemoryMB();
    state.counters["faults_per_run"] =
        benchmark::Counter(static_cast<double>(minorFaults() - start), benchmark::Counter::kAvgIterations);
    state.SetLabel(kNames[state.range(0)]);
}

// What the outputs alone take: the x y z, triangle and corner-coordinate arrays of the document
// (one heap vector per triangle, as the API returns them) filled with plain values, to set a
// reader's time against the memory its output type needs.
bool buildOutputsOnly(const std::string&) {
    const size_t vertices = size_t(kRows + 1) * (kColumns + 1), triangles = 2u * kRows * kColumns;
    std::vector<float> xyz(3 * vertices, 1.0f), uv(6 * triangles, 0.5f);
    std::vector<std::vector<size_t>> faces;
    faces.reserve(triangles);
    for (size_t t = 0, v = 0; t < triangles; ++t, v = v + 3 < vertices ? v + 1 : 0) faces.push_back({v, v + 1, v + 2});
    benchmark::DoNotOptimize(faces.data());
    benchmark::DoNotOptimize(uv.data());
    return true;
}

bool loadOurs(const std::string& path) {
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    cv::Mat texture;
    ondrel::loadModelFromGLTFinFloat(path, &xyz, &faces, &uv, &texture, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(faces.data());
    return faces.size() == 2u * kRows * kColumns && !texture.empty();
}

#ifdef VELMORA_HAVE_ASSIMP
bool loadAssimp(const std::string& path) {
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    const bool read = scene && scene->mMeshes[0]->mNumFaces == 2u * kRows * kColumns;
    aiReleaseImport(scene);
    return read;
}
#endif

#ifdef VELMORA_HAVE_TINYGLTF
bool loadTinyGltf(const std::string& path) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    const bool read = loader.LoadASCIIFromFile(&model, &error, &warning, path);
    benchmark::DoNotOptimize(model.buffers.data());
    return read;
}
#endif

using Load = bool (*)(const std::string&);

// Loads again and again in this process: freed memory may be reused, or handed back to the
// system and faulted in afresh, as the allocator decides for each reader's pattern.
void warm(benchmark::State& state, Load load) {
    const std::string path = pathOf(state);
    velmora_bench::resetPeakMemory();
    const long start = minorFaults();
    for (auto _ : state)
        if (!load(path)) state.SkipWithError("not read");
    finish(state, start);
}

// One load in a fresh child process per run, as a host that opens one file meets it: all the
// memory a reader touches is new. Times the load alone (manual time).
void cold(benchmark::State& state, Load load) {
    const std::string path = pathOf(state);
    long faults = 0;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const long before = minorFaults();
            const auto begin = std::chrono::steady_clock::now();
            const bool read = load(path);
            const double result[3] = {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                                      static_cast<double>(minorFaults() - before), read ? 1.0 : 0.0};
            const ssize_t written = write(channel[1], result, sizeof(result));
            _exit(written == sizeof(result) ? 0 : 1);
        }
        close(channel[1]);
        double result[3] = {0, 0, 0};
        const ssize_t got = child > 0 ? read(channel[0], result, sizeof(result)) : 0;
        close(channel[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (got != sizeof(result) || result[2] != 1.0) {
            state.SkipWithError("child did not read");
            break;
        }
        state.SetIterationTime(result[0]);
        faults += static_cast<long>(result[1]);
    }
    state.counters["faults_per_run"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.SetLabel(kNames[state.range(0)]);
}

const bool registered = [] {
    const std::pair<const char*, Load> readers[] = {
        {"OutputFloor", buildOutputsOnly},
        {"LoadModelFromGLTFinFloat", loadOurs},
#ifdef VELMORA_HAVE_ASSIMP
        {"AssimpImport", loadAssimp},
#endif
#ifdef VELMORA_HAVE_TINYGLTF
        {"TinyGltfLoad", loadTinyGltf},
#endif
    };
    for (const auto& [name, load] : readers)
        benchmark::RegisterBenchmark((std::string("BM_Warm_") + name).c_str(), warm, load)
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
    for (const auto& [name, load] : readers)
        benchmark::RegisterBenchmark((std::string("BM_Cold_") + name).c_str(), cold, load)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
