/*
 * Round-trips exported FBX files through the Assimp importer, and is built only when Assimp is
 * available. Both tests write the fixture square to disk. One goes through saveModel, picked by
 * the .fbx extension, and the other through the blendshape conversion. Each file is read back with
 * structure validation and handed to expectSquare, which checks geometry corner by corner, the
 * unit factor, the material name, the diffuse texture reference and the embedded image bytes. The
 * blendshape test also checks the vertex positions of each anim mesh.
 */
#ifdef VELMORA_HAVE_ASSIMP

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "fbx_sdk/test/assimpSceneQueries.hpp"
#include "fbx_utils/test/fbxExportFixtures.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using fbxexport_test::squareMesh;
using fbxtest::findNode;
using fbxtest::metadataNumber;
using velmora_test::TempFolder;

// Builds an 8 x 8 three-channel image whose first channel depends on seed, so two seeds give
// different pixels and different PNG bytes. Values wrap through the uchar cast: seed 90 at x = 7
// gives 300, which is stored as 44.
cv::Mat checkerTexture(int seed) {
    cv::Mat image(8, 8, CV_8UC3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(seed + x * 30), uchar(y * 30), 200);
    return image;
}

// What every file we write must show an importer: the mesh corner by corner, material, texture.
void expectSquare(const aiScene* ai, const vorlune::Mesh& mesh, const std::string& textureName,
                  const std::string& embeddedBytes) {
    const aiNode* head = findNode(ai->mRootNode, "Head");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->mNumMeshes, 1u);
    const aiMesh* m = ai->mMeshes[head->mMeshes[0]];
    ASSERT_EQ(m->mNumFaces, mesh.faces.size());
    ASSERT_TRUE(m->HasNormals());
    ASSERT_TRUE(m->HasTextureCoords(0));
    // Geometry is matched through the imported face indices rather than by position in the vertex
    // array, because the importer may lay vertices out per corner. Corner c of face f is compared
    // with fixture vertex mesh.faces[f][c].
    for (unsigned f = 0; f < m->mNumFaces; ++f)
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned corner = m->mFaces[f].mIndices[c];
            const cv::Point3f& p = mesh.vertices[mesh.faces[f][c]];
            EXPECT_EQ(m->mVertices[corner], aiVector3D(p.x, p.y, p.z)) << "face " << f << " corner " << c;
            // The square lies in the z = 0 plane, so every corner normal must be +z.
            EXPECT_NEAR(m->mNormals[corner].z, 1.0f, 1e-6f);
            const cv::Point2d& uv = mesh.parametrization.uvMapping[f][c];
            EXPECT_FLOAT_EQ(m->mTextureCoords[0][corner].x, float(uv.x));
            // V is stored flipped, so the fixture's (0.25, 0.75) must import as (0.25, 0.25).
            EXPECT_FLOAT_EQ(m->mTextureCoords[0][corner].y, float(1.0 - uv.y));
        }
    EXPECT_DOUBLE_EQ(metadataNumber(ai->mMetaData, "UnitScaleFactor"), 100.0);

    const aiMaterial* material = ai->mMaterials[m->mMaterialIndex];
    aiString name, texture;
    material->Get(AI_MATKEY_NAME, name);
    EXPECT_STREQ(name.C_Str(), "head_material");
    ASSERT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
    // Only the file name is searched for, so the check holds whether the stored reference is
    // absolute or relative.
    EXPECT_NE(std::string(texture.C_Str()).find(std::filesystem::path(textureName).filename().string()),
              std::string::npos)
        << texture.C_Str();
    ASSERT_EQ(ai->mNumTextures, 1u) << "embedded image";
    // For a compressed embedded texture, Assimp leaves mHeight at 0 and puts the byte count in
    // mWidth, so this string is the whole embedded file. It must equal the PNG bytes given by the
    // caller.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ai->mTextures[0]->pcData), ai->mTextures[0]->mWidth),
              embeddedBytes);
}

