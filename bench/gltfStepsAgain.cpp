// The glTF reader's section steps run again after a host edits `root`, beside the first reading
// the constructor does: documents of 1, 4 and 16 MB of buffer data in the layouts a writer may
// choose (one file, a base64 "data:" uri, one file named by four entries, four files). The edit
// adds an entry naming the first buffer's source again, so every step appends after records of
// the first run and a repeated buffer is copied among them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "benchSupport.hpp"
#include "ondrel/io/gltfReader.hpp"

namespace {

const char* kLayouts[] = {"one file", "data uri", "one file, four entries", "four files"};
constexpr int kEntries = 4;

const std::string& folder() { return velmora_bench::scratchFolder("velmora_bench_gltf_steps"); }

// A document of `megabytes` MB of buffer data in `layout`: each buffer holds positions of a strip
// of triangles behind one view, one accessor and one mesh, shown by one node under a root node.
// Returns its path.
std::string writeDocument(int megabytes, int layout) {
    const std::string name = std::to_string(megabytes) + "_" + std::to_string(layout);
    const std::string path = folder() + "/" + name + ".gltf";
    if (std::filesystem::exists(path)) return path;
    const int parts = layout == 0 || layout == 1 ? 1 : kEntries;
    const size_t floats = (size_t(megabytes) << 20) / sizeof(float) / (layout == 3 ? kEntries : 1) / 9 * 9;
    Json::Value document;
    document["asset"]["version"] = "2.0";
    document["nodes"][0]["children"] = Json::arrayValue;
    for (int p = 0; p < parts; ++p) {
        std::vector<float> positions(floats);
        for (size_t i = 0; i < floats; ++i) positions[i] = static_cast<float>((i * 7 + p) % 1000) * 0.01f;
        const std::string bytes(reinterpret_cast<const char*>(positions.data()), floats * sizeof(float));
        Json::Value buffer;
        buffer["byteLength"] = static_cast<Json::UInt64>(bytes.size());
        if (layout == 1) {
            buffer["uri"] = "data:application/octet-stream;base64," + velmora_bench::standardBase64(bytes);
        } else if (layout == 3 || p == 0) {
            buffer["uri"] = name + "_" + std::to_string(p) + ".bin";
            std::ofstream(folder() + "/" + buffer["uri"].asString(), std::ios::binary) << bytes;
        } else {
            buffer["uri"] = document["buffers"][0]["uri"];
        }
        const Json::ArrayIndex at = static_cast<Json::ArrayIndex>(p);
        document["buffers"][at] = buffer;
        document["bufferViews"][at]["buffer"] = p;
        document["bufferViews"][at]["byteLength"] = buffer["byteLength"];
        document["accessors"][at]["bufferView"] = p;
        document["accessors"][at]["componentType"] = 5126;
        document["accessors"][at]["count"] = static_cast<Json::UInt64>(floats / 3);
        document["accessors"][at]["type"] = "VEC3";
        document["meshes"][at]["primitives"][0]["attributes"]["POSITION"] = p;
        document["nodes"][at + 1]["mesh"] = p;
        document["nodes"][0]["children"].append(p + 1);
    }
    std::ofstream(path) << Json::FastWriter().write(document);
    return path;
}

void label(benchmark::State& state) {
    state.SetLabel(std::to_string(state.range(0)) + " MB, " + kLayouts[state.range(1)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}

// The first reading: the constructor runs every step.
void BM_GltfReaderConstruct(benchmark::State& state) {
    const std::string path = writeDocument(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const vorlune::GltfReader reader(path);
        benchmark::DoNotOptimize(reader.buffers.data());
    }
    label(state);
}

// Every section step again, in the constructor's order, after the edit; the first reading and
// freeing the previous reader are not timed.
void BM_GltfStepsAgain(benchmark::State& state) {
    const std::string path = writeDocument(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::unique_ptr<vorlune::GltfReader> reader;
    Json::Value edited;
    for (auto _ : state) {
        state.PauseTiming();
        reader = std::make_unique<vorlune::GltfReader>(path);
        edited = reader->root;
        edited["buffers"].append(edited["buffers"][0]);
        state.ResumeTiming();
        reader->root = edited;
        reader->ReadBuffers();
        reader->ParseBufferViews();
        reader->ParseAccessors();
        reader->ParseNodes();
        reader->ParseMeshes();
        reader->ParseSkins();
        reader->ParseAnimations();
        reader->ParseTextures();
        benchmark::DoNotOptimize(reader->buffers.data());
    }
    label(state);
}

void sizesAndLayouts(benchmark::internal::Benchmark* b) {
    for (const int megabytes : {1, 4, 16})
        for (int layout = 0; layout < 4; ++layout) b->Args({megabytes, layout});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GltfReaderConstruct)->Apply(sizesAndLayouts);
BENCHMARK(BM_GltfStepsAgain)->Apply(sizesAndLayouts);

}  // namespace

int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
