/*
 * Tests the template export and the FBX layers it rests on, using the Blender rigs. The round-trip
 * tests load a rig document into the scene layer and write it back, and the export tests call
 * saveFbxModelWithTemplate on the centimetre rig and read the result through LoadedRig or as a raw
 * Document. Refused inputs are built by editing a rig Document and rewriting it, or by writing
 * broken skeleton or model files. Each refused input must throw std::runtime_error and leave the
 * output folder, the input folder and the template bytes unchanged. PrintTo lets googletest show
 * Record trees when a comparison fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "fbx_utils/test/fbxTemplateFixtures.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxSceneDocument.hpp"
#include "ondrel/fbx_utils/fbxTemplate.hpp"

namespace ondrel::fbx {
// Records print as their tree, so a failed comparison shows which value differs.
void PrintTo(const Record& record, std::ostream* out) {
    *out << record.name << "(";
    // Arrays show only their type letter and element count, so large geometry arrays stay short in
    // failure messages.
    for (const Property& p : record.properties) {
        if (p.isArray())
            *out << char(p.type()) << "[" << p.arraySize() << "] ";
        else if (p.type() == PropertyType::String || p.type() == PropertyType::Raw)
            *out << '"' << p.toText() << "\" ";
        else
            *out << p.toNumber() << " ";
    }
    *out << ")";
    // A record with no children prints without braces.
    if (record.children.empty()) return;
    *out << "{";
    for (const Record& child : record.children) PrintTo(child, out), *out << " ";
    *out << "}";
}
}  // namespace ondrel::fbx

namespace {

using fbxexport_test::folderEntries;
using fbxtemplate_test::BlenderTemplates;
using fbxtemplate_test::LoadedRig;
using fbxtemplate_test::TemplateModel;
using ondrel::fbx::Document;
using ondrel::fbx::Property;
using ondrel::fbx::Record;
using velmora_test::readFile;
using velmora_test::TempFolder;

// Searches only the direct children of Objects, matching the record name (such as "Deformer") and
// the object name. It throws rather than returning null, so a lookup that fails stops the case
// with a message.
Record& objectNamed(Document& document, const std::string& kind, const std::string& name) {
    for (Record& r : document.find("Objects")->children)
        if (r.name == kind && fbxexport_test::objectName(r) == name) return r;
    throw std::runtime_error("no " + kind + " " + name);
}

std::int64_t idOf(Document& document, const std::string& kind, const std::string& name) {
    // Property 0 of an object record is its id, which Connections entries refer to.
    return objectNamed(document, kind, name).properties[0].toInteger();
}

// Loading a Blender rig into our scene and writing it again keeps every object with its
// properties and records in their order, the connections in their order, and the property
// templates.
TEST(FbxTemplateRoundTrip, BlenderRigsComeBackWithTheirObjectsPropertiesAndConnections) {
    ASSERT_BLENDER_TEMPLATES();
    for (const std::string& path : {BlenderTemplates::get().centimetres, BlenderTemplates::get().metres}) {
        SCOPED_TRACE(path);
        const Document source = ondrel::fbx::readFbxDocument(path);
        std::unique_ptr<FbxManager, fbxconversion_test::ManagerDeleter> manager(FbxManager::Create());
        FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
        ondrel::fbxsdk::loadDocumentIntoScene(source, *scene);
        // The scene is written back at version 7400 and compared with the source read at the
        // start.
        const Document written = ondrel::fbxsdk::documentFromScene(*scene, 7400, false);

        const auto& before = source.find("Objects")->children;
        const auto& after = written.find("Objects")->children;
        // Objects must match one for one in order, so an added, dropped or reordered object fails
        // here or in the comparison of names below.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(fbxexport_test::objectName(before[i]));
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_EQ(after[i].properties, before[i].properties);
            EXPECT_EQ(after[i].children, before[i].children);
        }
        EXPECT_EQ(written.find("Connections")->children, source.find("Connections")->children);
        // Definitions may be reordered on writing. Each source type that has a PropertyTemplate
        // only needs some written type with the same properties and an equal template.
        for (const Record& type : source.find("Definitions")->children)
            if (const Record* propertyTemplate = type.find("PropertyTemplate")) {
                bool kept = false;
                for (const Record& out : written.find("Definitions")->children)
                    kept = kept || (out.properties == type.properties && out.find("PropertyTemplate") &&
                                    *out.find("PropertyTemplate") == *propertyTemplate);
                EXPECT_TRUE(kept) << type.properties[0].toText();
            }
    }
}

// The scene layer shows the rig as the SDK would: the mesh child, its one skin with the clusters
// in connection order, each linked to its bone, and the bone attributes.
TEST(FbxTemplateRoundTrip, SceneLayerModelsTheRig) {
    ASSERT_BLENDER_TEMPLATES();
    const LoadedRig rig(BlenderTemplates::get().centimetres);
    ASSERT_NE(rig.mesh, nullptr);
    EXPECT_STREQ(rig.node->GetName(), "Body");
    EXPECT_EQ(rig.mesh->GetAttributeType(), FbxNodeAttribute::eMesh);
    ASSERT_NE(rig.skin, nullptr);
    // The three clusters must come in connection order Root, Spine, Head, each linked to a node
    // with a skeleton attribute.
    ASSERT_EQ(rig.skin->GetClusterCount(), 3);
    const char* bones[] = {"Root", "Spine", "Head"};
    for (int c = 0; c < 3; ++c) {
        FbxNode* bone = rig.skin->GetCluster(c)->GetLink();
        ASSERT_NE(bone, nullptr);
        EXPECT_STREQ(bone->GetName(), bones[c]);
        ASSERT_NE(bone->GetNodeAttribute(), nullptr);
        EXPECT_EQ(bone->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eSkeleton);
    }
    EXPECT_EQ(rig.mesh->GetElementUVCount(), 1);
    EXPECT_STREQ(rig.mesh->GetElementUV(0)->GetName(), "BodyUV");
}

// Reset drops the geometry with its edges and layers but keeps the mesh's identity and deformers;
// adding an attached deformer again changes nothing.
TEST(FbxTemplateRoundTrip, ResetKeepsIdPropertiesAndDeformers) {
    ASSERT_BLENDER_TEMPLATES();
    const LoadedRig rig(BlenderTemplates::get().centimetres);
    const FbxUInt64 id = rig.mesh->GetUniqueID();
    // Reset clears the mesh's geometry but, as the test requires, leaves its unique id and its
    // attached skin.
    rig.mesh->Reset();
    // The skin is already attached, so adding it again must return index 0 and leave the count at
    // one.
    EXPECT_EQ(rig.mesh->AddDeformer(rig.skin), 0);
    EXPECT_EQ(rig.mesh->GetDeformerCount(), 1);
    const Document written = ondrel::fbxsdk::documentFromScene(*rig.scene, 7400, false);
    const Record* geometry = fbxexport_test::objects(written, "Geometry", "Mesh").at(0);
    // The written Geometry record must keep the id it had before Reset.
    EXPECT_EQ(geometry->properties[0].toInteger(), std::int64_t(id));
    for (const char* gone : {"Edges", "Layer", "LayerElementNormal", "LayerElementUV", "LayerElementMaterial"})
        EXPECT_EQ(geometry->find(gone), nullptr) << gone;
    // The Properties70 block must remain after Reset, even though the layer and edge records are
    // gone.
    EXPECT_NE(geometry->find("Properties70"), nullptr);
}

class FbxTemplateExport : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no export test runs without the templates.
    void SetUp() override { ASSERT_BLENDER_TEMPLATES(); }

    // Runs the export on the centimetre rig into out.fbx and checks the template stayed as it was.
    LoadedRig exportWith(const std::string& skeletonPath) {
        const std::string& rig = BlenderTemplates::get().centimetres;
        // The template bytes are captured before the export and compared afterwards, so any write
        // to the template fails the test.
        const std::string before = readFile(rig);
        saveFbxModelWithTemplate(model.modelPath, skeletonPath, rig, out);
        EXPECT_EQ(readFile(rig), before) << "the template is only read";
        return LoadedRig(out);
    }

    TemplateModel model;
    TempFolder folder;
    // This is declared after folder because its initialiser uses folder.
    std::string out = folder / "out.fbx";
};

TEST_F(FbxTemplateExport, WritesTheModelIntoTheTemplatesMesh) {
    const LoadedRig rig = exportWith(model.skeletonPath);
    // The output is always written at version 7400, and the output folder holds only out.fbx, so
    // no temporary file remains.
    EXPECT_EQ(ondrel::fbx::readFbxDocument(out).version, 7400u);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"out.fbx"});
    ASSERT_NE(rig.mesh, nullptr);
    EXPECT_STREQ(rig.node->GetName(), "Body");
    EXPECT_STREQ(rig.mesh->GetName(), "Body") << "the mesh takes its node's name";

    ASSERT_EQ(rig.mesh->GetControlPointsCount(), int(model.vertices.size()));
    for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        const FbxVector4 p = rig.mesh->GetControlPointAt(int(i));
        // The comparison is exact: a metre value times 100 as a double must equal the written
        // control point.
        EXPECT_EQ(p[0], double(model.vertices[i].x) * 100.0);
        EXPECT_EQ(p[2], double(model.vertices[i].z) * 100.0);
    }
    ASSERT_EQ(rig.mesh->GetPolygonCount(), int(model.faces.size()));
    // Faces keep the model's corner order and vertex indices.
    for (int f = 0; f < rig.mesh->GetPolygonCount(); ++f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.mesh->GetPolygonVertex(f, c), int(model.faces[f][c]));
    ASSERT_EQ(rig.mesh->GetElementNormalCount(), 1);
    EXPECT_EQ(rig.mesh->GetElementNormal(0)->GetMappingMode(), FbxLayerElement::eByControlPoint);
    // Normals are written per control point, one for each of the 42 vertices.
    EXPECT_EQ(rig.mesh->GetElementNormal(0)->GetDirectArray().GetCount(), int(model.vertices.size()));

    ASSERT_EQ(rig.mesh->GetElementUVCount(), 1);
    const FbxLayerElementUV* uvs = rig.mesh->GetElementUV(0);
    EXPECT_STREQ(uvs->GetName(), "BodyUV") << "the UV set keeps the template's name";
    EXPECT_EQ(uvs->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
    // UVs are written per polygon corner, three per face, so 60 faces give 180 entries, with v
    // flipped.
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), int(3 * model.faces.size()));
    for (std::size_t f = 0; f < model.faces.size(); ++f)
        for (std::size_t c = 0; c < 3; ++c) {
            const FbxVector2 uv = uvs->GetDirectArray().GetAt(int(3 * f + c));
            EXPECT_NEAR(uv[0], model.uvMapping[f][c].x, 1e-6);
            EXPECT_NEAR(uv[1], 1.0 - model.uvMapping[f][c].y, 1e-6);
        }
    ASSERT_EQ(rig.mesh->GetElementMaterialCount(), 1);
    EXPECT_EQ(rig.mesh->GetElementMaterial(0)->GetMappingMode(), FbxLayerElement::eAllSame);
    // All faces use material 0 through a single index.
    EXPECT_EQ(rig.mesh->GetElementMaterial(0)->GetIndexArray().values(), std::vector<int>{0});

    // Cluster c holds the vertices weighted on bone c, in vertex order, with the file's weights.
    ASSERT_NE(rig.skin, nullptr);
    for (int c = 0; c < 3; ++c) {
        std::vector<std::pair<int, double>> expected;
        // Expected entries are built in vertex order, as the clusters must list them.
        for (std::size_t v = 0; v < model.weights.size(); ++v)
            for (int slot = 0; slot < 4; ++slot)
                if (model.weights[v][slot] > 0 && model.bones[v][slot] == c)
                    expected.emplace_back(int(v), double(model.weights[v][slot]));
        EXPECT_EQ(rig.cluster(c), expected) << "cluster " << c;
    }

    // Bind matrices, bone links and the bind pose are the template's.
    Document source = ondrel::fbx::readFbxDocument(BlenderTemplates::get().centimetres);
    Document written = ondrel::fbx::readFbxDocument(out);
    for (const char* bone : {"Root", "Spine", "Head"}) {
        const Record& before = objectNamed(source, "Deformer", bone);
        const Record& after = objectNamed(written, "Deformer", bone);
        for (const char* matrix : {"Transform", "TransformLink", "TransformAssociateModel"})
            EXPECT_EQ(*after.find(matrix), *before.find(matrix)) << bone << " " << matrix;
    }
    EXPECT_EQ(objectNamed(written, "Pose", "BodyMesh"), objectNamed(source, "Pose", "BodyMesh"));
    // Connections are unchanged because the export keeps every template object and only replaces
    // their data.
    EXPECT_EQ(written.find("Connections")->children, source.find("Connections")->children);
}

// Per vertex-slot case: what the clusters receive for vertex 0 when its slots are these.
struct SlotCase {
    const char* name;
    cv::Vec4f weights;
    cv::Vec4i bones;
    // Pairs are listed in cluster order because the test collects them by walking clusters 0 to 2.
    std::vector<std::pair<int, double>> entries;  // (cluster, weight)
};

// Slots with a positive weight contribute to the cluster named by their bone. Weights on a
// repeated bone add up: 0.25 + 0.5 on bone 1 gives 0.75. NaN, zero and negative weights are
// skipped, so their bone numbers (99, -5, 7) are never used as clusters. Weights are not
// normalised, so 0.2 and 0.2 stay at 0.2 each.
TEST_F(FbxTemplateExport, ReskinningTakesPositiveSlotsAndSumsRepeatedBones) {
    const SlotCase cases[] = {
        {"two bones", {0.7f, 0.3f, 0, 0}, {2, 0, 0, 0}, {{0, double(0.3f)}, {2, double(0.7f)}}},
        {"repeated bone", {0.25f, 0.5f, 0.25f, 0}, {1, 1, 2, 7}, {{1, 0.75}, {2, 0.25}}},
        {"unused slots name no cluster", {1, 0, -1, std::nanf("")}, {2, 99, -5, 99}, {{2, 1.0}}},
        {"weights as given, not normalised", {0.2f, 0.2f, 0, 0}, {0, 2, -1, -1}, {{0, double(0.2f)}, {2, double(0.2f)}}},
    };
    for (const SlotCase& slotCase : cases) {
        SCOPED_TRACE(slotCase.name);
        // Only vertex 0 changes; the other vertices keep the lattice weights, so the skeleton data
        // still matches the model's vertex count.
        std::vector<cv::Vec4f> weights = model.weights;
        std::vector<cv::Vec4i> bones = model.bones;
        weights[0] = slotCase.weights;
        bones[0] = slotCase.bones;
        // Every case overwrites the same case.bin, and exportWith rewrites out.fbx each time.
        const std::string skeleton = folder / "case.bin";
        TemplateModel::saveSkeleton(skeleton, weights, bones);
        const LoadedRig rig = exportWith(skeleton);
        std::vector<std::pair<int, double>> entries;
        for (int c = 0; c < 3; ++c)
            for (const auto& [vertex, weight] : rig.cluster(c))
                if (vertex == 0) entries.emplace_back(c, weight);
        EXPECT_EQ(entries, slotCase.entries);
    }
}

TEST_F(FbxTemplateExport, UnusedClusterIsWrittenWithoutIndexesAndWeights) {
    // Every vertex is weighted fully on Root, so the Spine and Head clusters receive no vertices.
    std::vector<cv::Vec4f> weights(model.vertices.size(), cv::Vec4f(1, 0, 0, 0));
    std::vector<cv::Vec4i> bones(model.vertices.size(), cv::Vec4i(0, -1, -1, -1));
    const std::string skeleton = folder / "root_only.bin";
    TemplateModel::saveSkeleton(skeleton, weights, bones);
    const LoadedRig rig = exportWith(skeleton);
    EXPECT_EQ(rig.cluster(0).size(), model.vertices.size());
    Document written = ondrel::fbx::readFbxDocument(out);
    for (const char* bone : {"Spine", "Head"}) {
        const Record& cluster = objectNamed(written, "Deformer", bone);
        EXPECT_EQ(cluster.find("Indexes"), nullptr) << bone;
        EXPECT_EQ(cluster.find("Weights"), nullptr) << bone;
        // An empty cluster drops its Indexes and Weights records but keeps its bind matrix.
        EXPECT_NE(cluster.find("TransformLink"), nullptr) << bone;
    }
}

TEST_F(FbxTemplateExport, WithoutSkeletonDataTheClustersKeepTheTemplatesWeights) {
    const LoadedRig before(BlenderTemplates::get().centimetres);
    // An empty skeleton path means no skeleton data, so each cluster must equal the template's
    // cluster before export.
    const LoadedRig rig = exportWith("");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.cluster(c), before.cluster(c)) << "cluster " << c;
}

TEST_F(FbxTemplateExport, TemplateWithoutMeshChildIsWrittenAsItIs) {
    // The Blender rig with the mesh model's link to the scene root removed.
    Document rig = ondrel::fbx::readFbxDocument(BlenderTemplates::get().centimetres);
    // The id of the Body model is needed to find its connection to the scene root, whose id is 0.
    const std::int64_t body = idOf(rig, "Model", "Body");
    auto& connections = rig.find("Connections")->children;
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const Record& c) {
                                         // In an OO connection, property 1 is the child id and
                                         // property 2 the parent id.
                                         return c.properties[1].toInteger() == body && c.properties[2].toInteger() == 0;
                                     }),
                      connections.end());
    const std::string path = folder / "no_mesh_child.fbx";
    ondrel::fbx::writeFbxDocument(rig, path);
    velmora_test::LogCapture log(google::GLOG_WARNING);
    saveFbxModelWithTemplate(model.modelPath, model.skeletonPath, path, out);
    // The export must log exactly one warning and still write the template unchanged.
    EXPECT_EQ(log.count(google::GLOG_WARNING, "no mesh child"), 1u);
    Document written = ondrel::fbx::readFbxDocument(out);
    const auto& before = rig.find("Objects")->children;
    const auto& after = written.find("Objects")->children;
    ASSERT_EQ(after.size(), before.size());
    // Objects must be equal one for one, which means the model's geometry was not written into the
    // detached mesh.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
}

// ---- refused inputs: an exception, nothing at the output path, no temporary left ----

struct HostileCase {
    // The name is used in SCOPED_TRACE so a failing case can be identified.
    const char* name;
    // Writes what the case needs into `folder` and returns the template path; may change the model
    // or skeleton path through the references.
    std::function<std::string(const TempFolder& folder, std::string& modelPath, std::string& skeletonPath,
                              std::string& outPath)>
        prepare;
};

// Each call reads a fresh copy of the centimetre rig, so edits made by one case do not leak into
// another.
Document blenderRig() { return ondrel::fbx::readFbxDocument(BlenderTemplates::get().centimetres); }

std::string writeRig(const TempFolder& folder, const Document& rig) {
    // The path is always template.fbx in the case's own input folder.
    const std::string path = folder / "template.fbx";
    ondrel::fbx::writeFbxDocument(rig, path);
    return path;
}

// The Blender rig's geometry object is named BodyMesh.
Record& geometryOf(Document& rig) { return objectNamed(rig, "Geometry", "BodyMesh"); }

// Each case gets its own input folder. The export must throw std::runtime_error, the fixture's
// output folder must stay empty, the input folder must keep its entries, so no temporary is
// created beside the inputs, and the template bytes must not change.
TEST_F(FbxTemplateExport, RefusesHostileInputsWithoutWritingAnything) {
    const std::string modelPath = model.modelPath;
    const HostileCase cases[] = {
        {"missing template", [](const TempFolder& f, auto&, auto&, auto&) { return f / "absent.fbx"; }},
        {"truncated template",
         [](const TempFolder& f, auto&, auto&, auto&) {
             const std::string bytes = readFile(BlenderTemplates::get().centimetres);
             // Keeps only the first half of the binary rig.
             return f.write("template.fbx", bytes.substr(0, bytes.size() / 2));
         }},
        {"ASCII template",
         [](const TempFolder& f, auto&, auto&, auto&) {
             return f.write("template.fbx", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n");
         }},
        {"two deformers",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             // Adds a second Skin deformer connected to the mesh geometry, so the geometry has two
             // deformers.
             rig.find("Objects")->add("Deformer", {Property::int64(4242), Property::string(std::string("Extra\0\1Deformer", 16)),
                                                   Property::string("Skin")});
             rig.find("Connections")->add("C", {Property::string("OO"), Property::int64(4242),
                                                Property::int64(idOf(rig, "Geometry", "BodyMesh"))});
             return writeRig(f, rig);
         }},
        {"blend-shape deformer",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             // Relabels the rig's only deformer as a blend shape instead of a skin.
             objectNamed(rig, "Deformer", "Armature").properties[2] = Property::string("BlendShape");
             return writeRig(f, rig);
         }},
        {"no UV set",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             auto& children = geometryOf(rig).children;
             children.erase(std::remove_if(children.begin(), children.end(),
                                           [](const Record& r) { return r.name == "LayerElementUV"; }),
                            children.end());
             return writeRig(f, rig);
         }},
        {"two UV sets",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             Record second = *geometryOf(rig).find("LayerElementUV");
             // The copy is given layer index 1, so the geometry holds two UV sets.
             second.properties[0] = Property::int32(1);
             geometryOf(rig).children.push_back(second);
             return writeRig(f, rig);
         }},
        {"cluster indexes and weights of unequal length",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             // Weights becomes one shorter than Indexes for the Spine cluster.
             objectNamed(rig, "Deformer", "Spine").find("Weights")->properties[0].get<std::vector<double>>().pop_back();
             return writeRig(f, rig);
         }},
        {"15-value Transform",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             // Leaves 15 values where a Transform holds a 4 x 4 matrix of 16.
             objectNamed(rig, "Deformer", "Head").find("Transform")->properties[0].get<std::vector<double>>().pop_back();
             return writeRig(f, rig);
         }},
        {"parent cycle",
         [](const TempFolder& f, auto&, auto&, auto&) {
             Document rig = blenderRig();
             // Connecting Armature under Head, which descends from Armature, closes a loop in the
             // parent chain.
             rig.find("Connections")->add("C", {Property::string("OO"), Property::int64(idOf(rig, "Model", "Armature")),
                                                Property::int64(idOf(rig, "Model", "Head"))});
             return writeRig(f, rig);
         }},
        {"array claiming billions of elements",
         [](const TempFolder& f, auto&, auto&, auto&) {
             std::string bytes = ondrel::fbx::serializeFbxDocument(blenderRig());
             const std::size_t name = bytes.find("Vertices");
             const std::uint32_t count = 0xF0000000u;
             // Overwrites the four bytes after the first "Vertices" name with a very large element
             // count.
             std::memcpy(&bytes[name + std::strlen("Vertices") + 1], &count, 4);
             return f.write("template.fbx", bytes);
         }},
        {"bone index out of range",
         [this](const TempFolder& f, auto&, std::string& skeleton, auto&) {
             std::vector<cv::Vec4i> bones = model.bones;
             // The rig has bones 0 to 2, so bone 3 has no cluster.
             bones[3] = cv::Vec4i(3, 0, -1, -1);
             skeleton = f / "bad_bone.bin";
             TemplateModel::saveSkeleton(skeleton, model.weights, bones);
             return BlenderTemplates::get().centimetres;
         }},
        {"infinite weight",
         [this](const TempFolder& f, auto&, std::string& skeleton, auto&) {
             std::vector<cv::Vec4f> weights = model.weights;
             // An infinite weight is positive, so it is not skipped as an unused slot and must be
             // refused.
             weights[5][0] = std::numeric_limits<float>::infinity();
             skeleton = f / "infinite.bin";
             TemplateModel::saveSkeleton(skeleton, weights, model.bones);
             return BlenderTemplates::get().centimetres;
         }},
        {"truncated skeleton file",
         [this](const TempFolder& f, auto&, std::string& skeleton, auto&) {
             const std::string bytes = readFile(model.skeletonPath);
             // Drops the last four bytes of a valid skeleton file.
             skeleton = f.write("short.bin", bytes.substr(0, bytes.size() - 4));
             return BlenderTemplates::get().centimetres;
         }},
        {"skeleton data of another vertex count",
         [this](const TempFolder& f, auto&, std::string& skeleton, auto&) {
             skeleton = f / "few.bin";
             // Skeleton data for one vertex against a 42-vertex model.
             TemplateModel::saveSkeleton(skeleton, {model.weights[0]}, {model.bones[0]});
             return BlenderTemplates::get().centimetres;
         }},
        {"missing skeleton file",
         [](const TempFolder& f, auto&, std::string& skeleton, auto&) {
             skeleton = f / "absent.bin";
             return BlenderTemplates::get().centimetres;
         }},
        {"kept cluster indices past the model",
         [](const TempFolder& f, std::string& modelPath, std::string& skeleton, auto&) {
             // A three-vertex triangle with no skeleton data keeps the template's clusters, whose
             // indices point past vertex 2.
             vorlune::Mesh triangle("");
             triangle.vertices = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 0.1f}};
             triangle.faces = {{0, 1, 2}};
             triangle.parametrization.uvMapping = {{{0, 0}, {1, 0}, {0, 1}}};
             modelPath = f / "triangle.ply";
             ondrel::saveModel(modelPath, &triangle.vertices, nullptr, &triangle.faces,
                               &triangle.parametrization.uvMapping, "", nullptr, nullptr, nullptr, PhysicalUnits(1),
                               false, nullptr, nullptr, nullptr, nullptr);
             // An empty skeleton path keeps the template's weights, which is what makes the kept
             // indices a problem here.
             skeleton.clear();
             return BlenderTemplates::get().centimetres;
         }},
        {"missing model",
         [](const TempFolder& f, std::string& modelPath, auto&, auto&) {
             modelPath = f / "absent.ply";
             return BlenderTemplates::get().centimetres;
         }},
        {"output folder missing",
         [](const TempFolder& f, auto&, auto&, std::string& out) {
             // The parent folder does not exist, so the output cannot be created.
             out = f / "absent/out.fbx";
             return BlenderTemplates::get().centimetres;
         }},
        {"output is a folder",
         [](const TempFolder& f, auto&, auto&, std::string& out) {
             out = f / "folder";
             // The output path names an existing folder. It lies in the input folder and is
             // created before the entries are captured.
             std::filesystem::create_directory(out);
             return BlenderTemplates::get().centimetres;
         }},
    };
    for (const HostileCase& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        const TempFolder inputs;
        // Copies are passed so that a case's edits to the paths do not carry over to the next
        // case.
        std::string modelFile = modelPath, skeleton = model.skeletonPath, output = out;
        const std::string templatePath = hostile.prepare(inputs, modelFile, skeleton, output);
        // Snapshots are taken after prepare, so files the case wrote itself do not count as
        // leftovers.
        const std::vector<std::string> inputsBefore = folderEntries(inputs.path());
        const std::string templateBytes = readFile(templatePath);
        EXPECT_THROW(saveFbxModelWithTemplate(modelFile, skeleton, templatePath, output), std::runtime_error);
        // The fixture's folder holds only the output, so it must still be empty after a refused
        // export.
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{}) << "nothing at the output";
        EXPECT_EQ(folderEntries(inputs.path()), inputsBefore) << "no temporary beside the inputs";
        EXPECT_EQ(readFile(templatePath), templateBytes);
    }
}

// An output over an existing file replaces it only with a complete file.
TEST_F(FbxTemplateExport, RefusedExportLeavesAnExistingOutputAsItWas) {
    // A file already exists at the output path before the refused export.
    velmora_test::writeFile(out, "previous");
    std::vector<cv::Vec4i> bones = model.bones;
    // Bone 7 is out of range for the three-bone rig, so the export throws before out is replaced.
    bones[0] = cv::Vec4i(7, 0, 0, 0);
    // Written into the model's folder so the output folder's entries stay limited to out.fbx.
    const std::string skeleton = model.dir / "bad.bin";
    TemplateModel::saveSkeleton(skeleton, model.weights, bones);
    EXPECT_THROW(saveFbxModelWithTemplate(model.modelPath, skeleton, BlenderTemplates::get().centimetres, out),
                 std::runtime_error);
    EXPECT_EQ(readFile(out), "previous");
    // A valid export afterwards must replace "previous" with a complete version 7400 file and
    // leave no temporary in the folder.
    saveFbxModelWithTemplate(model.modelPath, model.skeletonPath, BlenderTemplates::get().centimetres, out);
    EXPECT_EQ(ondrel::fbx::readFbxDocument(out).version, 7400u);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"out.fbx"});
}

}  // namespace
