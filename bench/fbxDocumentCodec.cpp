#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tbb/global_control.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>

#include "benchSupport.hpp"
#include "deflateStreams.hpp"
#include "texturedGrid.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "velmora_core.h"

// Encoding and decoding, on 1, 2 and 8 threads, two documents: one geometry of a 1M-triangle grid
// mesh with per-corner normals and indexed UVs (five arrays, one of them 72 MB), and a 100k-vertex
// head with 50 dense blendshapes (the arrays a face rig export produces). Throughput counts the
// raw array payload. Then files the library's own export wrote, decoded and imported whole: a
// 1M-triangle mesh, and a flat grid whose constant normals deflate beyond any ratio real curved
// meshes reach. Last, single arrays of 1, 4 and 16 MiB in each stream layout a writer may choose
// or a hostile file may hold, whole and cut short.

namespace {

using ondrel::fbx::Document;
using ondrel::fbx::Property;
using ondrel::fbx::Record;

Document gridMeshDocument(std::uint32_t version) {
    const int side = 708;  // 707 x 707 quads, 999 698 triangles
    std::vector<double> vertices;
    std::vector<double> uvs;
    vertices.reserve(3 * side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            vertices.insert(vertices.end(), {x * 0.01, y * 0.01, 0.05 * std::sin(x * 0.1) * std::cos(y * 0.1)});
            uvs.insert(uvs.end(), {x / double(side - 1), y / double(side - 1)});
        }
    std::vector<std::int32_t> corners, uvIndex;
    std::vector<double> normals;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (const auto& tri : {std::array<int, 3>{a, b, d}, std::array<int, 3>{a, d, c}}) {
                corners.insert(corners.end(), {tri[0], tri[1], ~tri[2]});
                uvIndex.insert(uvIndex.end(), {tri[0], tri[1], tri[2]});
                for (int k = 0; k < 3; ++k) normals.insert(normals.end(), {0.0, 0.0, 1.0});
            }
        }
    Document document;
    document.version = version;
    Record& geometry = document.add("Objects").add(
        "Geometry", {Property::int64(1), Property::string(std::string("Grid\0\1Geometry", 14)), Property::string("Mesh")});
    geometry.add("Vertices", {Property::doubleArray(std::move(vertices))});
    geometry.add("PolygonVertexIndex", {Property::int32Array(std::move(corners))});
    geometry.add("LayerElementNormal", {Property::int32(0)})
        .add("Normals", {Property::doubleArray(std::move(normals))});
    Record& uv = geometry.add("LayerElementUV", {Property::int32(0)});
    uv.add("UV", {Property::doubleArray(std::move(uvs))});
    uv.add("UVIndex", {Property::int32Array(std::move(uvIndex))});
    return document;
}

Document headWithShapesDocument() {
    constexpr int kSide = 317, kShapes = 50;  // 100 489 vertices, 199 712 triangles
    const std::size_t vertexCount = std::size_t(kSide) * kSide;
    std::vector<double> vertices, normals, uvs;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            vertices.insert(vertices.end(), {x * 0.01, y * 0.01, 0.02 * std::sin(x * 0.2 + y * 0.1)});
            normals.insert(normals.end(), {0.0, -0.02 * std::cos(x * 0.2 + y * 0.1), 1.0});
        }
    std::vector<std::int32_t> corners;
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const int a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
            corners.insert(corners.end(), {a, b, ~d, a, d, ~c});
            for (int v : {a, b, d, a, d, c}) uvs.insert(uvs.end(), {(v % kSide) / double(kSide - 1), (v / kSide) / double(kSide - 1)});
        }
    Document document;
    document.version = 7500;
    Record& objects = document.add("Objects");
    Record& geometry = objects.add("Geometry", {Property::int64(1), Property::string(std::string("Head\0\1Geometry", 14)),
                                                Property::string("Mesh")});
    geometry.add("Vertices", {Property::doubleArray(std::move(vertices))});
    geometry.add("PolygonVertexIndex", {Property::int32Array(std::move(corners))});
    geometry.add("LayerElementNormal", {Property::int32(0)}).add("Normals", {Property::doubleArray(std::move(normals))});
    geometry.add("LayerElementUV", {Property::int32(0)}).add("UV", {Property::doubleArray(std::move(uvs))});
    for (int s = 0; s < kShapes; ++s) {
        std::vector<std::int32_t> indexes(vertexCount);
        std::vector<double> deltas(3 * vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            indexes[i] = std::int32_t(i);
            deltas[3 * i + 2] = 0.001 * (s + 1) * std::cos(double(i) * 0.01);
        }
        Record& shape = objects.add("Geometry", {Property::int64(100 + s), Property::string("Shape"), Property::string("Shape")});
        shape.add("Indexes", {Property::int32Array(std::move(indexes))});
        shape.add("Vertices", {Property::doubleArray(std::move(deltas))});
    }
    return document;
}

