/*
 * Tests saveAsFBX and the builders createFBXMesh and addBlendshapesToMesh by writing files to a
 * temporary folder and reading them back as record trees. The tests cover the parameter defaults
 * and copying, the layout of the geometry record, and how the FBX 2014 switch, the single-deformer
 * switch and the texture path shape the file. They also check that compressed shape arrays are
 * byte-identical across TBB thread counts and after an SDK load and resave. Inconsistent meshes
 * must be refused with an exception that leaves no file and fbxUtilsMutex unlocked.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using fbxexport_test::array;
using fbxexport_test::objectName;
using fbxexport_test::objects;
using fbxexport_test::squareMesh;
using velmora_test::TempFolder;

// The writer requires one normal per vertex, so tests that feed saveAsFBX start from this mesh.
// The unused vertex 4 gets NaN normals, which the geometry test relies on.
vorlune::Mesh squareWithNormals() {
    vorlune::Mesh mesh = squareMesh();
    vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
    return mesh;
}

TEST(FbxExportParameters, DefaultsAndCopies) {
    const FBXExportParameters p = FBXExportParameters::defaultParameters();
    EXPECT_EQ(p.sceneName, "Scene");
    EXPECT_EQ(p.meshName, "Mesh");
    EXPECT_EQ(p.nodeName, "Head");
    EXPECT_EQ(p.uvSetName, "UVmap");
    EXPECT_EQ(p.textureName, "Diffuse Texture");
    EXPECT_EQ(p.materialName, "head_material");
    EXPECT_EQ(p.texturePath, "");
    EXPECT_TRUE(p.exportAsFbx2014);
    EXPECT_FALSE(p.singleBlendShapeDeformer);

    FBXExportParameters changed = p;
    // The comma operator chains the assignments; every field is given a value different from its
    // default, so a field the copy drops would show.
    changed.sceneName = "s", changed.meshName = "m", changed.nodeName = "n", changed.uvSetName = "u";
    changed.textureName = "t", changed.materialName = "mat", changed.texturePath = "x.png";
    changed.exportAsFbx2014 = false, changed.singleBlendShapeDeformer = true;
    const FBXExportParameters copy(changed);
    // std::tie compares all nine fields in one tuple equality.
    EXPECT_EQ(std::tie(copy.sceneName, copy.meshName, copy.nodeName, copy.uvSetName, copy.textureName,
                       copy.materialName, copy.texturePath, copy.exportAsFbx2014, copy.singleBlendShapeDeformer),
              std::tie(changed.sceneName, changed.meshName, changed.nodeName, changed.uvSetName, changed.textureName,
                       changed.materialName, changed.texturePath, changed.exportAsFbx2014,
                       changed.singleBlendShapeDeformer));
}

// The geometry record as written: control points unchanged, polygon terminators, normals by
// control point (the unused vertex gets +z), flipped UVs by corner, one material index per polygon.
TEST(FbxSceneWriting, GeometryRecordHoldsTheMeshAsWritten) {
    TempFolder dir;
    const vorlune::Mesh mesh = squareWithNormals();
    ASSERT_TRUE(std::isnan(mesh.verticesNormals[4].x)) << "fixture: vertex 4 is in no triangle";
    // The empty blendshape map gives a file with geometry only.
    saveAsFBX(mesh, {}, FBXExportParameters::defaultParameters(), dir / "a.fbx", nullptr);

    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(dir / "a.fbx");
    const auto meshes = objects(doc, "Geometry", "Mesh");
    ASSERT_EQ(meshes.size(), 1u);
    const ondrel::fbx::Record& g = *meshes[0];
    EXPECT_EQ(objectName(g), "Mesh");
    // Control points are flattened x, y, z as doubles, with the unused vertex 4 kept at (7, 7, 7).
    EXPECT_EQ(array<double>(g, "Vertices"),
              (std::vector<double>{0, 0, 0, 1.5, 0, 0, 1.5, 1, 0, 0, 1, 0, 7, 7, 7}));
    // The last index of each polygon is stored as -(i + 1): face {0, 1, 2} becomes 0, 1, -3 and
    // face {0, 2, 3} becomes 0, 2, -4.
    EXPECT_EQ(array<std::int32_t>(g, "PolygonVertexIndex"), (std::vector<std::int32_t>{0, 1, -3, 0, 2, -4}));

    const ondrel::fbx::Record* normals = g.find("LayerElementNormal");
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->find("MappingInformationType")->properties[0].toText(), "ByVertice");
    const std::vector<double>& n = array<double>(*normals, "Normals");
    ASSERT_EQ(n.size(), 15u);
    for (double v : n) EXPECT_FALSE(std::isnan(v));
    // The NaN normal of vertex 4 must come out as (0, 0, 1), the last three of the fifteen values.
    EXPECT_EQ(std::vector<double>(n.begin() + 12, n.end()), (std::vector<double>{0, 0, 1}));

    const ondrel::fbx::Record* uv = g.find("LayerElementUV");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->find("Name")->properties[0].toText(), "UVmap");
    EXPECT_EQ(uv->find("MappingInformationType")->properties[0].toText(), "ByPolygonVertex");
    // Per corner, V becomes 1 - v: face 0 (0.25, 0.75), (0.5, 0.5), (1, 0) becomes 0.25, 0.25,
    // 0.5, 0.5, 1, 1.
    EXPECT_EQ(array<double>(*uv, "UV"), (std::vector<double>{0.25, 0.25, 0.5, 0.5, 1, 1, 0, 1, 0.5, 0.5, 0, 0}));

    const ondrel::fbx::Record* materials = g.find("LayerElementMaterial");
    ASSERT_NE(materials, nullptr);
    // One material slot, so both polygons point at index 0.
    EXPECT_EQ(array<std::int32_t>(*materials, "Materials"), (std::vector<std::int32_t>{0, 0}));
}

// Version, unit, material/texture presence and the blend-shape layout over the switches.
TEST(FbxSceneWriting, SwitchesDecideVersionMaterialAndDeformers) {
    struct Case {
        bool fbx2014;
        bool single;
        std::string texturePath;
        std::uint32_t version;
        std::vector<std::string> deformers;  // blend-shape deformers in file order
    };
    // The first case expects FBX 2014 (7400), one deformer per blendshape named after it, and no
    // texture. The second expects 7500, a single deformer named blendshapes, and a texture path
    // that brings in a material and a texture.
    const std::vector<Case> cases = {
        {true, false, "", 7400, {"blink", "smile"}},
        {false, true, "skin.png", 7500, {"blendshapes"}},
    };
    TempFolder dir;
    const vorlune::Mesh mesh = squareWithNormals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        FBXExportParameters p = FBXExportParameters::defaultParameters();
        p.exportAsFbx2014 = c.fbx2014;
        p.singleBlendShapeDeformer = c.single;
        p.texturePath = c.texturePath;
        // The file name is taken from the expected version so the two cases do not overwrite each
        // other.
        const std::string path = dir / ("v" + std::to_string(c.version) + ".fbx");
        saveAsFBX(mesh, mesh.blendshapes, p, path, nullptr);

        const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(path);
        EXPECT_EQ(doc.version, c.version);
        const ondrel::fbx::Record* global = doc.find("GlobalSettings");
        ASSERT_NE(global, nullptr);
        const ondrel::fbx::Property* unit = fbxexport_test::propertyValue(*global, "UnitScaleFactor");
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->toNumber(), 100.0) << "metres";

        const ondrel::fbx::Record* all = doc.find("Objects");
        ASSERT_NE(all, nullptr);
        std::vector<std::string> materials, textures;
        for (const ondrel::fbx::Record& o : all->children) {
            if (o.name == "Material") materials.push_back(objectName(o));
            if (o.name == "Texture") textures.push_back(objectName(o));
        }
        if (c.texturePath.empty()) {
            EXPECT_TRUE(materials.empty());
            EXPECT_TRUE(textures.empty());
        } else {
            EXPECT_EQ(materials, std::vector<std::string>{"head_material"});
            EXPECT_EQ(textures, std::vector<std::string>{"Diffuse Texture"});
        }

        std::vector<std::string> deformers, channels;
        for (const auto* d : objects(doc, "Deformer", "BlendShape")) deformers.push_back(objectName(*d));
        for (const auto* d : objects(doc, "Deformer", "BlendShapeChannel")) {
            channels.push_back(objectName(*d));
            // Each channel carries a single full weight of 100.
            EXPECT_EQ(array<double>(*d, "FullWeights"), std::vector<double>{100.0});
        }
        EXPECT_EQ(deformers, c.deformers);
        // Channels come in name order under both layouts.
        EXPECT_EQ(channels, (std::vector<std::string>{"blink", "smile"}));

        // Shapes are written as sparse deltas from the mesh.
        const auto shapes = objects(doc, "Geometry", "Shape");
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(objectName(*shapes[0]), "blink");
        // blink moves only vertex 0, by +0.25 in x, so its shape lists index 0 with delta (0.25,
        // 0, 0). Vertices that do not move are left out.
        EXPECT_EQ(array<std::int32_t>(*shapes[0], "Indexes"), std::vector<std::int32_t>{0});
        EXPECT_EQ(array<double>(*shapes[0], "Vertices"), (std::vector<double>{0.25, 0, 0}));
        // smile moves only vertex 2, by +0.5 in z.
        EXPECT_EQ(array<std::int32_t>(*shapes[1], "Indexes"), std::vector<std::int32_t>{2});
        EXPECT_EQ(array<double>(*shapes[1], "Vertices"), (std::vector<double>{0, 0, 0.5}));
    }
}

// A 70 x 70 grid (more points than the shape encoder takes in one piece) whose targets move every point ("dense"), a few ("sparse"), none ("still"), and
// one point to NaN ("lost"): large enough for every shape array to be compressed.
vorlune::Mesh gridWithTargets() {
    vorlune::Mesh mesh("");
    constexpr int side = 70;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mesh.vertices.emplace_back(x * 0.1f, y * 0.1f, 0.05f * std::sin(float(x + y)));
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // a, b, c and d are the four corners of one grid cell, split into two triangles that
            // share the diagonal a to d.
            const std::size_t a = std::size_t(y * side + x), b = a + 1, c = a + side, d = c + 1;
            mesh.faces.push_back({a, b, d});
            mesh.faces.push_back({a, d, c});
            mesh.parametrization.uvMapping.push_back({{0, 0}, {1, 0}, {1, 1}});
            mesh.parametrization.uvMapping.push_back({{0, 0}, {1, 1}, {0, 1}});
        }
    // Normals are computed because the writer refuses a mesh without one normal per vertex.
    vorlune::computeVerticesNormals(mesh.vertices, mesh.faces, mesh.verticesNormals);
    std::vector<cv::Point3f> dense = mesh.vertices, sparse = mesh.vertices, lost = mesh.vertices;
    for (std::size_t i = 0; i < dense.size(); ++i) dense[i].z += 0.01f * std::cos(float(i) * 0.3f);
    // Every 97th point, indices 0 to 4850, which is 51 points.
    for (std::size_t i = 0; i < sparse.size(); i += 97) sparse[i].x -= 0.125f;
    // Vertex 7 gets a NaN y, so its delta is NaN.
    lost[7].y = std::nanf("");
    // still equals the mesh, so its shape must list no points.
    mesh.blendshapes = {{"dense", dense}, {"sparse", sparse}, {"still", mesh.vertices}, {"lost", lost}};
    return mesh;
}

// Targets reach the writer already compressed, encoded in parallel: the file must hold the bytes
// the writer makes of the same deltas given plainly, whatever the thread count, and a shape that
// holds its positions (a loaded scene saved again) must write the same arrays.
TEST(FbxSceneWriting, CompressedTargetsAreTheBytesOfTheirPlainDeltas) {
    TempFolder dir;
    const vorlune::Mesh mesh = gridWithTargets();
    FBXExportParameters p = FBXExportParameters::defaultParameters();
    p.exportAsFbx2014 = false;
    p.singleBlendShapeDeformer = true;
    auto exported = [&](int threads) {
        // global_control caps TBB parallelism while it lives, so exported(1) encodes on one thread
        // and exported(8) may use up to eight.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        const std::string path = dir / ("t" + std::to_string(threads) + ".fbx");
        saveAsFBX(mesh, mesh.blendshapes, p, path, nullptr);
        return velmora_test::readFile(path);
    };
    const std::string bytes = exported(1);
    EXPECT_TRUE(bytes == exported(8)) << "the thread count changed the file";
    const ondrel::fbx::Document doc = ondrel::fbx::parseFbxDocument(bytes.data(), bytes.size(), "t1.fbx");
    // The parsed document holds the deltas as plain values; serialising it again must give the
    // same bytes, so the writer's parallel encoding matches what the serialiser makes itself.
    EXPECT_TRUE(ondrel::fbx::serializeFbxDocument(doc) == bytes) << "plain arrays would be stored otherwise";

    const auto shapes = objects(doc, "Geometry", "Shape");
    ASSERT_EQ(shapes.size(), 4u);
    // Expected moved-point counts: every one of the 4900 points for dense, 51 for sparse, vertex 7
    // for lost, none for still.
    const std::map<std::string, std::size_t> moved = {{"dense", 4900}, {"lost", 1}, {"sparse", 51}, {"still", 0}};
    for (const auto* shape : shapes) {
        const std::string name = objectName(*shape);
        SCOPED_TRACE(name);
        const auto& indexes = array<std::int32_t>(*shape, "Indexes");
        const auto& deltas = array<double>(*shape, "Vertices");
        ASSERT_EQ(indexes.size(), moved.at(name));
        ASSERT_EQ(deltas.size(), 3 * indexes.size());
        // Shapes carry zero normal deltas, one per delta value.
        EXPECT_EQ(array<double>(*shape, "Normals"), std::vector<double>(deltas.size(), 0.0));
        const std::vector<cv::Point3f>& target = mesh.blendshapes.at(name);
        for (std::size_t j = 0; j < indexes.size(); ++j) {
            const cv::Point3f& from = mesh.vertices[std::size_t(indexes[j])];
            const cv::Point3f& to = target[std::size_t(indexes[j])];
            // Expected deltas are taken in double from the float positions, the same inputs the
            // file's doubles come from.
            const double expected[3] = {double(to.x) - double(from.x), double(to.y) - double(from.y),
                                        double(to.z) - double(from.z)};
            for (int k = 0; k < 3; ++k) {
                const double got = deltas[3 * j + std::size_t(k)];
                // NaN never equals itself, so the lost point's y delta passes only through the
                // isnan check.
                EXPECT_TRUE(got == expected[k] || (std::isnan(got) && std::isnan(expected[k]))) << j << " " << k;
            }
        }
    }

    // The custom deleter calls Destroy on the manager even when an ASSERT ends the test early.
    std::unique_ptr<FbxManager, void (*)(FbxManager*)> manager(FbxManager::Create(),
                                                               [](FbxManager* m) { m->Destroy(); });
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    ASSERT_TRUE(LoadScene(manager.get(), scene, (dir / "t1.fbx").c_str()));
    ASSERT_TRUE(SaveScene(manager.get(), scene, (dir / "again.fbx").c_str(), 0, false, false));
    const auto again = ondrel::fbx::readFbxDocument(dir / "again.fbx");
    const auto resaved = objects(again, "Geometry", "Shape");
    ASSERT_EQ(resaved.size(), shapes.size());
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(objectName(*shapes[s]));
        // After an SDK load and save, the index arrays must stay the same.
        EXPECT_EQ(array<std::int32_t>(*resaved[s], "Indexes"), array<std::int32_t>(*shapes[s], "Indexes"));
        for (const char* child : {"Vertices", "Normals"}) {
            // Bit by bit, so that the NaN delta counts as kept.
            const auto& was = array<double>(*shapes[s], child);
            const auto& is = array<double>(*resaved[s], child);
            ASSERT_EQ(is.size(), was.size()) << child;
            // The empty check keeps memcmp away from the data pointer of the still shape's empty
            // arrays.
            EXPECT_TRUE(is.empty() || std::memcmp(is.data(), was.data(), is.size() * sizeof(double)) == 0) << child;
        }
    }
}

// Input the writer must refuse with an exception, leaving no file behind and the lock free.
TEST(FbxSceneWriting, RefusesMeshesThatDoNotFit) {
    struct Case {
        const char* what;
        // A function pointer is enough because the spoiling lambdas capture nothing.
        void (*spoil)(vorlune::Mesh&);
    };
    const std::vector<Case> cases = {
        {"no vertices", [](vorlune::Mesh& m) { m = vorlune::Mesh(""); }},
        {"no texture coordinates", [](vorlune::Mesh& m) { m.parametrization.uvMapping.clear(); }},
        {"a face missing its coordinates", [](vorlune::Mesh& m) { m.parametrization.uvMapping.pop_back(); }},
        {"a corner missing its coordinate", [](vorlune::Mesh& m) { m.parametrization.uvMapping[1].pop_back(); }},
        {"normals not one per vertex", [](vorlune::Mesh& m) { m.verticesNormals.pop_back(); }},
        {"a face index past the vertices", [](vorlune::Mesh& m) { m.faces[1][2] = 5; }},
        {"a blendshape of another size", [](vorlune::Mesh& m) { m.blendshapes["blink"].pop_back(); }},
        {"blendshapes loaded before vertices were removed",
         [](vorlune::Mesh& m) {
             m.vertices.pop_back();
             m.verticesNormals.pop_back();
         }},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh valid mesh, so exactly one defect is tested at a time.
        vorlune::Mesh mesh = squareWithNormals();
        c.spoil(mesh);
        EXPECT_THROW(saveAsFBX(mesh, mesh.blendshapes, FBXExportParameters::defaultParameters(), dir / "bad.fbx",
                               nullptr),
                     vorlune::CheckFailedException);
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.fbx"));
        // The lock is tried on a new thread, so the result does not depend on the test thread
        // already owning it. Unlocking right away keeps the later cases from blocking.
        EXPECT_TRUE(std::async(std::launch::async, [] {
                        const bool free = vorlune::fbxUtilsMutex.try_lock();
                        if (free) vorlune::fbxUtilsMutex.unlock();
                        return free;
                    }).get());
    }
}

// A mesh without texture coordinates is refused with a message that says FBX saving needs them.
TEST(FbxSceneWriting, RefusalOfAMeshWithoutTextureCoordinatesSaysSo) {
    TempFolder dir;
    vorlune::Mesh mesh = squareWithNormals();
    mesh.parametrization.uvMapping.clear();
    try {
        saveAsFBX(mesh, mesh.blendshapes, FBXExportParameters::defaultParameters(), dir / "bad.fbx", nullptr);
        // Reached only if no exception was thrown; an exception of another type propagates and
        // fails the test as well.
        ADD_FAILURE() << "not refused";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_NE(std::string(e.what()).find("FBX saving needs texture coordinates"), std::string::npos) << e.what();
    }
}

TEST(FbxSceneWriting, UnwritablePathRaisesInsteadOfEndingTheProcess) {
    TempFolder dir;
    const vorlune::Mesh mesh = squareWithNormals();
    // Captures stdout to check that the SDK's failure text is still printed while the error is
    // raised as std::runtime_error.
    testing::internal::CaptureStdout();
    EXPECT_THROW(saveAsFBX(mesh, {}, FBXExportParameters::defaultParameters(), dir / "missing/a.fbx", nullptr),
                 std::runtime_error);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Call to FbxExporter::Initialize() failed.\nError returned: "), std::string::npos);
}

TEST(FbxSceneWriting, ListFormRefusesRepeatedNamesAndUnequalLists) {
    TempFolder dir;
    const vorlune::Mesh mesh = squareWithNormals();
    const std::vector<cv::Point3f> target = mesh.vertices;
    const FBXExportParameters p = FBXExportParameters::defaultParameters();
    // Repeated names are refused, and so are two names with only one target.
    EXPECT_THROW(saveAsFBX(mesh, {"a", "a"}, {target, target}, p, dir / "a.fbx", nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(saveAsFBX(mesh, {"a", "b"}, {target}, p, dir / "a.fbx", nullptr), vorlune::CheckFailedException);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.fbx"));

    // Names given as b, a are written as channels a, b, so the list form sorts by name.
    saveAsFBX(mesh, {"b", "a"}, {target, target}, p, dir / "a.fbx", nullptr);
    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(dir / "a.fbx");
    std::vector<std::string> channels;
    for (const auto* d : objects(doc, "Deformer", "BlendShapeChannel")) channels.push_back(objectName(*d));
    EXPECT_EQ(channels, (std::vector<std::string>{"a", "b"})) << "key order";
}

// The builders' own list form keeps list order and adds the empty single deformer.
TEST(FbxSceneWriting, BlendshapeListsKeepTheirOrder) {
    std::unique_ptr<FbxManager, void (*)(FbxManager*)> manager(FbxManager::Create(),
                                                               [](FbxManager* m) { m->Destroy(); });
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    const vorlune::Mesh mesh = squareWithNormals();
    // createFBXMesh returns the node; its attribute is the FbxMesh the deformers are added to.
    FbxMesh* fbxMesh = static_cast<FbxMesh*>(createFBXMesh(mesh, "Mesh", "Head", "UVmap", scene)->GetNodeAttribute());
    // With the single-deformer switch on, even empty lists add one deformer named blendshapes.
    addBlendshapesToMesh(scene, std::vector<std::string>{}, {}, true, fbxMesh);
    ASSERT_EQ(fbxMesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
    EXPECT_STREQ(fbxMesh->GetDeformer(0, FbxDeformer::eBlendShape)->GetName(), "blendshapes");

    // Per-shape deformers are appended after it in list order, z then a, unsorted.
    addBlendshapesToMesh(scene, {"z", "a"}, {mesh.vertices, mesh.vertices}, false, fbxMesh);
    ASSERT_EQ(fbxMesh->GetDeformerCount(FbxDeformer::eBlendShape), 3);
    EXPECT_STREQ(fbxMesh->GetDeformer(1, FbxDeformer::eBlendShape)->GetName(), "z");
    EXPECT_STREQ(fbxMesh->GetDeformer(2, FbxDeformer::eBlendShape)->GetName(), "a");
    // One name with no target is refused.
    EXPECT_THROW(addBlendshapesToMesh(scene, {"x"}, {}, false, fbxMesh), vorlune::CheckFailedException);
}

}  // namespace
