/*
 * Tests a scene layer that mirrors the FBX SDK interface by building scenes through SDK-style
 * calls, exporting them, and reading the files back as a record Document to check the exact
 * records, ids and connections written. Some tests go the other way: they write a Document, import
 * it into a scene, and check what the scene holds or what a re-export keeps. The rest check
 * in-memory behaviour: repeated connections, key ordering, object destruction, settings lookups,
 * and how the importer and exporter report failures. Each test creates its own manager, so no
 * scene state is shared between tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fbx_sdk/test/fbxTestFiles.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxSceneDocument.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using ondrel::fbx::Document;
using ondrel::fbx::Property;
using ondrel::fbx::Record;

// Lets a unique_ptr release the manager through Destroy instead of delete, so every object the
// manager owns goes with it at the end of each test.
struct ManagerDeleter {
    void operator()(FbxManager* m) const { m->Destroy(); }
};
using ManagerPtr = std::unique_ptr<FbxManager, ManagerDeleter>;

// Finds the first record of the given kind under Objects whose name property starts with name
// followed by the two-byte separator "\0\1". For example, "Head" matches "Head\0\1Model" but not
// "Header\0\1Model". at(1) throws if a record has fewer than two properties.
const Record* objectNamed(const Document& d, const std::string& recordName, const std::string& name) {
    // Only the direct children of Objects are searched, and records are visited in file order.
    for (const Record& r : d.find("Objects")->children)
        if (r.name == recordName && r.properties.at(1).toText().rfind(name + std::string("\0\1", 2), 0) == 0) return &r;
    // Null means no object of that kind carries that name.
    return nullptr;
}

// Exports scene to path and returns whether both Initialize and Export succeeded. A null version
// keeps the exporter's default file version.
bool exportScene(FbxManager* manager, FbxScene* scene, const std::string& path, const char* version = nullptr) {
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    if (!exporter->Initialize(path.c_str(), 0, manager->GetIOSettings())) return false;
    // The version request comes after Initialize, so it applies to the file that Initialize
    // opened.
    if (version != nullptr) exporter->SetFileExportVersion(version);
    const bool ok = exporter->Export(scene);
    exporter->Destroy();
    return ok;
}

// Builds a two-polygon mesh with a per-polygon material layer, then checks how the file encodes
// polygon ends, material indices and the layer table.
TEST(FbxSceneLayer, PolygonsEndWithNegativeIndicesAndLayersNameTheirElements) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    FbxMesh* mesh = FbxMesh::Create(scene, "Mesh");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = FbxVector4(i, 0, 0);
    FbxLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(FbxLayerElement::eByPolygon);
    materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    // A triangle and then a quad. The quad's last vertex is 1, which checks that the end marker
    // comes from the vertex value and not from its position.
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 2, 3, 1}};
    for (const auto& face : faces) {
        // Material index 0 for each polygon, which gives the expected Materials array {0, 0}.
        mesh->BeginPolygon(0, 0, 0, true);
        for (int v : face) mesh->AddPolygon(v, -1);
        mesh->EndPolygon();
    }
    FbxNode* node = FbxNode::Create(scene, "Head");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    ASSERT_TRUE(exportScene(manager.get(), scene, folder + "/p.fbx"));

    const Document d = ondrel::fbx::readFbxDocument(folder + "/p.fbx");
    // With no version requested, the exporter writes 7500.
    EXPECT_EQ(d.version, 7500u);
    const Record* geometry = objectNamed(d, "Geometry", "Mesh");
    ASSERT_NE(geometry, nullptr);
    // The last index of each polygon is stored as -(v+1). The triangle 0,1,2 becomes 0,1,-3, and
    // the quad 0,2,3,1 becomes 0,2,3,-2.
    EXPECT_EQ(geometry->find("PolygonVertexIndex")->properties[0].get<std::vector<std::int32_t>>(),
              (std::vector<std::int32_t>{0, 1, -3, 0, 2, 3, -2}));
    EXPECT_EQ(geometry->find("LayerElementMaterial")->find("Materials")->properties[0].get<std::vector<std::int32_t>>(),
              (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(geometry->find("LayerElementMaterial")->find("MappingInformationType")->properties[0].toText(), "ByPolygon");
    const Record* layer = geometry->find("Layer");
    ASSERT_NE(layer, nullptr);
    // The Layer record refers to its element by the element's record name.
    EXPECT_EQ(layer->find("LayerElement")->find("Type")->properties[0].toText(), "LayerElementMaterial");
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    // Read back from the in-memory mesh, the quad's last vertex is the plain value 1, not the
    // negative form that is stored in the file.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 1);
    // Polygon 2 does not exist, so the lookup returns -1 instead of failing.
    EXPECT_EQ(mesh->GetPolygonVertex(2, 0), -1);
}

TEST(FbxSceneLayer, ExportVersionFollowsTheRequestedFileVersion) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    struct Case {
        const char* request;
        std::uint32_t version;
    };
    // No request gives 7500, and "FBX201400" gives 7400. The version must match both in the file
    // header and in the FBXVersion record.
    for (const Case& c : {Case{nullptr, 7500}, Case{"FBX201400", 7400}}) {
        // A fresh manager and scene for each case, so the first export cannot affect the second.
        ManagerPtr manager(FbxManager::Create());
        FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
        ASSERT_TRUE(exportScene(manager.get(), scene, folder + "/v.fbx", c.request));
        const Document d = ondrel::fbx::readFbxDocument(folder + "/v.fbx");
        EXPECT_EQ(d.version, c.version);
        EXPECT_EQ(d.find("FBXHeaderExtension")->find("FBXVersion")->properties[0].toInteger(), c.version);
    }
}

TEST(FbxSceneLayer, ExporterReportsUnwritablePathsThroughItsStatus) {
    ManagerPtr manager(FbxManager::Create());
    FbxExporter* exporter = FbxExporter::Create(manager.get(), "");
    // Initialize fails on a folder that does not exist, and a null IO-settings pointer is
    // accepted.
    EXPECT_FALSE(exporter->Initialize("/nonexistent-folder/x.fbx", 0, nullptr));
    // The status error string includes the failing path.
    EXPECT_NE(std::string(exporter->GetStatus().GetErrorString()).find("/nonexistent-folder/x.fbx"), std::string::npos);
    // After a failed Initialize, Export also fails instead of writing anywhere.
    EXPECT_FALSE(exporter->Export(FbxScene::Create(manager.get(), "")));
}

TEST(FbxSceneLayer, ConnectionsAreIdempotentAndKeysStaySorted) {
    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    FbxBlendShape* blend = FbxBlendShape::Create(scene, "b");
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "c");
    // Adding the same deformer a second time returns its existing index, 0, and does not add a
    // duplicate.
    EXPECT_EQ(mesh->AddDeformer(blend), 0);
    EXPECT_EQ(mesh->AddDeformer(blend), 0);
    EXPECT_EQ(mesh->GetDeformerCount(), 1);
    EXPECT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
    // Only one blend shape exists, so index 1 of that type is out of range and returns null.
    EXPECT_EQ(mesh->GetDeformer(1, FbxDeformer::eBlendShape), nullptr);
    EXPECT_TRUE(blend->AddBlendShapeChannel(channel));
    // A repeated channel add still reports success, but the count stays at 1.
    EXPECT_TRUE(blend->AddBlendShapeChannel(channel));
    EXPECT_EQ(blend->GetBlendShapeChannelCount(), 1);

    FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "curve");
    FbxTime t;
    t.SetSecondDouble(1.0);
    // The first key is the only one, so it takes index 0 until an earlier key is inserted in front
    // of it.
    const int late = curve->KeyAdd(t);
    curve->KeySet(late, t, 5.0f, FbxAnimCurveDef::eInterpolationLinear);
    t.SetSecondDouble(0.0);
    // Keys are kept sorted by time. The 0 s key is inserted at index 0, which moves the 1 s key to
    // index 1.
    EXPECT_EQ(curve->KeyAdd(t), 0) << "an earlier key goes first";
    t.SetSecondDouble(1.0);
    // KeyAdd at a time that already has a key returns that key's index and leaves its value of 5
    // unchanged.
    EXPECT_EQ(curve->KeyAdd(t), 1) << "an equal time returns the existing key";
    EXPECT_EQ(curve->KeyGetCount(), 2);
    EXPECT_EQ(curve->KeyGetValue(1), 5.0f);
    // One second is stored as exactly kTicksPerSecond ticks.
    EXPECT_EQ(curve->KeyGetTime(1).Get(), FbxTime::kTicksPerSecond);
}

TEST(FbxSceneLayer, PropertyCurvesAreCreatedOnceAndDriveTheirChannel) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    FbxNode* node = FbxNode::Create(scene, "Head");
    scene->GetRootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Animation");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // The final true asks for the curve to be created if it is missing, and the call below must
    // return the same curve rather than a new one.
    FbxAnimCurve* x = node->LclTranslation.GetCurve(layer, "X", true);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(node->LclTranslation.GetCurve(layer, "X", true), x);
    // Creating the X curve gives the translation curve node all three of its channels.
    EXPECT_EQ(node->LclTranslation.GetCurveNode(layer)->GetChannelsCount(), 3u);
    // A channel name the property does not have returns null, even when creation is requested.
    EXPECT_EQ(node->LclTranslation.GetCurve(layer, "W", true), nullptr);
    FbxTime t;
    for (int i = 0; i < 2; ++i) {
        t.SetSecondDouble(i / 30.0);
        // Two keys, at 0 s and 1/30 s, with values 1 + 3i, giving 1 and 4.
        x->KeySet(x->KeyAdd(t), t, float(1 + 3 * i), FbxAnimCurveDef::eInterpolationLinear);
    }
    ASSERT_TRUE(exportScene(manager.get(), scene, folder + "/a.fbx"));

    const Document d = ondrel::fbx::readFbxDocument(folder + "/a.fbx");
    const Record* curve = nullptr;
    for (const Record& r : d.find("Objects")->children)
        if (r.name == "AnimationCurve") curve = &r;
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->find("KeyTime")->properties[0].get<std::vector<std::int64_t>>(),
              (std::vector<std::int64_t>{0, 1539538600}));
    EXPECT_EQ(curve->find("KeyValueFloat")->properties[0].get<std::vector<float>>(), (std::vector<float>{1, 4}));
    EXPECT_EQ(curve->find("KeyAttrFlags")->properties[0].get<std::vector<std::int32_t>>()[0] & 0xE, 0x4);
    // The curve node is named after the property's short name, T.
    const Record* curveNode = objectNamed(d, "AnimationCurveNode", "T");
    ASSERT_NE(curveNode, nullptr);
    const auto nodeId = curveNode->properties[0].toInteger();
    const auto curveId = curve->properties[0].toInteger();
    const auto modelId = objectNamed(d, "Model", "Head")->properties[0].toInteger();
    int found = 0;
    // Counts the two object-to-property links: the curve to the node's d|X channel, and the node
    // to the model's Lcl Translation. Each link must appear once.
    for (const Record& c : d.find("Connections")->children) {
        if (c.properties[0].toText() != "OP") continue;
        if (c.properties[1].toInteger() == curveId && c.properties[2].toInteger() == nodeId &&
            c.properties[3].toText() == "d|X")
            ++found;
        if (c.properties[1].toInteger() == nodeId && c.properties[2].toInteger() == modelId &&
            c.properties[3].toText() == "Lcl Translation")
            ++found;
    }
    EXPECT_EQ(found, 2);
    const Record* stackRecord = objectNamed(d, "AnimationStack", "Animation");
    ASSERT_NE(stackRecord, nullptr);
    std::int64_t localStop = -1;
    for (const Record& p : stackRecord->find("Properties70")->children)
        if (p.properties[0].toText() == "LocalStop") localStop = p.properties[4].toInteger();
    // LocalStop equals the time of the last key, 1/30 s.
    EXPECT_EQ(localStop, 1539538600) << "the stack spans its keys";
}

// A file with objects and records the layer does not model comes back with them after a
// load-and-save, ids included; a new object gets an id of its own.
TEST(FbxSceneLayer, ImportKeepsWhatItDoesNotModelAndTheLoadedIds) {
    // The source Document is built by hand, not exported, so it can hold records that the scene
    // layer itself would never write.
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    Document source;
    source.version = 7400;
    source.add("FBXHeaderExtension").add("FBXVersion", {Property::int32(7400)});
    source.add("CreationTime", {Property::string("2020-01-01 10:00:00:000")});
    Record& objects = source.add("Objects");
    // Object name properties carry name, "\0\1", and the class name. The literal lengths, 11 and
    // 10, keep the embedded nulls.
    Record& model = objects.add("Model", {Property::int64(77), Property::string(std::string("Head\0\1Model", 11)),
                                          Property::string("Mesh")});
    model.add("Properties70").add("P", {Property::string("MyUserValue"), Property::string("KString"),
                                        Property::string(""), Property::string("U"), Property::string("kept")});
    model.add("Unmodelled", {Property::int32(9)});
    Record& pose = objects.add("Pose", {Property::int64(88), Property::string(std::string("Bind\0\1Pose", 10)),
                                        Property::string("BindPose")});
    pose.add("NbPoseNodes", {Property::int32(1)});
    pose.add("PoseNode").add("Node", {Property::int64(77)});
    Record& connections = source.add("Connections");
    connections.add("C", {Property::string("OO"), Property::int64(77), Property::int64(0)});
    // A property-to-property connection between the model and the pose. The re-export must keep
    // exactly one.
    connections.add("C", {Property::string("PP"), Property::int64(77), Property::string("a"), Property::int64(88),
                          Property::string("b")});
    ondrel::fbx::writeFbxDocument(source, folder + "/in.fbx");

    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "");
    FbxImporter* importer = FbxImporter::Create(manager.get(), "");
    // A file-format argument of -1 and null settings. The status string is printed if the call
    // fails.
    ASSERT_TRUE(importer->Initialize((folder + "/in.fbx").c_str(), -1, nullptr)) << importer->GetStatus().GetErrorString();
    int major = 0, minor = 0, revision = 0;
    importer->GetFileVersion(major, minor, revision);
    // Version 7.4.0 is combined as 7*1000 + 4*100 + 0 = 7400.
    EXPECT_EQ(major * 1000 + minor * 100 + revision, 7400);
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    FbxNode* head = scene->GetRootNode()->GetChild(0);
    EXPECT_STREQ(head->GetName(), "Head");
    // The loaded id, 77, is kept instead of being reassigned.
    EXPECT_EQ(head->GetUniqueID(), 77u);
    FbxNode* added = FbxNode::Create(scene, "Added");
    // A new object's id must be above 88, the largest id in the loaded file, so it cannot clash
    // with a kept id.
    EXPECT_GT(added->GetUniqueID(), 88u);
    head->AddChild(added);
    ASSERT_TRUE(exportScene(manager.get(), scene, folder + "/out.fbx"));

    const Document out = ondrel::fbx::readFbxDocument(folder + "/out.fbx");
    ASSERT_NE(out.find("CreationTime"), nullptr);
    const Record* headOut = objectNamed(out, "Model", "Head");
    ASSERT_NE(headOut, nullptr);
    EXPECT_EQ(headOut->properties[0].toInteger(), 77);
    ASSERT_NE(headOut->find("Unmodelled"), nullptr);
    bool userValue = false;
    for (const Record& p : headOut->find("Properties70")->children)
        userValue = userValue || (p.properties[0].toText() == "MyUserValue" && p.properties[4].toText() == "kept");
    EXPECT_TRUE(userValue);
    const Record* poseOut = objectNamed(out, "Pose", "Bind");
    ASSERT_NE(poseOut, nullptr);
    // The pose is not modelled, so its children and properties must come back field for field.
    EXPECT_EQ(poseOut->children, pose.children);
    EXPECT_EQ(poseOut->properties, pose.properties);
    int pp = 0;
    for (const Record& c : out.find("Connections")->children) pp += c.properties[0].toText() == "PP";
    EXPECT_EQ(pp, 1);
}

// Two models naming each other as parent would make the hierarchy a loop: the document is
// refused rather than saved with a hierarchy its author did not make.
TEST(FbxSceneLayer, ParentLoopsAreRefused) {
    Document source;
    Record& objects = source.add("Objects");
    for (std::int64_t id : {10, 11})
        objects.add("Model", {Property::int64(id), Property::string("M"), Property::string("Null")});
    Record& connections = source.add("Connections");
    // 10 is a child of 11 and 11 is a child of 10, so neither can be a root.
    connections.add("C", {Property::string("OO"), Property::int64(10), Property::int64(11)});
    connections.add("C", {Property::string("OO"), Property::int64(11), Property::int64(10)});

    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "");
    EXPECT_THROW(ondrel::fbxsdk::loadDocumentIntoScene(source, *scene), ondrel::fbx::FormatError);
    // Replaces the second link with a model that names itself as parent, the smallest possible
    // loop. It is loaded into a new scene so that the first attempt cannot affect it.
    connections.children.pop_back();
    connections.add("C", {Property::string("OO"), Property::int64(10), Property::int64(10)});
    EXPECT_THROW(ondrel::fbxsdk::loadDocumentIntoScene(source, *FbxScene::Create(manager.get(), "")),
                 ondrel::fbx::FormatError);
}

// A destroyed object leaves its scene's member list (else the scene's own destruction and every
// export would walk a freed object); a scene destroyed with its manager frees its members once.
TEST(FbxSceneLayer, DestroyedObjectsLeaveTheirScene) {
    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    FbxNode* node = FbxNode::Create(scene, "Head");
    // The owner passed here is the node, yet the mesh is counted among the scene's members.
    FbxMesh* mesh = FbxMesh::Create(node, "Mesh");  // a member of the node's scene
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    ASSERT_EQ(scene->members().size(), 2u);
    const std::size_t objects = manager->objectCount();

    mesh->Destroy();
    EXPECT_EQ(scene->members(), std::vector<FbxObject*>{node});
    // Destroying the mesh also clears the node's attribute pointer to it.
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(manager->objectCount(), objects - 1);
    scene->Destroy();
    EXPECT_EQ(manager->objectCount(), objects - 5);  // node, scene, its root node and its settings
}

TEST(FbxSceneLayer, NullSettingNamesSetNothing) {
    ManagerPtr manager(FbxManager::Create());
    FbxIOSettings* settings = FbxIOSettings::Create(manager.get(), "IOSRoot");
    // A null name is ignored by both setters, so the getters below return their defaults.
    settings->SetBoolProp(nullptr, true);
    settings->SetStringProp(nullptr, "x");
    EXPECT_FALSE(settings->GetBoolProp(nullptr, false));
    EXPECT_STREQ(settings->GetStringProp(nullptr, "fallback").Buffer(), "fallback");
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    // A full option path can be set and then read back.
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false));
}

// A shape that deforms no mesh has no base to add its deltas to: it loads, and its deltas save
// unchanged.
TEST(FbxSceneLayer, OrphanShapesLoadAndSaveTheirDeltas) {
    Document source;
    Record& shape = source.add("Objects").add("Geometry", {Property::int64(12), Property::string("S"), Property::string("Shape")});
    // Index 1000000 is far beyond any vertex. With no base mesh to check it against, it must still
    // load and save unchanged.
    shape.add("Indexes", {Property::int32Array({1000000})});
    shape.add("Vertices", {Property::doubleArray({1, 2, 3})});

    ManagerPtr manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "");
    // Loads straight from the Document, with no file in between. documentFromScene turns the scene
    // back into records at version 7400.
    ondrel::fbxsdk::loadDocumentIntoScene(source, *scene);
    const Document out = ondrel::fbxsdk::documentFromScene(*scene, 7400, false);
    const Record* shapeOut = objectNamed(out, "Geometry", "S");
    ASSERT_NE(shapeOut, nullptr);
    EXPECT_EQ(shapeOut->find("Indexes")->properties[0].get<std::vector<std::int32_t>>(), std::vector<std::int32_t>{1000000});
}

TEST(FbxSceneLayer, ImporterRefusesFilesItCannotRead) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    {
        // The braces close and flush the ASCII file before the importer opens it. The binary
        // file's stream is a temporary, so it closes at the end of its statement.
        std::ofstream ascii(folder + "/ascii.fbx");
        ascii << "; FBX 7.4.0 project file\n";
        // A version 6100 binary header followed only by a null record.
        fbxtest::RawFbxBuilder old(6100, false);
        old.nullRecord();
        std::ofstream(folder + "/old.fbx", std::ios::binary) << old.bytes;
    }
    ManagerPtr manager(FbxManager::Create());
    FbxImporter* importer = FbxImporter::Create(manager.get(), "");
    EXPECT_FALSE(importer->Initialize((folder + "/missing.fbx").c_str()));
    // A missing file is reported as an invalid file.
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInvalidFile);
    EXPECT_FALSE(importer->Initialize((folder + "/ascii.fbx").c_str()));
    // A text-format file is refused with a message that mentions ASCII.
    EXPECT_NE(std::string(importer->GetStatus().GetErrorString()).find("ASCII"), std::string::npos);
    EXPECT_FALSE(importer->Initialize((folder + "/old.fbx").c_str()));
    // An old binary version has its own status code, separate from unreadable files.
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInvalidFileVersion);
    int major = 0, minor = 0, revision = 0;
    importer->GetFileVersion(major, minor, revision);  // the refused version is still told
    // 6100 is reported as 6.1.0.
    EXPECT_EQ(std::vector<int>({major, minor, revision}), std::vector<int>({6, 1, 0}));
    // Import after a failed Initialize fails instead of reading the refused file.
    EXPECT_FALSE(importer->Import(FbxScene::Create(manager.get(), "")));
    EXPECT_FALSE(importer->Initialize((folder + "/missing.fbx").c_str()));
    importer->GetFileVersion(major, minor, revision);  // nothing read: nothing left of the last file
    EXPECT_EQ(std::vector<int>({major, minor, revision}), std::vector<int>({0, 0, 0}));
}

}  // namespace
