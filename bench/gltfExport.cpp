// glTF export of a 1M-triangle textured mesh with texture seams, a 2048x2048 texture and 50 morph
// targets: our writer beside Assimp's "gltf2" exporter given the same data, both single-threaded.
// Each run also reports its extra peak memory against the size of the buffer it wrote. A skin over
// a deep chain of joints shows how AddSkeleton grows with the depth of the hierarchy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "benchSupport.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

namespace {

constexpr int targetCount = 50;

struct HeadData {
    velmora_bench::TexturedTriangles mesh;
    std::vector<std::vector<cv::Point3f>> targets;
    cv::Mat texture;
};

// 500 x 1000 cells of a wavy sheet; every 100th column of cells has its own texture island, so
// the vertices along its borders meet two coordinate pairs.
const HeadData& head() {
    static const HeadData data = [] {
        HeadData d;
        const int rows = 500, columns = 1000;
        d.mesh = velmora_bench::triangulatedLattice(
            rows, columns,
            [](int r, int c) { return cv::Point3f(float(c) * 1e-3f, float(r) * 1e-3f, 0.01f * std::sin(0.05f * float(r + c))); },
            [=](int r, int c) { return cv::Point2d(double(c) / columns, double(r) / rows); });
        for (size_t f = 0; f < d.mesh.faces.size(); ++f)
            if ((f / 2) % columns % 100 == 0)
                for (auto& uv : d.mesh.uvMapping[f]) uv.x += 0.5;
        d.targets.resize(targetCount);
        for (int t = 0; t < targetCount; ++t) {
            d.targets[t].resize(d.mesh.vertices.size());
            for (size_t v = 0; v < d.mesh.vertices.size(); ++v)
                d.targets[t][v] = cv::Point3f(0, 0, 1e-3f * std::sin(float(t) + 1e-4f * float(v)));
        }
        d.texture = cv::Mat(2048, 2048, CV_8UC3);
        cv::randu(d.texture, cv::Scalar::all(96), cv::Scalar::all(160));
        return d;
    }();
    return data;
}

// Peak memory of this process from here on, over what it holds now (Linux: resets VmHWM).
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = field("VmRSS:");
    }
    double extraMB() const { return double(field("VmHWM:") - start_) / 1024.0; }

private:
    static long field(const char* name) {
        std::ifstream status("/proc/self/status");
        std::string key;
        long kb = 0;
        while (status >> key) {
            if (key == name) {
                status >> kb;
                return kb;
            }
            status.ignore(1 << 20, '\n');
        }
        return 0;
    }
    long start_ = 0;
};

void reportMemory(benchmark::State& state, double extraMB, double bufferBytes) {
    state.counters["extra_peak_MB"] = extraMB;
    state.counters["buffer_MB"] = bufferBytes / 1e6;
    state.counters["peak_per_buffer"] = extraMB * 1024.0 * 1024.0 / bufferBytes;
}

const std::string& folder() { return velmora_bench::scratchFolder("velmora_gltf_"); }

void BM_GltfExport_Velmora(benchmark::State& state) {
    const HeadData& d = head();
    const std::string gltf = folder() + "/ours.gltf", bin = folder() + "/ours.bin";
    double extra = 0, bytes = 0;
    for (auto _ : state) {
        PeakMemory peak;
        vorlune::GltfWriter writer;
        const int mesh = writer.AddModel(&d.mesh.vertices, &d.mesh.faces, &d.mesh.uvMapping);
        writer.AddTexture(mesh, d.texture);
        writer.AddBlendshapes(mesh, d.targets);
        writer.WriteToFile(gltf, bin);
        bytes = double(writer.buffer.size());
        extra = peak.extraMB();
    }
    reportMemory(state, extra, bytes);
    velmora_bench::reportFileSizeAndRemove(state, bin);
    std::remove(gltf.c_str());
}
BENCHMARK(BM_GltfExport_Velmora)->Unit(benchmark::kMillisecond)->Iterations(3);

