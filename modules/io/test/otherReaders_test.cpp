// Readers of other authors on our VRML, SMD, STL and PLY files (Blender, three.js, Assimp), and our
// STL reader on their files. Each external program runs once per test suite for all its files.

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <map>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/io/stlFiles.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "utils/test/testSupport.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// A textured tetrahedron-like patch whose numbers need their digits.
struct Patch {
    // Positions such as 1.2345678f and 1e-3f need every digit of a float, because the checks below
    // compare positions read back by other programs with EXPECT_EQ, not within a tolerance.
    Points vertices{{0.1f, -2.5f, 3}, {1.2345678f, 0, 1e-3f}, {-4, 5, 6}, {7, 8.25f, 9}};
    // Three triangles over four vertices. Vertex 1 is in every face, so readers that give each
    // face its own corners hold 9 corners, not 4.
    Faces faces{{0, 1, 2}, {2, 1, 3}, {0, 3, 1}};
    // One list per face, with one coordinate per corner in that face's corner order. Vertex 3 gets
    // (0.75, 1) in face 1 but (0.3, 0.6) in face 2, so coordinates can only be checked per corner,
    // not per vertex.
    UvMapping uv{{{0.125, 0.875}, {1, 0}, {0.5, 0.25}},
                 {{0.5, 0.25}, {1, 0}, {0.75, 1}},
                 {{0.125, 0.875}, {0.3, 0.6}, {1, 0}}};
};

// If the text does not parse, a non-fatal failure records the errors and the whole text. The value
// is returned as the parser left it, so the later size ASSERTs on it are what stop the test.
Json::Value parseJson(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    if (!Json::parseFromStream(builder, in, &value, &errors)) ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    return value;
}

// Faces are read but dropped. The tests expect three vertices per face in file order, and
// `normals`, when given, receives whatever the reader stores for them.
Points readStl(const std::string& path, Points* normals = nullptr) {
    Points vertices;
    Faces faces;
    ondrel::loadModelFromBinSTL(path, &vertices, normals, &faces);
    return vertices;
}

// Blender 3.4 imports our VRML and STL files and exports its own binary STL, all in one run: a
// test of its own per check would start Blender once per check.
TEST(OtherReadersBlender, ImportsOurVrmlAndStlAndWeReadItsStl) {
    TempFolder dir;
    const Patch p;
    // A small image is written in the folder. The VRML below names its texture
    // "textures/skin.png", and the check further down expects Blender to report a single image
    // named "skin.png".
    cv::imwrite(dir / "skin.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    ondrel::saveModelToVRML(dir / "patch.wrl", &p.vertices, &p.faces, &p.uv, "textures/skin.png", nullptr, nullptr,
                            PhysicalUnits(1), false);
    ondrel::saveModelToBinSTL(dir / "patch.stl", &p.vertices, nullptr, &p.faces);
    // The arguments after "--" go to the script: first the result file, then each model to import.
    // The script also writes a binary STL export for each STL it imports, which is read back
    // further down.
    ASSERT_EQ(velmora_test::runTool({"blender", "-b", "--factory-startup", "--python",
                                     std::string(VELMORA_SOURCE_DIR) + "/tests/blender/importModels.py", "--",
                                     dir / "result.json", dir / "patch.wrl", dir / "patch.stl"}),
              0)
        << "blender did not run";
    // The results are keyed by the model path as passed on the command line, and each entry is a
    // list of meshes.
    const Json::Value result = parseJson(velmora_test::readFile(dir / "result.json"));

    {
        SCOPED_TRACE("VRML: faces, mesh-local positions, loop UVs (u, 1 - v), image");
        const Json::Value& m = result[dir / "patch.wrl"][0];
        ASSERT_EQ(m["faces"].size(), p.faces.size());
        ASSERT_EQ(m["positions"].size(), p.vertices.size());
        // Positions are compared by index, so Blender must keep the VRML's vertex order and values
        // exactly.
        for (Json::ArrayIndex i = 0; i < m["positions"].size(); ++i) {
            EXPECT_FLOAT_EQ(m["positions"][i][0].asFloat(), p.vertices[i].x) << i;
            EXPECT_FLOAT_EQ(m["positions"][i][1].asFloat(), p.vertices[i].y) << i;
            EXPECT_FLOAT_EQ(m["positions"][i][2].asFloat(), p.vertices[i].z) << i;
        }
        // Blender's UVs are per loop: three per triangle, in face order.
        ASSERT_EQ(m["uv"].size(), 3 * p.faces.size());
        for (size_t j = 0; j < p.faces.size(); ++j)
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(m["faces"][Json::ArrayIndex(j)][Json::ArrayIndex(k)].asUInt64(), p.faces[j][k]);
                const Json::Value& uv = m["uv"][Json::ArrayIndex(3 * j + k)];
                EXPECT_NEAR(uv[0].asDouble(), p.uv[j][k].x, 1e-6) << j << " " << k;
                // Blender's v is flipped. For example, corner (0.125, 0.875) must come back as
                // (0.125, 0.125).
                EXPECT_NEAR(uv[1].asDouble(), 1 - p.uv[j][k].y, 1e-6) << j << " " << k;
            }
        ASSERT_EQ(m["images"].size(), 1u);
        EXPECT_EQ(m["images"][0].asString(), "skin.png");
    }
    {
        SCOPED_TRACE("STL: each face's corners");
        // STL has no shared vertices, so Blender's position order is not checked. Each face corner
        // is looked up through its own index instead.
        const Json::Value& m = result[dir / "patch.stl"][0];
        ASSERT_EQ(m["faces"].size(), p.faces.size());
        for (Json::ArrayIndex j = 0; j < m["faces"].size(); ++j)
            for (Json::ArrayIndex k = 0; k < 3; ++k) {
                const Json::Value& at = m["positions"][m["faces"][j][k].asUInt()];
                EXPECT_EQ(cv::Point3f(at[0].asFloat(), at[1].asFloat(), at[2].asFloat()), p.vertices[p.faces[j][k]]);
            }
    }
    {
        SCOPED_TRACE("Blender's binary STL read by us");
        // Blender's export sits next to the imported STL, with ".blender.stl" appended to its
        // name.
        const Points theirs = readStl(dir / "patch.stl.blender.stl");
        // 3 faces × 3 corners = 9 vertices, with no merging of shared corners.
        ASSERT_EQ(theirs.size(), 3 * p.faces.size());
        for (size_t j = 0; j < p.faces.size(); ++j)
            for (size_t k = 0; k < 3; ++k) EXPECT_EQ(theirs[3 * j + k], p.vertices[p.faces[j][k]]) << j << " " << k;
    }
}

