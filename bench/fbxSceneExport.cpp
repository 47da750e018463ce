/*
 * Times building and writing an FBX scene for a 317 x 317 wavy grid with 50 blend shapes through
 * the scene layer and, when Assimp is available, Assimp's FBX export of the same triangles without
 * shapes. One lazily built Grid supplies the positions, triangles and per-point texture
 * coordinates to both benchmarks, so they export the same geometry. Each scene-layer iteration
 * creates its own manager, fills and exports the scene, then destroys the manager, so the timing
 * covers both building and writing.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "benchSupport.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"

// Export of a textured 100k-vertex, 200k-triangle grid with 50 dense blend shapes through the
// scene layer, beside Assimp's own FBX export of the same mesh without blend shapes.

namespace {

constexpr int kSide = 317;  // 100 489 vertices, 199 712 triangles
constexpr int kShapes = 50;

struct Grid {
    std::vector<FbxVector4> points;
    std::vector<std::array<int, 3>> triangles;
    Grid() {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) points.emplace_back(x * 0.01, y * 0.01, 0.02 * std::sin(x * 0.2 + y * 0.1));
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                // Each cell splits into two triangles along its a-d diagonal. For x = 0, y = 0: a
                // = 0, b = 1, c = 317, d = 318, giving {0, 1, 318} and {0, 318, 317}.
                const int a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                triangles.push_back({a, b, d});
                triangles.push_back({a, d, c});
            }
    }
    // Texture coordinates come from the point's column and row, scaled to [0, 1]. For v = 318:
    // column 318 % 317 = 1 and row 318 / 317 = 1, so both coordinates are 1/316.
    FbxVector2 uv(int v) const { return FbxVector2((v % kSide) / double(kSide - 1), (v / kSide) / double(kSide - 1)); }
};

const Grid& grid() {
    static const Grid g;
    return g;
}

using velmora_bench::reportFileSizeAndRemove;
using velmora_bench::scratchPath;

void exportThroughSceneLayer(const std::string& path) {
    const Grid& g = grid();
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxSystemUnit::m.ConvertScene(scene);
    FbxMesh* mesh = FbxMesh::Create(scene, "Mesh");
    mesh->InitControlPoints(int(g.points.size()));
    // Relies on InitControlPoints having sized the control-point array to exactly g.points.size().
    std::copy(g.points.begin(), g.points.end(), mesh->GetControlPoints());
    FbxLayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(FbxLayerElement::eByControlPoint);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
    for (std::size_t i = 0; i < g.points.size(); ++i) normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 1));
    FbxLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(FbxLayerElement::eByPolygon);
    materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    for (const auto& t : g.triangles) {
        // Every triangle gets material index 0, the single Phong material added to the node below.
        mesh->BeginPolygon(0, 0, 0, true);
        for (int v : t) mesh->AddPolygon(v, -1);
        mesh->EndPolygon();
    }
    FbxLayerElementUV* uv = mesh->CreateElementUV("UVmap", FbxLayerElement::eTextureDiffuse);
    uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxLayerElement::eDirect);
    // With by-polygon-vertex mapping and direct reference, the entries must follow the order in
    // which the polygons were added, one per corner: 199 712 x 3 = 599 136 entries. The second
    // coordinate is flipped as 1 - v.
    for (const auto& t : g.triangles)
        for (int v : t) uv->GetDirectArray().Add(FbxVector2(g.uv(v)[0], 1.0 - g.uv(v)[1]));
    FbxNode* node = FbxNode::Create(scene, "Head");
    node->SetNodeAttribute(mesh);
    FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, "head_material");
    node->AddMaterial(material);
    FbxFileTexture* texture = FbxFileTexture::Create(scene, "Diffuse Texture");
    texture->SetFileName("head.png");
    material->Diffuse.ConnectSrcObject(texture);
    FbxBlendShape* blend = FbxBlendShape::Create(scene, "blendshapes");
    mesh->AddDeformer(blend);
    for (int s = 0; s < kShapes; ++s) {
        const std::string name = "shape" + std::to_string(s);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, name.c_str());
        blend->AddBlendShapeChannel(channel);
        FbxShape* shape = FbxShape::Create(scene, name.c_str());
        shape->InitControlPoints(int(g.points.size()));
        for (std::size_t i = 0; i < g.points.size(); ++i) {
            FbxVector4 p = g.points[i];
            // Each shape lifts z by 0.001 * (s + 1) * cos(0.01 i). For s = 0 and i = 0 the point
            // rises by 0.001.
            p[2] += 0.001 * (s + 1) * std::cos(double(i) * 0.01);
            shape->SetControlPointAt(p, int(i));
        }
        channel->AddTargetShape(shape, 100);
    }
    scene->GetRootNode()->AddChild(node);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // An initialize or export failure aborts the whole benchmark process rather than reporting a
    // skipped run.
    if (!exporter->Initialize(path.c_str(), 0, nullptr) || !exporter->Export(scene)) std::abort();
    manager->Destroy();
}

void BM_SceneLayerExportWith50Shapes(benchmark::State& state) {
    const std::string path = scratchPath("scene.fbx");
    // Builds the static grid before the timed loop so its construction is not counted.
    grid();
    for (auto _ : state) exportThroughSceneLayer(path);
    reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_SceneLayerExportWith50Shapes)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_ASSIMP
void BM_AssimpExportWithoutShapes(benchmark::State& state) {
    const Grid& g = grid();
    const std::string path = scratchPath("assimp.fbx");
    for (auto _ : state) {
        const std::string error = velmora_bench::exportTrianglesWithAssimp(
            unsigned(g.triangles.size()),
            [&](unsigned f, unsigned c, aiVector3D& position, aiVector3D& normal, aiVector3D& uv) {
                const int v = g.triangles[f][c];
                const FbxVector4& p = g.points[std::size_t(v)];
                position = aiVector3D(float(p[0]), float(p[1]), float(p[2]));
                normal = aiVector3D(0, 0, 1);
                // Uses the same per-point coordinates and the same 1 - v flip as the scene layer.
                uv = aiVector3D(float(g.uv(v)[0]), float(1.0 - g.uv(v)[1]), 0);
            },
            path);
        if (!error.empty()) std::abort();
    }
    reportFileSizeAndRemove(state, path);
}
BENCHMARK(BM_AssimpExportWithoutShapes)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