// A skin whose joints form one chain of `state.range(0)` nodes under a root of their own, beside
// the node of a small mesh: the cost of AddSkeleton as the hierarchy deepens.
void BM_GltfSkeleton_DeepChain(benchmark::State& state) {
    const int jointCount = static_cast<int>(state.range(0));
    const std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}};
    const std::vector<std::vector<cv::Point2d>> uv{{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    std::vector<vorlune::Node> nodes(static_cast<size_t>(jointCount) + 1);
    vorlune::BonesData bones;
    for (int j = 0; j < jointCount; ++j) {
        vorlune::Node& node = nodes[static_cast<size_t>(j)];
        if (j + 1 < jointCount) node.children = {j + 1};
        node.pose.setTvec(0, 0.01, 0);
        node.inverseBindPose.setTvec(0, -0.01 * j, 0);
        node.isJoint = true;
        bones.joints.push_back(j);
    }
    for (vorlune::Node& node : nodes) {
        node.scale = cv::Vec3f(1, 1, 1);
        node.mesh = -1;
        node.skin = -1;
    }
    nodes.back().mesh = 0;
    nodes.back().skin = 0;
    for (size_t v = 0; v < vertices.size(); ++v)
        bones.links.push_back({{0, 0.5f}, {jointCount - 1, 0.5f}, {0, 0.0f}, {0, 0.0f}});
    for (auto _ : state) {
        state.PauseTiming();
        vorlune::GltfWriter writer;
        writer.AddModel(&vertices, &faces, &uv);
        state.ResumeTiming();
        writer.AddSkeleton(0, nodes, bones);
        benchmark::DoNotOptimize(writer.buffer.data());
    }
}
BENCHMARK(BM_GltfSkeleton_DeepChain)->Unit(benchmark::kMillisecond)->Arg(4000)->Arg(32000);

#ifdef VELMORA_HAVE_ASSIMP
// The same mesh split at its seams once, outside the timing, so Assimp gets vertices with one
// coordinate pair each (its mesh format holds no per-corner coordinates).
struct SplitHead {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<cv::Point2f> uv;
    std::vector<std::vector<cv::Point3f>> targets;
};

const SplitHead& splitHead() {
    static const SplitHead data = [] {
        const HeadData& d = head();
        SplitHead s;
        s.vertices = d.mesh.vertices;
        s.faces = d.mesh.faces;
        s.targets = d.targets;
        splitVerticesByUvMapping(s.vertices, s.faces, d.mesh.uvMapping, &s.targets);
        s.uv.resize(s.vertices.size());
        for (size_t f = 0; f < s.faces.size(); ++f)
            for (int c = 0; c < 3; ++c) s.uv[s.faces[f][c]] = cv::Point2f(d.mesh.uvMapping[f][c]);
        return s;
    }();
    return data;
}

void BM_GltfExport_Assimp(benchmark::State& state) {
    const HeadData& d = head();
    const SplitHead& s = splitHead();
    const std::string gltf = folder() + "/assimp.gltf", bin = folder() + "/assimp.bin";
    double extra = 0;
    for (auto _ : state) {
        PeakMemory peak;
        aiScene scene;
        scene.mRootNode = new aiNode("Head");
        scene.mRootNode->mNumMeshes = 1;
        scene.mRootNode->mMeshes = new unsigned[1]{0};
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", d.texture, jpeg);
        scene.mNumTextures = 1;
        scene.mTextures = new aiTexture*[1]{new aiTexture()};
        aiTexture& texture = *scene.mTextures[0];
        texture.mWidth = unsigned(jpeg.size());
        texture.mHeight = 0;
        std::strcpy(texture.achFormatHint, "jpg");
        texture.pcData = new aiTexel[(jpeg.size() + 3) / 4];
        std::memcpy(texture.pcData, jpeg.data(), jpeg.size());
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
        aiString embedded("*0");
        scene.mMaterials[0]->AddProperty(&embedded, AI_MATKEY_TEXTURE_DIFFUSE(0));
        scene.mNumMeshes = 1;
        scene.mMeshes = new aiMesh*[1]{new aiMesh()};
        aiMesh& mesh = *scene.mMeshes[0];
        const unsigned vertexCount = unsigned(s.vertices.size());
        mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh.mNumVertices = vertexCount;
        mesh.mVertices = new aiVector3D[vertexCount];
        std::memcpy(static_cast<void*>(mesh.mVertices), s.vertices.data(), 12 * size_t(vertexCount));
        mesh.mTextureCoords[0] = new aiVector3D[vertexCount];
        for (unsigned v = 0; v < vertexCount; ++v) mesh.mTextureCoords[0][v] = aiVector3D(s.uv[v].x, s.uv[v].y, 0);
        mesh.mNumUVComponents[0] = 2;
        mesh.mNumFaces = unsigned(s.faces.size());
        mesh.mFaces = new aiFace[mesh.mNumFaces];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            mesh.mFaces[f].mNumIndices = 3;
            mesh.mFaces[f].mIndices = new unsigned[3]{unsigned(s.faces[f][0]), unsigned(s.faces[f][1]), unsigned(s.faces[f][2])};
        }
        // Assimp's morph targets hold absolute positions; its exporter writes their differences.
        mesh.mNumAnimMeshes = targetCount;
        mesh.mAnimMeshes = new aiAnimMesh*[targetCount];
        for (int t = 0; t < targetCount; ++t) {
            aiAnimMesh* target = new aiAnimMesh();
            target->mNumVertices = vertexCount;
            target->mVertices = new aiVector3D[vertexCount];
            for (unsigned v = 0; v < vertexCount; ++v) {
                const cv::Point3f p = s.vertices[v] + s.targets[t][v];
                target->mVertices[v] = aiVector3D(p.x, p.y, p.z);
            }
            mesh.mAnimMeshes[t] = target;
        }
        Assimp::Exporter exporter;
        if (exporter.Export(&scene, "gltf2", gltf) != AI_SUCCESS) {
            state.SkipWithError(exporter.GetErrorString());
            break;
        }
        extra = peak.extraMB();
    }
    struct stat info {};
    const double bytes = ::stat(bin.c_str(), &info) == 0 ? double(info.st_size) : 1.0;
    reportMemory(state, extra, bytes);
    velmora_bench::reportFileSizeAndRemove(state, bin);
    std::remove(gltf.c_str());
}
// One run: Assimp takes minutes for this scene.
BENCHMARK(BM_GltfExport_Assimp)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
    return 0;
}