// Saving by extension writes the image first, so the file embeds the new image and not the stale
// file that was there before.
TEST(FbxExportAssimp, SaveModelByExtensionEmbedsTheFreshTexture) {
    TempFolder dir;
    const vorlune::Mesh mesh = squareMesh();
    const std::string textureName = dir / "skin.png";
    // Puts a stale image (seed 0) where the export will write its texture, so the test can tell
    // whether the exporter replaced it before embedding.
    cv::imwrite(textureName, checkerTexture(0));
    const std::string stale = velmora_test::readFile(textureName);
    const cv::Mat texture = checkerTexture(90);

    ondrel::saveModel(dir / "square.fbx", &mesh.vertices, nullptr, &mesh.faces, &mesh.parametrization.uvMapping,
                      textureName, &texture, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr,
                      nullptr);
    const std::string fresh = velmora_test::readFile(textureName);
    ASSERT_NE(fresh, stale);
    // PNG is lossless, so the image read back must match the texture exactly, with a largest
    // difference of 0.
    EXPECT_EQ(cv::norm(cv::imread(textureName), texture, cv::NORM_INF), 0.0);

    Assimp::Importer importer;
    // With validation on, ReadFile returns null for an inconsistent scene, and the reason is
    // available through GetErrorString.
    const aiScene* ai = importer.ReadFile(dir / "square.fbx", aiProcess_ValidateDataStructure);
    ASSERT_NE(ai, nullptr) << importer.GetErrorString();
    expectSquare(ai, mesh, textureName, fresh);
    // The scene holds the single Head mesh, so index 0 is that mesh.
    EXPECT_EQ(ai->mMeshes[0]->mNumAnimMeshes, 0u) << "saving by extension writes no blendshapes";
}

TEST(FbxExportAssimp, MeshWithBlendshapesGivesOneAnimMeshPerBlendshape) {
    TempFolder dir;
    vorlune::Mesh mesh = squareMesh();
    mesh.parametrization.texture = checkerTexture(40);
    FBXExportParameters p = FBXExportParameters::defaultParameters();
    p.exportAsFbx2014 = false;
    p.singleBlendShapeDeformer = true;
    const std::string textureName = dir / "tex.png";
    vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, textureName, p, dir / "head.fbx", nullptr);
    // squareMesh sets no normals, so a count equal to the vertex count shows that the conversion
    // computed them into this mesh.
    ASSERT_EQ(mesh.verticesNormals.size(), mesh.vertices.size()) << "normals stay with the caller's mesh";

    Assimp::Importer importer;
    const aiScene* ai = importer.ReadFile(dir / "head.fbx", aiProcess_ValidateDataStructure);
    ASSERT_NE(ai, nullptr) << importer.GetErrorString();
    // The conversion writes the texture itself to textureName, so the bytes now on disk are what
    // must be embedded.
    expectSquare(ai, mesh, textureName, velmora_test::readFile(textureName));
    const aiMesh* m = ai->mMeshes[findNode(ai->mRootNode, "Head")->mMeshes[0]];
    // One anim mesh per blendshape, in name order: blink comes before smile even though the
    // fixture lists smile first.
    ASSERT_EQ(m->mNumAnimMeshes, 2u);
    const char* names[] = {"blink", "smile"};
    for (unsigned s = 0; s < 2; ++s) {
        const aiAnimMesh* target = m->mAnimMeshes[s];
        // Matching by containment tolerates any extra text the importer puts around the channel
        // name.
        EXPECT_NE(std::string(target->mName.C_Str()).find(names[s]), std::string::npos) << target->mName.C_Str();
        const std::vector<cv::Point3f>& absolute = mesh.blendshapes.at(names[s]);
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned corner = m->mFaces[f].mIndices[c];
                const cv::Point3f& q = absolute[mesh.faces[f][c]];
                // Targets hold absolute positions and are checked per corner like the base mesh;
                // for blink, the corners on vertex 0 must sit at x = 0.25.
                EXPECT_EQ(target->mVertices[corner], aiVector3D(q.x, q.y, q.z)) << names[s] << " corner " << corner;
            }
    }
}

}  // namespace

#endif  // VELMORA_HAVE_ASSIMP