std::size_t payloadBytes(const Record& record) {
    std::size_t total = 0;
    for (const Property& p : record.properties)
        if (p.isArray())
            total += p.arraySize() * (p.type() == ondrel::fbx::PropertyType::DoubleArray ||
                                              p.type() == ondrel::fbx::PropertyType::Int64Array
                                          ? 8
                                          : 4);
    for (const Record& child : record.children) total += payloadBytes(child);
    return total;
}

const Document& benchDocument(std::int64_t which) {
    static const Document grid = gridMeshDocument(7500);
    static const Document head = headWithShapesDocument();
    return which == 0 ? grid : head;
}

std::size_t documentPayloadBytes(const Document& document) {
    std::size_t total = 0;
    for (const Record& record : document.records) total += payloadBytes(record);
    return total;
}

// range(0): 0 the grid geometry, 1 the head with shapes; range(1): threads.
void BM_WriteDocument(benchmark::State& state) {
    const Document& document = benchDocument(state.range(0));
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(1)));
    std::size_t fileBytes = 0;
    for (auto _ : state) {
        const std::string bytes = ondrel::fbx::serializeFbxDocument(document);
        fileBytes = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * documentPayloadBytes(document)));
    state.counters["file_MB"] = double(fileBytes) / 1e6;
}

void BM_ReadDocument(benchmark::State& state) {
    const Document& document = benchDocument(state.range(0));
    const std::string bytes = ondrel::fbx::serializeFbxDocument(document);
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(1)));
    for (auto _ : state) {
        Document read = ondrel::fbx::parseFbxDocument(bytes.data(), bytes.size(), "bench.fbx");
        benchmark::DoNotOptimize(read.records.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * documentPayloadBytes(document)));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"head", "threads"});
    for (int which : {0, 1})
        for (int threads : {1, 2, 8}) b->Args({which, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

const std::string& scratch() { return velmora_bench::scratchFolder("velmora_bench_fbx_read"); }

// A wavy 708 x 708 grid (999 698 triangles) with texture coordinates, written once by
// saveMeshToFbx, which adds the normals, into the scratch folder main removes.
const std::string& exportedMeshFile() {
    static const std::string path = [] {
        vorlune::Mesh mesh = velmora_bench::texturedGrid(
            708, [](int x, int y) { return 0.05f * float(std::sin(x * 0.1) * std::cos(y * 0.1)); });
        const std::string file = scratch() + "/grid.fbx";
        if (saveMeshToFbx(&mesh, file.c_str(), "") != 0) return std::string();
        return file;
    }();
    return path;
}

// A flat 573 x 573 grid (654 368 triangles) exported the same way, then given a normal per corner,
// all equal, stored as Blender 3.4 stores arrays (zlib level 1): 47 MB deflating about 128 to 1,
// like the normals of Blender's export of a flat 700 x 700 quad grid (47 MB, 113 to 1).
const std::string& flatGridFile() {
    static const std::string path = [] {
        vorlune::Mesh mesh = velmora_bench::texturedGrid(573, [](int, int) { return 0.0f; });
        const std::string file = scratch() + "/flat.fbx";
        if (saveMeshToFbx(&mesh, file.c_str(), "") != 0) return std::string();
        Document document = ondrel::fbx::readFbxDocument(file);
        Record* geometry = document.find("Objects");
        if (geometry != nullptr) geometry = geometry->find("Geometry");
        Record* layer = geometry != nullptr ? geometry->find("LayerElementNormal") : nullptr;
        Record* mapping = layer != nullptr ? layer->find("MappingInformationType") : nullptr;
        Record* normals = layer != nullptr ? layer->find("Normals") : nullptr;
        if (mapping == nullptr || normals == nullptr) return std::string();
        mapping->properties = {Property::string("ByPolygonVertex")};
        std::vector<double> values;
        values.reserve(9 * mesh.faces.size());
        for (std::size_t corner = 0; corner < 3 * mesh.faces.size(); ++corner)
            values.insert(values.end(), {0.0, 0.0, 1.0});
        auto encoded = std::make_shared<ondrel::fbx::EncodedArray>();
        encoded->count = std::uint32_t(values.size());
        encoded->encoding = 1;
        uLongf length = compressBound(values.size() * sizeof(double));
        encoded->bytes.resize(length);
        if (compress2(encoded->bytes.data(), &length, reinterpret_cast<const Bytef*>(values.data()),
                      values.size() * sizeof(double), 1) != Z_OK)
            return std::string();
        encoded->bytes.resize(length);
        normals->properties = {Property::encodedArray(std::move(encoded))};
        ondrel::fbx::writeFbxDocument(document, file);
        return file;
    }();
    return path;
}

// range(0): 0 the wavy textured grid, 1 the flat grid; range(1): 0 decodes the file
// (readFbxDocument), 1 imports it (Initialize and Import into a scene). peak_rise_MB is how far
// the resident high-water mark rose over the resident memory before the runs.
void BM_ReadExportedMesh(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? exportedMeshFile() : flatGridFile();
    if (path.empty()) {
        state.SkipWithError("saveMeshToFbx failed");
        return;
    }
    malloc_trim(0);
    velmora_bench::resetPeakMemory();
    const double before = velmora_bench::peakMemoryMB();
    for (auto _ : state) {
        if (state.range(1) == 0) {
            const Document read = ondrel::fbx::readFbxDocument(path);
            benchmark::DoNotOptimize(read.records.data());
            continue;
        }
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        if (!importer->Initialize(path.c_str(), -1, nullptr) || !importer->Import(scene))
            state.SkipWithError(importer->GetStatus().GetErrorString());
        manager->Destroy();
    }
    state.counters["peak_rise_MB"] = velmora_bench::peakMemoryMB() - before;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// One compressed array of range(1) MiB of doubles, its stream in layout range(0): 0 the normals of
// a flat grid at zlib level 1 (about 128 to 1), 1 tiny dynamic blocks of 16 matches each with
// codes up to 15 bits (about 100 to 1), 2 one block of matches spelled with 15-bit codes (about
// 69 to 1), 3 stored blocks (zlib level 0), 4 bytes that are no zlib data, 1/100 of the declared
// size. range(2) 1 cuts the stream's last 5 bytes, so that it fails at its very end. Read on one
// thread; a refused array is caught.
std::vector<std::uint8_t> arrayStream(std::int64_t layout, std::size_t size) {
    const auto zlib = [&](const std::vector<double>& values, int level) {
        uLongf length = compressBound(uLong(size));
        std::vector<std::uint8_t> bytes(length);
        compress2(bytes.data(), &length, reinterpret_cast<const Bytef*>(values.data()), uLong(size), level);
        bytes.resize(length);
        return bytes;
    };
    std::mt19937_64 random(7);
    switch (layout) {
        case 0: {
            std::vector<double> normals;
            for (std::size_t i = 0; i < size / 8; i += 3) normals.insert(normals.end(), {0.0, 0.0, 1.0});
            normals.resize(size / 8);
            return zlib(normals, 1);
        }
        case 1:
            return velmora_bench::zeroStreamOfBlocks(size, 16, false);
        case 2:
            return velmora_bench::zeroStreamOfBlocks(size, 0, true);
        case 3: {
            std::vector<double> values(size / 8);
            for (double& v : values) v = double(random() % 1000000) * 1e-3;
            return zlib(values, 0);
        }
        default: {
            std::vector<std::uint8_t> bytes(size / 100);
            for (std::uint8_t& b : bytes) b = std::uint8_t(random());
            bytes[0] = 0x78;  // a valid header, so that the fault lies in the blocks
            bytes[1] = 0x01;
            return bytes;
        }
    }
}

void BM_ReadCompressedArray(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(1)) << 20;
    auto encoded = std::make_shared<ondrel::fbx::EncodedArray>();
    encoded->count = std::uint32_t(size / 8);
    encoded->encoding = 1;
    encoded->bytes = arrayStream(state.range(0), size);
    if (state.range(2) != 0) encoded->bytes.resize(encoded->bytes.size() - 5);
    const double ratio = double(size) / double(encoded->bytes.size());
    Document document;
    document.version = 7400;
    document.add("Normals", {Property::encodedArray(std::move(encoded))});
    const std::string bytes = ondrel::fbx::serializeFbxDocument(document);
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    bool refused = false;
    for (auto _ : state) {
        try {
            const Document read = ondrel::fbx::parseFbxDocument(bytes.data(), bytes.size(), "bench.fbx");
            benchmark::DoNotOptimize(read.records.data());
        } catch (const ondrel::fbx::FormatError&) {
            refused = true;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
    state.counters["ratio"] = ratio;
    state.counters["refused"] = refused ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_WriteDocument)->Apply(threadCounts);
BENCHMARK(BM_ReadDocument)->Apply(threadCounts);
BENCHMARK(BM_ReadExportedMesh)
    ->ArgNames({"flat", "import"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadCompressedArray)
    ->ArgNames({"layout", "MiB", "cut"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4, 16}, {0, 1}})
    ->ArgsProduct({{4}, {1, 4, 16}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, scratch()); }