// three.js's VRMLLoader under Node parses our VRML, once for all files of the suite.
TEST(OtherReadersThree, ParsesOurVrmlWithUvAndTextureUrl) {
    TempFolder dir;
    const Patch p;
    ondrel::saveModelToVRML(dir / "patch.wrl", &p.vertices, &p.faces, &p.uv, "a/skin.png", nullptr, nullptr,
                            PhysicalUnits(1), false);
    // This VRML has no coordinates and an empty texture path, to check that a model without a
    // texture parses to no URLs.
    ondrel::saveModelToVRML(dir / "bare.wrl", &p.vertices, &p.faces, nullptr, "", nullptr, nullptr, PhysicalUnits(1),
                            false);
    // The Node script prints one JSON object to stdout, keyed by each file path it was given.
    const Json::Value result = parseJson(velmora_test::toolOutput(
        {"node", std::string(VELMORA_SOURCE_DIR) + "/tests/node/vrmlScene.mjs", dir / "patch.wrl", dir / "bare.wrl"}));

    const Json::Value& textured = result[dir / "patch.wrl"];
    ASSERT_EQ(textured["meshes"].size(), 1u) << textured.toStyledString();
    const Json::Value& positions = textured["meshes"][0]["positions"];
    const Json::Value& uv = textured["meshes"][0]["uv"];
    // three.js geometry here is non-indexed. Each corner has 3 floats of position and 2 of UV, so
    // 3 faces give 27 and 18 values.
    ASSERT_EQ(positions.size(), 9 * p.faces.size());
    ASSERT_EQ(uv.size(), 6 * p.faces.size());
    for (size_t j = 0; j < p.faces.size(); ++j)
        for (size_t k = 0; k < 3; ++k) {
            // Corners are numbered 3j + k. For example, face 1, corner 2 is corner 5: position
            // values 15 to 17 and UV values 10 and 11.
            const Json::ArrayIndex corner = Json::ArrayIndex(3 * j + k);
            const cv::Point3f& v = p.vertices[p.faces[j][k]];
            EXPECT_EQ(cv::Point3f(positions[3 * corner].asFloat(), positions[3 * corner + 1].asFloat(),
                                  positions[3 * corner + 2].asFloat()),
                      v);
            EXPECT_NEAR(uv[2 * corner].asDouble(), p.uv[j][k].x, 1e-6);
            EXPECT_NEAR(uv[2 * corner + 1].asDouble(), 1 - p.uv[j][k].y, 1e-6);
        }
    // The VRML names "a/skin.png", yet the loader's URL list must hold just "skin.png".
    EXPECT_EQ(textured["urls"], parseJson("[\"skin.png\"]"));

    const Json::Value& bare = result[dir / "bare.wrl"];
    ASSERT_EQ(bare["meshes"].size(), 1u) << bare.toStyledString();
    EXPECT_EQ(bare["meshes"][0]["positions"].size(), 9 * p.faces.size());
    EXPECT_EQ(bare["urls"].size(), 0u);
}

