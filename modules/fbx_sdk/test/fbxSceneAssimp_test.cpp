/*
 * Checks, when Assimp is available, that FBX files written through the library's SDK-style layer
 * load both in Assimp and back in the layer itself. SquareScene builds one fixed scene into a
 * given FbxScene: a two-triangle square with normals, UVs, a Phong material, a file texture and
 * two blend shapes. Its data vectors also serve as the expected values the tests compare against.
 * Each test exports that scene into its own temporary folder and inspects the result through
 * Assimp's aiScene, through the layer's importer, or as raw records from readFbxDocument, where
 * shapeRecords picks out the shape geometries.
 */
#ifdef VELMORA_HAVE_ASSIMP

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fbx_sdk/test/assimpSceneQueries.hpp"
#include "fbx_sdk/test/fbxTestFiles.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using fbxtest::findNode;
using fbxtest::metadataNumber;

// Lets std::unique_ptr own an FbxManager, releasing it through Destroy instead of delete.
struct ManagerDeleter {
    void operator()(FbxManager* m) const { m->Destroy(); }
};

// The "Shape" geometries among the objects of a document.
std::vector<ondrel::fbx::Record*> shapeRecords(ondrel::fbx::Document& document) {
    // The pointers refer into the Objects record's children, so they stay valid only while the
    // document lives and that vector is not resized; a document without Objects gives an empty
    // list.
    std::vector<ondrel::fbx::Record*> shapes;
    // A geometry counts as a shape only if it has at least three properties and the third reads as
    // the text Shape; shorter records are skipped rather than indexed.
    if (ondrel::fbx::Record* objects = document.find("Objects"))
        for (ondrel::fbx::Record& object : objects->children)
            if (object.name == "Geometry" && object.properties.size() >= 3 && object.properties[2].toText() == "Shape")
                shapes.push_back(&object);
    return shapes;
}

// A unit square of two triangles with texture coordinates, material, texture and two blend
// shapes, built through the calls the library's FBX writer makes.
struct SquareScene {
    // Four corners of the unit square in the z = 0 plane; each shape target starts as a copy of
    // these.
    std::vector<FbxVector4> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Two triangles as indices into points, so the second triangle's third corner is point 3.
    std::vector<std::vector<int>> faces{{0, 1, 2}, {0, 2, 3}};
    // One UV per face corner, in face order, so uvs[f][c] belongs to faces[f][c]; build stores
    // each v flipped and the checks account for that.
    std::vector<std::vector<FbxVector2>> uvs{{{0.25, 0.75}, {0.5, 0.5}, {1, 0}}, {{0, 0}, {0.5, 0.5}, {0, 1}}};
    // Each shape's name and the offset added to one point: blink moves point 0 by 0.1 in x, smile
    // moves point 2 by 0.5 in z, giving smile's point 2 the position (1, 1, 0.5).
    std::vector<std::pair<std::string, FbxVector4>> shapes{{"blink", {0.1, 0, 0, 0}}, {"smile", {0, 0, 0.5, 0}}};

    void build(FbxScene* scene, const std::string& texturePath) const {
        FbxSystemUnit::m.ConvertScene(scene);
        FbxMesh* mesh = FbxMesh::Create(scene, "Mesh");
        mesh->InitControlPoints(int(points.size()));
        // The control point array is sized first, then written in place through GetControlPoints.
        for (std::size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
        FbxLayerElementNormal* normals = mesh->CreateElementNormal();
        normals->SetMappingMode(FbxLayerElement::eByControlPoint);
        normals->SetReferenceMode(FbxLayerElement::eDirect);
        // One +z normal per control point, matching the by-control-point mapping with direct
        // reference, so the array has exactly points.size() entries.
        for (std::size_t i = 0; i < points.size(); ++i) normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 1));
        FbxLayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(FbxLayerElement::eByPolygon);
        materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
        for (const auto& face : faces) {
            // Each face is opened with 0 as BeginPolygon's first argument, after the material
            // element exists, and closed once its corners are added.
            mesh->BeginPolygon(0, 0, 0, true);
            for (int v : face) mesh->AddPolygon(v, -1);
            mesh->EndPolygon();
        }
        FbxLayerElementUV* uv = mesh->CreateElementUV("UVmap", FbxLayerElement::eTextureDiffuse);
        uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
        uv->SetReferenceMode(FbxLayerElement::eDirect);
        // By polygon vertex with direct reference, so the six values go in face-corner order; v is
        // stored as 1 - v, e.g. (0.25, 0.75) goes in as (0.25, 0.25), which the reload test reads
        // back.
        for (const auto& face : uvs)
            for (const FbxVector2& c : face) uv->GetDirectArray().Add(FbxVector2(c[0], 1.0 - c[1]));
        FbxNode* node = FbxNode::Create(scene, "Head");
        node->SetNodeAttribute(mesh);

