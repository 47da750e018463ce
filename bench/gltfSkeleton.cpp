// Reading the skeleton of a glTF document whose skin is one chain of joints (each joint the child
// of the one before, all listed in the skin): loadModelFromGLTFinFloat with the skeleton output,
// for chains of growing depth. Every joint brings its ancestors in as bones; the time should grow
// with the number of joints, not with its square.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchSupport.hpp"
#include "ondrel/io/gltfLoad.hpp"

namespace {

// Writes "chain<joints>.gltf" with its buffer once; returns its path.
std::string chainDocument(int joints) {
    const std::string dir = velmora_bench::scratchFolder("velmora_bench_gltf_chain");
    static const bool cleaned = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(velmora_bench::scratchFolder("velmora_bench_gltf_chain"), ignored);
        });
        return true;
    }();
    (void)cleaned;
    const std::string name = dir + "/chain" + std::to_string(joints);
    if (std::filesystem::exists(name + ".gltf")) return name + ".gltf";
    // One triangle bound to the first joint, then the identity inverse bind matrix of each joint.
    std::string bytes;
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const unsigned char links[12] = {0};
    const float weights[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    bytes.append(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    bytes.append(reinterpret_cast<const char*>(links), sizeof(links));
    bytes.append(reinterpret_cast<const char*>(weights), sizeof(weights));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int j = 0; j < joints; ++j) bytes.append(reinterpret_cast<const char*>(identity), sizeof(identity));
    std::string nodes = "{\"mesh\":0,\"skin\":0}";
    std::string list;
    for (int j = 0; j < joints; ++j) {
        const int node = j + 1;
        nodes += ",{\"translation\":[0,0.01,0]" + (j + 1 < joints ? ",\"children\":[" + std::to_string(node + 1) + "]" : "") + "}";
        list += (j ? "," : "") + std::to_string(node);
    }
    const std::string document =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[" + nodes +
        "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2}}]}],"
        "\"skins\":[{\"inverseBindMatrices\":3,\"joints\":[" + list + "]}],"
        "\"buffers\":[{\"byteLength\":" + std::to_string(bytes.size()) + ",\"uri\":\"chain" + std::to_string(joints) +
        ".bin\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},{\"buffer\":0,\"byteOffset\":36,"
        "\"byteLength\":12},{\"buffer\":0,\"byteOffset\":48,\"byteLength\":48},{\"buffer\":0,\"byteOffset\":96,"
        "\"byteLength\":" + std::to_string(64 * joints) + "}],\"accessors\":["
        "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},"
        "{\"bufferView\":1,\"componentType\":5121,\"count\":3,\"type\":\"VEC4\"},"
        "{\"bufferView\":2,\"componentType\":5126,\"count\":3,\"type\":\"VEC4\"},"
        "{\"bufferView\":3,\"componentType\":5126,\"count\":" + std::to_string(joints) + ",\"type\":\"MAT4\"}]}";
    std::ofstream(name + ".bin", std::ios::binary) << bytes;
    std::ofstream(name + ".gltf") << document;
    return name + ".gltf";
}

void BM_ReadDeepJointChain(benchmark::State& state) {
    const int joints = static_cast<int>(state.range(0));
    const std::string path = chainDocument(joints);
    for (auto _ : state) {
        vorlune::BonesData bones;
        ondrel::loadModelFromGLTFinFloat(path, nullptr, nullptr, nullptr, nullptr, nullptr, &bones, nullptr);
        if (bones.bones.size() != static_cast<size_t>(joints)) state.SkipWithError("skeleton not read");
        benchmark::DoNotOptimize(bones.bones.size());
    }
    state.SetComplexityN(joints);
}
BENCHMARK(BM_ReadDeepJointChain)->Arg(2000)->Arg(8000)->Arg(32000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