// Saves `vertices` as binary PLY with given but empty faces and texture coordinates, as a mesh
// without faces is saved.
void savePlyWithoutFaces(const std::string& path, const Points& vertices) {
    // Empty but non-null face and UV vectors are passed, as for a saved mesh with no faces.
    const Faces noFaces;
    const UvMapping noUv;
    ondrel::saveModelToBinPLY(path, &vertices, nullptr, &noFaces, &noUv, "", nullptr, nullptr, nullptr,
                              PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
}

// three.js's PLYLoader parses our PLY files of vertices without faces, and of nothing at all.
TEST(OtherReadersThree, ParsesOurPlyWithoutFacesAndWithoutVertices) {
    TempFolder dir;
    const Patch p;
    savePlyWithoutFaces(dir / "points.ply", p.vertices);
    // A PLY with zero vertices as well, which the loader must still accept.
    savePlyWithoutFaces(dir / "empty.ply", {});
    const Json::Value result = parseJson(velmora_test::toolOutput(
        {"node", std::string(VELMORA_SOURCE_DIR) + "/tests/node/plyGeometry.mjs", dir / "points.ply", dir / "empty.ply"}));

    const Json::Value& points = result[dir / "points.ply"];
    // A missing "error" member means the loader did not throw on this file.
    ASSERT_TRUE(points["error"].isNull()) << points["error"].asString();
    ASSERT_EQ(points["positions"].size(), 3 * p.vertices.size());
    for (Json::ArrayIndex i = 0; i < p.vertices.size(); ++i)
        EXPECT_EQ(cv::Point3f(points["positions"][3 * i].asFloat(), points["positions"][3 * i + 1].asFloat(),
                              points["positions"][3 * i + 2].asFloat()),
                  p.vertices[i]);
    // Faceless geometry must have no index attribute at all, not an empty one.
    EXPECT_TRUE(points["indices"].isNull());

    const Json::Value& empty = result[dir / "empty.ply"];
    ASSERT_TRUE(empty["error"].isNull()) << empty["error"].asString();
    EXPECT_EQ(empty["positions"].size(), 0u);
}

#ifdef VELMORA_HAVE_ASSIMP

TEST(OtherReadersAssimp, ReadsOurPlyWithoutFacesAsItsPoints) {
    TempFolder dir;
    const Patch p;
    savePlyWithoutFaces(dir / "points.ply", p.vertices);
    Assimp::Importer importer;
    // Flags 0 ask Assimp for no post-processing, so the vertices stay as the file holds them.
    const aiScene* scene = importer.ReadFile(dir / "points.ply", 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    EXPECT_EQ(mesh->mNumFaces, 0u);
    ASSERT_EQ(mesh->mNumVertices, p.vertices.size());
    for (unsigned i = 0; i < mesh->mNumVertices; ++i)
        EXPECT_EQ(cv::Point3f(mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z), p.vertices[i]) << i;
}

TEST(OtherReadersAssimp, ReadsOurSmdWithBoneNamesAndWeights) {
    TempFolder dir;
    Patch p;
    p.vertices[1].x = 1.25f;  // SMD numbers have six digits
    vorlune::BonesData bones;
    // The bone names carry their own quotes. The check below expects Assimp to report them as root
    // and head, without quotes.
    bones.bones[0].name = "\"root\"";
    bones.bones[0].parent = -1;
    bones.bones[1].name = "\"head\"";
    bones.bones[1].parent = 0;
    // One list per vertex, indexed like `vertices`, of {bone, weight} pairs. Vertices 1 and 3
    // split between both bones.
    bones.links = {{{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}, {{1, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}};
    const Points normals{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0.6f, 0.8f}};
    // A frame-0 skeleton block with CRLF line ends, one line per bone.
    const std::string skeleton = "skeleton\r\ntime 0\r\n  0 0 0 0 0 0 0\r\n  1 0 1 0 0 0 0\r\nend\r\n";
    ondrel::saveModelToSMD(dir / "m.smd", &p.vertices, &normals, &p.faces, &p.uv, nullptr, &bones, &skeleton, false);

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(dir / "m.smd", 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    ASSERT_EQ(mesh->mNumFaces, p.faces.size());
    ASSERT_TRUE(mesh->HasNormals() && mesh->HasTextureCoords(0));
    // Weights by bone name and corner position.
    std::map<std::string, std::map<std::tuple<float, float, float>, float>> weights;
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
        for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
            // Assimp's weights point at its own vertex ids. Keying them by position works only
            // because the four positions here are all distinct.
            const aiVector3D& v = mesh->mVertices[mesh->mBones[b]->mWeights[w].mVertexId];
            weights[mesh->mBones[b]->mName.C_Str()][{v.x, v.y, v.z}] = mesh->mBones[b]->mWeights[w].mWeight;
        }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
        for (unsigned k = 0; k < 3; ++k) {
            // `corner` indexes Assimp's arrays, while `i` is our vertex for the same corner. The
            // checks assume Assimp keeps our face and corner order.
            const unsigned corner = mesh->mFaces[f].mIndices[k];
            const size_t i = p.faces[f][k];
            const aiVector3D& v = mesh->mVertices[corner];
            EXPECT_EQ(cv::Point3f(v.x, v.y, v.z), p.vertices[i]) << f << " " << k;
            const aiVector3D& n = mesh->mNormals[corner];
            EXPECT_EQ(cv::Point3f(n.x, n.y, n.z), normals[i]) << f << " " << k;
            const aiVector3D& t = mesh->mTextureCoords[0][corner];
            // Unlike the VRML readers above, SMD UVs are compared without flipping v.
            EXPECT_NEAR(t.x, p.uv[f][k].x, 1e-6) << f << " " << k;
            EXPECT_NEAR(t.y, p.uv[f][k].y, 1e-6) << f << " " << k;
            for (const vorlune::BoneLink& link : bones.links[i]) {
                const std::string name = link.bone == 0 ? "root" : "head";
                // The extra parentheses keep the braced key, which has commas, as one macro
                // argument.
                EXPECT_FLOAT_EQ((weights[name][{v.x, v.y, v.z}]), link.weight) << name << " " << f << " " << k;
            }
        }
    }
}

TEST(OtherReadersAssimp, ReadsOurStlExactlyAndWeReadItsBinaryStl) {
    TempFolder dir;
    const Patch p;
    // The STL is saved without normals. Our own reader then supplies what the file holds, one
    // normal per face, used as `ourNormals[f]` below.
    ondrel::saveModelToBinSTL(dir / "ours.stl", &p.vertices, nullptr, &p.faces);
    Points ourNormals;
    readStl(dir / "ours.stl", &ourNormals);

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(dir / "ours.stl", 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    ASSERT_EQ(mesh->mNumFaces, p.faces.size());
    ASSERT_TRUE(mesh->HasNormals());
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned corner = mesh->mFaces[f].mIndices[k];
            const aiVector3D& v = mesh->mVertices[corner];
            const aiVector3D& n = mesh->mNormals[corner];
            EXPECT_EQ(cv::Point3f(v.x, v.y, v.z), p.vertices[p.faces[f][k]]);
            // Assimp gives each corner its face's normal, which must equal the file's normal
            // exactly, and that normal must be of unit length.
            EXPECT_EQ(cv::Point3f(n.x, n.y, n.z), ourNormals[f]);
            EXPECT_NEAR(cv::norm(ourNormals[f]), 1.0, 1e-6);
        }

    // Assimp's own binary export of what it read comes back to the same corners.
    Assimp::Exporter exporter;
    // "stlb" is Assimp's id for binary STL export, which our reader must then read corner for
    // corner.
    ASSERT_EQ(exporter.Export(scene, "stlb", dir / "theirs.stl"), AI_SUCCESS) << exporter.GetErrorString();
    const Points theirs = readStl(dir / "theirs.stl");
    ASSERT_EQ(theirs.size(), 3 * p.faces.size());
    for (size_t f = 0; f < p.faces.size(); ++f)
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(theirs[3 * f + k], p.vertices[p.faces[f][k]]);
}

#endif

}  // namespace