        node->SetShadingMode(FbxNode::eTextureShading);
        // Fixed Phong values; the tests check only the material's name and that it reloads as a
        // Phong surface.
        FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, "head_material");
        material->Emissive.Set(FbxDouble3(0, 0, 0));
        material->Ambient.Set(FbxDouble3(1, 1, 1));
        material->AmbientFactor.Set(1.0);
        material->Diffuse.Set(FbxDouble3(1, 1, 1));
        material->DiffuseFactor.Set(1.0);
        material->TransparencyFactor.Set(0.0);
        material->ShadingModel.Set("Phong");
        material->Shininess.Set(0.0);
        material->Specular.Set(FbxDouble3(0, 0, 0));
        material->SpecularFactor.Set(0.0);
        node->AddMaterial(material);
        FbxFileTexture* texture = FbxFileTexture::Create(scene, "Diffuse Texture");
        // The path is stored as given: exportTo passes a bare relative name, while the Assimp test
        // passes a real file it expects to find embedded.
        texture->SetFileName(texturePath.c_str());
        texture->SetTextureUse(FbxTexture::eStandard);
        texture->SetMappingType(FbxTexture::eUV);
        texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
        texture->SetSwapUV(false);
        texture->SetTranslation(0.0, 0.0);
        texture->SetScale(1.0, 1.0);
        texture->SetRotation(0.0, 0.0);
        // Connecting the texture to the Diffuse property is what the Assimp test looks for as the
        // material's diffuse texture.
        material->Diffuse.ConnectSrcObject(texture);

        // One blend-shape deformer holds both channels in the order of shapes, which the tests
        // rely on when indexing channels and anim meshes.
        FbxBlendShape* blend = FbxBlendShape::Create(scene, "blendshapes");
        mesh->AddDeformer(blend);
        for (const auto& [name, delta] : shapes) {
            FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, name.c_str());
            blend->AddBlendShapeChannel(channel);
            FbxShape* shape = FbxShape::Create(scene, name.c_str());
            shape->InitControlPoints(int(points.size()));
            for (std::size_t i = 0; i < points.size(); ++i) {
                FbxVector4 p = points[i];
                // Only the point named for each shape moves, so each target differs from the base
                // mesh in exactly one point.
                if ((name == "blink" && i == 0) || (name == "smile" && i == 2))
                    for (int k = 0; k < 3; ++k) p[k] += delta[k];
                shape->SetControlPointAt(p, int(i));
            }
            // Full weight 100 for the single target of each channel, which the reload test checks.
            channel->AddTargetShape(shape, 100);
        }
        // The node goes under the root last; the tests find it as the root's only child or by the
        // name Head.
        scene->GetRootNode()->AddChild(node);
    }

    // Builds the scene in a fresh manager and writes it to `path` in the default version.
    bool exportTo(const std::string& path) const {
        // No IO settings are created here, so unlike the Assimp test nothing asks for embedding;
        // the result is true only if both Initialize and Export succeed.
        std::unique_ptr<FbxManager, ManagerDeleter> manager(FbxManager::Create());
        FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
        build(scene, "diffuse.png");
        FbxExporter* exporter = FbxExporter::Create(manager.get(), "");
        return exporter->Initialize(path.c_str(), 0, nullptr) && exporter->Export(scene);
    }
};

