/*
 * Exports the lattice model into the centimetre Blender rig and reads both the template and the
 * result with Assimp. The test checks that the output keeps the template's node tree, bone offsets
 * and material while carrying the model's positions, normals, texture coordinates and skin
 * weights. It is compiled only when Assimp is available. The helpers flatten a node tree into
 * names, pick a scene's single mesh and map bone names to their offset matrices so the two scenes
 * can be compared.
 */
#ifdef VELMORA_HAVE_ASSIMP

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <map>

#include "fbx_utils/test/fbxTemplateFixtures.hpp"
#include "ondrel/fbx_utils/fbxTemplate.hpp"

namespace {

using fbxtemplate_test::BlenderTemplates;
using fbxtemplate_test::TemplateModel;

// Walks depth-first with each parent before its children, so two trees compare equal only when
// they hold the same names in the same order.
void nodeNames(const aiNode* node, std::vector<std::string>& names) {
    names.push_back(node->mName.C_Str());
    for (unsigned i = 0; i < node->mNumChildren; ++i) nodeNames(node->mChildren[i], names);
}

// Returns null when the scene has zero or several meshes, so the ASSERT_NE after each call also
// checks that there is exactly one mesh.
const aiMesh* onlyMesh(const aiScene* scene) { return scene->mNumMeshes == 1 ? scene->mMeshes[0] : nullptr; }

std::map<std::string, aiMatrix4x4> offsets(const aiMesh* mesh) {
    std::map<std::string, aiMatrix4x4> found;
    // If a bone name appears twice, the later offset matrix replaces the earlier one in the map.
    for (unsigned b = 0; b < mesh->mNumBones; ++b) found[mesh->mBones[b]->mName.C_Str()] = mesh->mBones[b]->mOffsetMatrix;
    return found;
}

// Assimp (validation on) reads the re-meshed rig as the template's rig carrying the model: the
// same node tree, bone offsets and material, the model corner by corner, and the file's weights.
TEST(FbxTemplateAssimp, ReadsTheTemplatesRigWithTheModelAndItsWeights) {
    ASSERT_BLENDER_TEMPLATES();
    const TemplateModel model;
    const velmora_test::TempFolder folder;
    const std::string out = folder / "out.fbx";
    saveFbxModelWithTemplate(model.modelPath, model.skeletonPath, BlenderTemplates::get().centimetres, out);

    Assimp::Importer templateImporter, outputImporter;
    // Only structure validation is requested and no other post-processing, so the test sees
    // Assimp's plain reading of the file's faces and corners.
    const unsigned flags = aiProcess_ValidateDataStructure;
    const aiScene* rig = templateImporter.ReadFile(BlenderTemplates::get().centimetres, flags);
    ASSERT_NE(rig, nullptr) << templateImporter.GetErrorString();
    const aiScene* ai = outputImporter.ReadFile(out, flags);
    ASSERT_NE(ai, nullptr) << outputImporter.GetErrorString();

    std::vector<std::string> rigNodes, outNodes;
    nodeNames(rig->mRootNode, rigNodes);
    nodeNames(ai->mRootNode, outNodes);
    EXPECT_EQ(outNodes, rigNodes);

    const aiMesh* mesh = onlyMesh(ai);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mNumFaces, model.faces.size());
    ASSERT_TRUE(mesh->HasNormals());
    ASSERT_TRUE(mesh->HasTextureCoords(0));
    vorlune::Mesh loaded(model.modelPath, false, true, false);
    // Assimp gives each face corner its own vertex, so this maps an Assimp vertex index back to
    // the model vertex it came from; -1 marks indices that no face names.
    std::vector<int> vertexOfCorner(mesh->mNumVertices, -1);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned corner = mesh->mFaces[f].mIndices[c];
            const std::size_t v = model.faces[f][c];
            vertexOfCorner[corner] = int(v);
            const cv::Point3f& p = model.vertices[v];
            // The model is in metres and the rig in centimetres, so a z of 0.3 m must read as 30.
            // The y coordinate is 0 for every lattice vertex, so only x and z are checked.
            EXPECT_NEAR(mesh->mVertices[corner].x, p.x * 100.0f, 1e-4f);
            EXPECT_NEAR(mesh->mVertices[corner].z, p.z * 100.0f, 1e-4f);
            EXPECT_NEAR(mesh->mNormals[corner].y, loaded.verticesNormals[v].y, 1e-6f);
            EXPECT_NEAR(mesh->mTextureCoords[0][corner].x, model.uvMapping[f][c].x, 1e-6);
            // The v coordinate is flipped: a model v of 0.8 must read as 0.2.
            EXPECT_NEAR(mesh->mTextureCoords[0][corner].y, 1.0 - model.uvMapping[f][c].y, 1e-6);
        }
    }

    // Per model vertex, bone name -> weight as Assimp gives it on any of the vertex's corners.
    const char* boneNames[] = {"Root", "Spine", "Head"};
    std::vector<std::map<std::string, float>> weights(model.vertices.size());
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
        for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
            const aiVertexWeight& weight = mesh->mBones[b]->mWeights[w];
            // Several corners share one model vertex, so a later corner overwrites that vertex's
            // entry for the same bone.
            weights[std::size_t(vertexOfCorner[weight.mVertexId])][mesh->mBones[b]->mName.C_Str()] = weight.mWeight;
        }
    for (std::size_t v = 0; v < model.vertices.size(); ++v) {
        std::map<std::string, float> expected;
        float sum = 0.0f;
        for (int slot = 0; slot < 4; ++slot)
            if (model.weights[v][slot] > 0) expected[boneNames[model.bones[v][slot]]] = model.weights[v][slot];
        for (const auto& entry : weights[v]) sum += entry.second;
        EXPECT_EQ(weights[v], expected) << "vertex " << v;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << "vertex " << v;
    }

    const aiMesh* rigMesh = onlyMesh(rig);
    ASSERT_NE(rigMesh, nullptr);
    const auto expectedOffsets = offsets(rigMesh);
    const auto writtenOffsets = offsets(mesh);
    // The template rig has three bones, so the output must carry exactly three offsets, each equal
    // to the template's within 1e-6.
    ASSERT_EQ(writtenOffsets.size(), 3u);
    for (const auto& [name, matrix] : expectedOffsets) {
        ASSERT_TRUE(writtenOffsets.count(name)) << name;
        EXPECT_TRUE(writtenOffsets.at(name).Equal(matrix, 1e-6f)) << name;
    }

    aiString material;
    // The name is read from the output's material at the mesh's material index.
    ai->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
    EXPECT_STREQ(material.C_Str(), "BodyMaterial");
}

}  // namespace

#endif
