#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

// Encoding and decoding a document that holds one geometry of a 1M-triangle grid mesh with
// per-corner normals and indexed UVs, the arrays a scene writer produces for such a mesh.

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

void BM_WriteMillionTriangleGeometry(benchmark::State& state) {
    const Document document = gridMeshDocument(std::uint32_t(state.range(0)));
    std::size_t fileBytes = 0;
    for (auto _ : state) {
        const std::string bytes = ondrel::fbx::serializeFbxDocument(document);
        fileBytes = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes(document.records[0])));
    state.counters["file_MB"] = double(fileBytes) / 1e6;
}

void BM_ReadMillionTriangleGeometry(benchmark::State& state) {
    const Document document = gridMeshDocument(std::uint32_t(state.range(0)));
    const std::string bytes = ondrel::fbx::serializeFbxDocument(document);
    for (auto _ : state) {
        Document read = ondrel::fbx::parseFbxDocument(bytes.data(), bytes.size(), "bench.fbx");
        benchmark::DoNotOptimize(read.records.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes(document.records[0])));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_WriteMillionTriangleGeometry)->Arg(7400)->Arg(7500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMillionTriangleGeometry)->Arg(7400)->Arg(7500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