// Writes the square once per file version with embedding switched on, then checks Assimp's
// geometry, material, embedded image bytes and unit scale, the raw shape records, and Assimp's
// anim meshes.
TEST(FbxSceneAssimp, ImporterReadsTheMeshMaterialTextureAndShapesInBothVersions) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    const std::string texturePath = folder + "/diffuse.png";
    // The content only has to round-trip byte for byte through embedding; it is never decoded.
    const std::string imageBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
    std::ofstream(texturePath, std::ios::binary) << imageBytes;
    const SquareScene square;

    // FBX201400 is set explicitly on the exporter while default skips that call; both iterations
    // write the same square.fbx, each overwriting the last.
    for (const char* version : {"FBX201400", "default"}) {
        SCOPED_TRACE(version);
        std::unique_ptr<FbxManager, ManagerDeleter> manager(FbxManager::Create());
        FbxIOSettings* settings = FbxIOSettings::Create(manager.get(), "IOSRoot");
        manager->SetIOSettings(settings);
        // Embedding puts the texture file's bytes into the FBX, which later shows up as the single
        // aiScene texture.
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
        square.build(scene, texturePath);
        const std::string path = folder + "/square.fbx";
        FbxExporter* exporter = FbxExporter::Create(manager.get(), "");
        ASSERT_TRUE(exporter->Initialize(path.c_str(), 0, settings)) << exporter->GetStatus().GetErrorString();
        // The version is set after Initialize and before Export.
        if (std::strcmp(version, "default") != 0) exporter->SetFileExportVersion(version);
        ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().GetErrorString();

        Assimp::Importer importer;
        // Only structure validation is requested, and the checks map each Assimp corner through
        // mFaces back to the source face corner.
        const aiScene* ai = importer.ReadFile(path, aiProcess_ValidateDataStructure);
        ASSERT_NE(ai, nullptr) << importer.GetErrorString();
        const aiNode* head = findNode(ai->mRootNode, "Head");
        ASSERT_NE(head, nullptr);
        ASSERT_EQ(head->mNumMeshes, 1u);
        const aiMesh* mesh = ai->mMeshes[head->mMeshes[0]];
        ASSERT_EQ(mesh->mNumFaces, 2u);
        ASSERT_TRUE(mesh->HasNormals());
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        // Each Assimp corner is compared with the source point, the +z normal and its UV; the y
        // check expects 1 - v, the value build stored.
        for (unsigned f = 0; f < 2; ++f)
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned corner = mesh->mFaces[f].mIndices[c];
                const FbxVector4& p = square.points[std::size_t(square.faces[f][c])];
                EXPECT_EQ(mesh->mVertices[corner], aiVector3D(float(p[0]), float(p[1]), float(p[2])));
                EXPECT_EQ(mesh->mNormals[corner], aiVector3D(0, 0, 1));
                const FbxVector2& uv = square.uvs[f][c];
                EXPECT_FLOAT_EQ(mesh->mTextureCoords[0][corner].x, float(uv[0]));
                EXPECT_FLOAT_EQ(mesh->mTextureCoords[0][corner].y, float(1.0 - uv[1]));
            }

        const aiMaterial* material = ai->mMaterials[mesh->mMaterialIndex];
        aiString name, texture;
        material->Get(AI_MATKEY_NAME, name);
        EXPECT_STREQ(name.C_Str(), "head_material");
        ASSERT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
        ASSERT_EQ(ai->mNumTextures, 1u) << "embedded image";
        // An embedded file arrives as a compressed texture whose mWidth holds its byte length, so
        // those bytes must equal what was written to disk.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ai->mTextures[0]->pcData), ai->mTextures[0]->mWidth),
                  imageBytes);
        // The expected 100 matches the scale factor the reload test reads from the global
        // settings.
        EXPECT_DOUBLE_EQ(metadataNumber(ai->mMetaData, "UnitScaleFactor"), 100.0);

        // Shapes go out as moved points, their deltas and zero normal deltas.
        ondrel::fbx::Document document = ondrel::fbx::readFbxDocument(path);
        // Reads the same file as records to check the written form: each shape has one index (its
        // one moved point), one xyz delta and three zero normal deltas.
        const std::vector<ondrel::fbx::Record*> shapes = shapeRecords(document);
        ASSERT_EQ(shapes.size(), 2u);
        for (const ondrel::fbx::Record* shape : shapes) {
            ASSERT_NE(shape->find("Indexes"), nullptr);
            EXPECT_EQ(shape->find("Indexes")->properties.at(0).arraySize(), 1u);
            ASSERT_NE(shape->find("Vertices"), nullptr);
            EXPECT_EQ(shape->find("Vertices")->properties.at(0).arraySize(), 3u);
            ASSERT_NE(shape->find("Normals"), nullptr);
            EXPECT_EQ(shape->find("Normals")->properties.at(0).get<std::vector<double>>(), std::vector<double>(3, 0.0));
        }

        // Anim meshes come in channel order, so index s matches square.shapes[s]; targets are
        // compared as absolute positions, the base plus the shape's delta on its moved point.
        ASSERT_EQ(mesh->mNumAnimMeshes, 2u);
        for (unsigned s = 0; s < 2; ++s) {
            const aiAnimMesh* target = mesh->mAnimMeshes[s];
            EXPECT_STREQ(target->mName.C_Str(), square.shapes[s].first.c_str());
            for (unsigned f = 0; f < 2; ++f)
                for (unsigned c = 0; c < 3; ++c) {
                    const unsigned corner = mesh->mFaces[f].mIndices[c];
                    const int v = square.faces[f][c];
                    FbxVector4 p = square.points[std::size_t(v)];
                    // s 0 is blink moving point 0 and s 1 is smile moving point 2, mirroring
                    // build.
                    if ((s == 0 && v == 0) || (s == 1 && v == 2))
                        for (int k = 0; k < 3; ++k) p[k] += square.shapes[s].second[k];
                    EXPECT_EQ(target->mVertices[corner], aiVector3D(float(p[0]), float(p[1]), float(p[2])))
                        << "shape " << s << " corner " << corner;
                }
        }
    }
}

// Loading a file the layer wrote gives back the scene it was written from, shapes absolute.
TEST(FbxSceneAssimp, OwnFilesLoadBackIntoTheSameScene) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    const SquareScene square;
    const std::string first = folder + "/first.fbx", second = folder + "/second.fbx";
    // The first file is written from the built scene; the loaded copy is later written to the
    // second and the two must match byte for byte.
    ASSERT_TRUE(square.exportTo(first));
    std::unique_ptr<FbxManager, ManagerDeleter> manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "");
    FbxImporter* importer = FbxImporter::Create(manager.get(), "");
    // Reading passes -1 as the format argument while both writers pass 0.
    ASSERT_TRUE(importer->Initialize(first.c_str(), -1, nullptr));
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    FbxNode* head = scene->GetRootNode()->GetChild(0);
    FbxMesh* mesh = head->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->controlPoints(), square.points);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    // The second triangle is {0, 2, 3}, so its third corner is 3.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    ASSERT_NE(mesh->GetElementUV(0, FbxLayerElement::eTextureDiffuse), nullptr);
    EXPECT_STREQ(mesh->GetElementUV(0)->GetName(), "UVmap");
    // The first stored UV is (0.25, 1 - 0.75) = (0.25, 0.25), so the loader keeps the value as
    // written instead of undoing the flip.
    EXPECT_EQ(mesh->GetElementUV(0)->GetDirectArray().GetAt(0), FbxVector2(0.25, 0.25));
    EXPECT_DOUBLE_EQ(scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 100.0);
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
    auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    FbxBlendShapeChannel* smile = blend->GetBlendShapeChannel(1);
    EXPECT_STREQ(smile->GetName(), "smile");
    ASSERT_EQ(smile->GetTargetShapeCount(), 1);
    // Targets load absolute: smile's point 2 is base (1, 1, 0) plus (0, 0, 0.5) with w 1, while
    // point 1 keeps its base value.
    EXPECT_EQ(smile->GetTargetShape(0)->GetControlPointAt(2), FbxVector4(1, 1, 0.5, 1));
    EXPECT_EQ(smile->GetTargetShape(0)->GetControlPointAt(1), FbxVector4(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(smile->GetTargetShapeFullWeight(0), 100.0);
    ASSERT_NE(head->GetMaterial(0), nullptr);
    EXPECT_NE(dynamic_cast<FbxSurfacePhong*>(head->GetMaterial(0)), nullptr);

    FbxExporter* exporter = FbxExporter::Create(manager.get(), "");
    ASSERT_TRUE(exporter->Initialize(second.c_str(), 0, nullptr));
    ASSERT_TRUE(exporter->Export(scene));
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    const std::string firstBytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string secondBytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // Comparing the whole byte strings makes any difference between the two files fail the test.
    EXPECT_TRUE(firstBytes == secondBytes) << "a loaded file saves back unchanged";
}

// Shapes with and without a normals record (other writers leave it out) load to the same
// targets; Assimp keeps a shape only when the record is there, so ours always carry it.
TEST(FbxSceneAssimp, ShapesLoadTheSameWithAndWithoutNormals) {
    const velmora_test::TempFolder scratch;
    const std::string with = scratch.path() + "/with.fbx", without = scratch.path() + "/without.fbx";
    const SquareScene square;
    ASSERT_TRUE(square.exportTo(with));
    ondrel::fbx::Document document = ondrel::fbx::readFbxDocument(with);
    // Each shape record loses its Normals child; erasing from a shape's own children leaves the
    // pointers from shapeRecords valid, since they point into the Objects children.
    for (ondrel::fbx::Record* shape : shapeRecords(document)) {
        auto normals = std::find_if(shape->children.begin(), shape->children.end(),
                                    [](const ondrel::fbx::Record& r) { return r.name == "Normals"; });
        ASSERT_NE(normals, shape->children.end());
        shape->children.erase(normals);
    }
    // The edited records are written back as a second file that differs only in the missing
    // normals.
    ondrel::fbx::writeFbxDocument(document, without);

    // EXPECT is used instead of ASSERT here because gtest's fatal assertions need a void function,
    // and this lambda returns the targets.
    auto shapeTargets = [](const std::string& path) {
        std::unique_ptr<FbxManager, ManagerDeleter> manager(FbxManager::Create());
        FbxScene* scene = FbxScene::Create(manager.get(), "");
        FbxImporter* importer = FbxImporter::Create(manager.get(), "");
        std::vector<std::vector<FbxVector4>> targets;
        EXPECT_TRUE(importer->Initialize(path.c_str(), -1, nullptr));
        EXPECT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
        FbxMesh* mesh = scene->GetRootNode()->GetChild(0)->GetMesh();
        auto* blend = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
        for (int c = 0; c < blend->GetBlendShapeChannelCount(); ++c)
            targets.push_back(blend->GetBlendShapeChannel(c)->GetTargetShape(0)->controlPoints());
        return targets;
    };
    const std::vector<std::vector<FbxVector4>> expected = shapeTargets(with);
    ASSERT_EQ(expected.size(), 2u);
    // Smile's moved point confirms the with-normals file loads absolute targets before it serves
    // as the reference.
    EXPECT_EQ(expected[1][2], FbxVector4(1, 1, 0.5, 1));
    EXPECT_EQ(shapeTargets(without), expected);

    Assimp::Importer importer;
    const aiScene* ai = importer.ReadFile(without, aiProcess_ValidateDataStructure);
    ASSERT_NE(ai, nullptr) << importer.GetErrorString();
    // Assimp drops shapes that lack the Normals record; if a newer Assimp keeps them, this
    // expectation fails with the message shown.
    EXPECT_EQ(ai->mMeshes[0]->mNumAnimMeshes, 0u) << "Assimp now reads shapes without normals";
}

}  // namespace

#endif  // VELMORA_HAVE_ASSIMP
