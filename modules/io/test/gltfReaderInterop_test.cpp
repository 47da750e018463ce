/*
 * Builds a textured 4 x 4 OBJ grid in a temporary folder, turns it into glTF with outside tools
 * (gltfpack, the npm obj2gltf, Blender, Assimp's exporter) and checks that vorlune::GltfReader
 * reads back the grid's triangle count, positions, texture coordinates and texture. writeGrid
 * writes the OBJ, MTL and PNG and records the exact positions; expectGrid reads a converted file
 * through GetMesh and matches it against that record. A second group builds a small skinned,
 * morphed or animated strip directly as an aiScene with stripScene and addKneeAnimation, exports
 * it with Assimp, and compares our reader with Assimp's own import of the same file. Another check
 * rebuilds GetMesh's outputs from the reader's single-step methods through readBySteps and
 * compares them with GetMesh. The Assimp-based part is compiled only when VELMORA_HAVE_ASSIMP is
 * defined; the Blender steps skip when Blender is absent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include "ondrel/io/gltfLoad.hpp"
#include "io/test/gltfReadOutputs.hpp"
#include "ondrel/io/gltfReader.hpp"
#include "utils/test/testSupport.hpp"

// glTF files that other authors' tools make at test time from one textured OBJ grid read with
// the triangle count and coordinates of their source.

namespace {

using velmora_test::TempFolder;
using Point = std::tuple<float, float, float>;

constexpr int kGrid = 4;  // 4 x 4 vertices, 18 triangles
// Two triangles per grid cell, over 3 x 3 cells: 2 * 3 * 3 = 18.
constexpr size_t kTriangles = 2 * (kGrid - 1) * (kGrid - 1);

// What a converted file is checked against: the written OBJ's path, which is passed to the tools
// as input, and the set of source positions.
struct SourceGrid {
    std::string obj;
    // Built from exact float products such as 3 * 0.25f. The OBJ text carries six decimals, so
    // expectGrid matches within 1e-4 rather than exactly.
    std::set<Point> positions;
};

// A grid in the z = 0.5 plane with texture coordinates x / 3, y / 3 and a PNG texture.
SourceGrid writeGrid(const TempFolder& folder) {
    SourceGrid grid;
    // The material line lets converters find grid.mtl and, through it, the PNG texture.
    std::string obj = "mtllib grid.mtl\nusemtl skin\n";
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            // std::to_string prints six decimals, so x = 1 gives "0.250000" and texture coordinate
            // 1 / 3 gives "0.333333".
            obj += "v " + std::to_string(x * 0.25) + " " + std::to_string(y * 0.5) + " 0.5\n";
            obj += "vt " + std::to_string(x / 3.0) + " " + std::to_string(y / 3.0) + "\n";
            grid.positions.insert({x * 0.25f, y * 0.5f, 0.5f});
        }
    for (int y = 0; y + 1 < kGrid; ++y)
        for (int x = 0; x + 1 < kGrid; ++x) {
            // OBJ indices start at 1, hence the + 1. The cell x = 0, y = 0 gives a = 1, b = 2, c =
            // 5, d = 6, split into faces (1, 2, 6) and (1, 6, 5).
            const int a = y * kGrid + x + 1, b = a + 1, c = a + kGrid, d = c + 1;
            // Each corner uses the same number for position and texture coordinate, because both
            // lists were written in the same order, one entry per grid vertex.
            for (const auto& [p, q, r] : {std::tuple{a, b, d}, std::tuple{a, d, c}})
                obj += "f " + std::to_string(p) + "/" + std::to_string(p) + " " + std::to_string(q) + "/" +
                       std::to_string(q) + " " + std::to_string(r) + "/" + std::to_string(r) + "\n";
        }
    folder.write("grid.mtl", "newmtl skin\nKd 1 1 1\nmap_Kd grid.png\n");
    // An 8 x 8 single-colour image; expectGrid checks only its size, so any exporter that carries
    // the texture through passes.
    cv::imwrite(folder / "grid.png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)));
    grid.obj = folder.write("grid.obj", obj);
    return grid;
}

// Reads `path` and checks triangles, coordinates, texture coordinate count and the texture (a file,
// or a buffer view as embedding exporters store it) against the grid.
void expectGrid(const std::string& path, const SourceGrid& grid, bool withUv) {
    // expectGrid runs several times in one test, so each failure is labelled with the file it came
    // from.
    SCOPED_TRACE(path);
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    cv::Mat texture;
    try {
        // The texture output is requested and the other outputs are null. A throw becomes a test
        // failure, and FAIL leaves this function before any check runs on empty outputs.
        vorlune::GltfReader(path).GetMesh(&xyz, &faces, &uv, &texture, nullptr, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    EXPECT_EQ(faces.size(), kTriangles);
    // A hard stop, so the loop below never reads past the end with a partial triple.
    ASSERT_EQ(xyz.size() % 3, 0u);
    // Each vertex read must lie within 1e-4 of some source position. Converters may reorder or
    // duplicate vertices, so membership is tested rather than order.
    for (size_t i = 0; i < xyz.size(); i += 3) {
        bool found = false;
        for (const Point& p : grid.positions)
            found = found || (std::abs(std::get<0>(p) - xyz[i]) < 1e-4f && std::abs(std::get<1>(p) - xyz[i + 1]) < 1e-4f &&
                              std::abs(std::get<2>(p) - xyz[i + 2]) < 1e-4f);
        EXPECT_TRUE(found) << xyz[i] << " " << xyz[i + 1] << " " << xyz[i + 2];
    }
    if (withUv) {
        // Texture coordinates come per face corner, two floats each: 6 * 18 = 108. Callers pass
        // false to skip this count.
        EXPECT_EQ(uv.size(), 6 * kTriangles);
    }
    // The texture must arrive as 8 x 8 whether the exporter wrote it as a separate file or
    // embedded it.
    EXPECT_EQ(texture.size(), cv::Size(8, 8));
}

// A missing gltfpack fails this test instead of skipping it. -noq turns quantization off, and that
// output must read like the source. The default, quantized output must be refused when the reader
// is constructed, with a message naming KHR_mesh_quantization.
TEST(GltfReaderInterop, GltfpackFilesReadWithoutQuantizationAndAreRefusedWithIt) {
    ASSERT_TRUE(velmora_test::haveTool("gltfpack")) << "gltfpack (Debian package gltfpack) is not installed";
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    ASSERT_EQ(velmora_test::runTool({"gltfpack", "-noq", "-i", grid.obj, "-o", folder / "plain.gltf"}), 0);
    expectGrid(folder / "plain.gltf", grid, false);
    ASSERT_EQ(velmora_test::runTool({"gltfpack", "-i", grid.obj, "-o", folder / "quantized.gltf"}), 0);
    try {
        // Constructing the reader alone must throw; reaching the next statement means the file was
        // accepted.
        vorlune::GltfReader reader(folder / "quantized.gltf");
        ADD_FAILURE() << "a quantized file read";
    } catch (const vorlune::GltfReaderError& error) {
        EXPECT_NE(std::string(error.what()).find("KHR_mesh_quantization"), std::string::npos) << error.what();
    }
}

TEST(GltfReaderInterop, Obj2gltfFilesRead) {
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    // The converter is taken from the project's own node_modules, installed by npm ci. It runs
    // once with defaults and once with --separate, and both outputs are checked with texture
    // coordinates.
    const std::string tool = std::string(VELMORA_SOURCE_DIR) + "/tests/node/node_modules/obj2gltf/bin/obj2gltf.js";
    ASSERT_EQ(velmora_test::runTool({"node", tool, "-i", grid.obj, "-o", folder / "embedded.gltf"}), 0)
        << "npm obj2gltf missing: run npm ci --prefix tests/node";
    expectGrid(folder / "embedded.gltf", grid, true);
    ASSERT_EQ(velmora_test::runTool({"node", tool, "--separate", "-i", grid.obj, "-o", folder / "separate.gltf"}), 0);
    expectGrid(folder / "separate.gltf", grid, true);
}

TEST(GltfReaderInterop, BlenderExportsRead) {
    // Unlike gltfpack, a missing Blender skips the test.
    if (!velmora_test::haveTool("blender")) GTEST_SKIP() << "Blender is not installed";
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    // Both export formats in one Blender process; no axis conversion either way, because node
    // transforms are not applied to the vertices read.
    const std::string script = "import bpy\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_scene.obj(filepath=r'" + grid.obj + "', axis_forward='Y', axis_up='Z')\n"
                               "for f in ('GLTF_SEPARATE', 'GLTF_EMBEDDED'):\n"
                               "    bpy.ops.export_scene.gltf(filepath=r'" + folder.path() +
                               "/' + f + '.gltf', export_format=f, export_yup=False)\n";
    // -b runs without a window and --factory-startup ignores user settings; runTool's second
    // argument is the file the output goes to.
    ASSERT_EQ(velmora_test::runTool({"blender", "-b", "--factory-startup", "--python-expr", script}, folder / "log"), 0);
    expectGrid(folder / "GLTF_SEPARATE.gltf", grid, true);
    expectGrid(folder / "GLTF_EMBEDDED.gltf", grid, true);
}

// The outputs of GetMesh built by the single steps a host may call instead (one skin at most).
velmora_test::GltfReadOutputs readBySteps(const vorlune::GltfReader& reader) {
    // Fills the same output shapes GetMesh fills, so expectStepsAgreeWithGetMesh can compare field
    // by field.
    velmora_test::GltfReadOutputs read;
    std::vector<float> vertexUv;
    // Running count of vertices read from earlier meshes; each mesh's face indices are offset by
    // it into the concatenated xyz.
    int total = 0;
    for (const vorlune::GltfMesh& mesh : reader.meshes) {
        // ReadFaces receives total before this mesh's count is added, so this mesh's faces start
        // at its own first vertex.
        if (mesh.indices >= 0) reader.ReadFaces(mesh.indices, read.faces, total);
        const int count = mesh.position >= 0 ? reader.ReadVertices(mesh.position, read.xyz) : 0;
        if (mesh.texcoord >= 0) reader.ReadVerticesUv(mesh.texcoord, vertexUv);
        // Only grows, so a later mesh with fewer targets keeps the slots of an earlier one with
        // more.
        if (read.blendshapes.size() < mesh.targets.size()) read.blendshapes.resize(mesh.targets.size());
        for (size_t t = 0; t < mesh.targets.size(); ++t) reader.ReadVertices(mesh.targets[t], read.blendshapes[t]);
        if (mesh.skin >= 0) {
            reader.ReadBones(mesh, read.bones);
            // Links are read for this mesh's count vertices, right after its bones.
            reader.ReadJointsAndWeights(mesh, count, read.bones.links);
        }
        total += count;
    }
    // GetMesh gives texture coordinates per face corner, so the per-vertex values are expanded
    // here. at() throws if a face names a vertex without texture coordinates.
    for (const std::vector<size_t>& face : read.faces)
        for (const size_t v : face)
            read.uv.insert(read.uv.end(), {vertexUv.at(2 * v), vertexUv.at(2 * v + 1)});
    // One frame map per animation, posed from the rest bones gathered above.
    for (size_t a = 0; a < reader.animations.size(); ++a) {
        read.frames.emplace_back();
        reader.ReadAnimation(static_cast<int>(a), read.bones.bones, read.frames.back());
    }
    return read;
}

// Same shape and a largest absolute difference of zero, so only exactly equal values pass.
bool sameMat(const cv::Mat& a, const cv::Mat& b) { return a.size == b.size && cv::norm(a, b, cv::NORM_INF) == 0; }

bool sameBones(const std::map<int, vorlune::Bone>& a, const std::map<int, vorlune::Bone>& b) {
    if (a.size() != b.size()) return false;
    // std::map iterates in key order, so walking both maps side by side pairs equal keys whenever
    // the key sets match.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.children != j->second.children ||
            !sameMat(i->second.translation, j->second.translation) || !sameMat(i->second.rotation, j->second.rotation) ||
            !sameMat(i->second.scale, j->second.scale) ||
            !sameMat(i->second.inverseBindMatrix, j->second.inverseBindMatrix))
            return false;
    return true;
}

// The steps give what GetMesh gives for the file at `path`, and the key quaternion of every
// channel on a bone as ReadAnimatedPropertyForBone reads it stands in the frame of its time.
void expectStepsAgreeWithGetMesh(const std::string& path) {
    SCOPED_TRACE(path);
    const vorlune::GltfReader reader(path);
    velmora_test::GltfReadOutputs whole;
    // Texture, nodes and animations are left null; the rest is what readBySteps rebuilds.
    reader.GetMesh(&whole.xyz, &whole.faces, &whole.uv, nullptr, &whole.blendshapes, &whole.bones, &whole.frames,
                   nullptr, nullptr);
    const velmora_test::GltfReadOutputs steps = readBySteps(reader);
    // Without this, two empty reads would agree trivially.
    EXPECT_FALSE(whole.faces.empty());
    EXPECT_EQ(steps.xyz, whole.xyz);
    EXPECT_EQ(steps.faces, whole.faces);
    EXPECT_EQ(steps.uv, whole.uv);
    EXPECT_EQ(steps.blendshapes, whole.blendshapes);
    EXPECT_EQ(steps.bones.root, whole.bones.root);
    EXPECT_EQ(steps.bones.joints, whole.bones.joints);
    EXPECT_TRUE(sameBones(steps.bones.bones, whole.bones.bones));
    ASSERT_EQ(steps.bones.links.size(), whole.bones.links.size());
    for (size_t v = 0; v < whole.bones.links.size(); ++v)
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(steps.bones.links[v][k].bone, whole.bones.links[v][k].bone);
            EXPECT_EQ(steps.bones.links[v][k].weight, whole.bones.links[v][k].weight);
        }
    ASSERT_EQ(steps.frames.size(), whole.frames.size());
    size_t posed = 0;
    for (size_t a = 0; a < whole.frames.size(); ++a) {
        ASSERT_EQ(steps.frames[a].size(), whole.frames[a].size());
        // The frame maps are keyed by time, so the iterations pair frames in time order.
        for (auto i = steps.frames[a].cbegin(), j = whole.frames[a].cbegin(); i != steps.frames[a].cend(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_TRUE(sameBones(i->second, j->second)) << "at " << j->first;
        }
        // For each channel on a bone, the first and last keys are applied to a copy of the rest
        // bone. The changed property must equal that property in GetMesh's frame at the key's
        // time. Morph-weight channels and channels on non-bone nodes are skipped.
        for (const vorlune::GltfAnimationTarget& channel : reader.animations[a].targets) {
            const auto rest = whole.bones.bones.find(channel.node);
            if (rest == whole.bones.bones.end() || channel.path == "weights") continue;
            // The key count comes from the input accessor, and the key times are read as raw
            // floats from it.
            const int keys = reader.accessors.at(static_cast<size_t>(channel.input)).count;
            const float* times = static_cast<const float*>(reader.GetDataPointer(channel.input, vorlune::GLTF_FLOAT, "SCALAR"));
            ASSERT_NE(times, nullptr);
            for (const int k : {0, keys - 1}) {
                vorlune::Bone bone = rest->second;
                reader.ReadAnimatedPropertyForBone(k, &bone, channel);
                // at() throws when no frame exists at the key's exact time or the frame lacks the
                // bone, and that fails the test.
                const vorlune::Bone& framed = whole.frames[a].at(times[k]).at(channel.node);
                // The channel's path selects the property; any path other than rotation or
                // translation is treated as scale.
                const cv::Mat& expected = channel.path == "rotation"      ? framed.rotation
                                          : channel.path == "translation" ? framed.translation
                                                                          : framed.scale;
                const cv::Mat& got = channel.path == "rotation"      ? bone.rotation
                                     : channel.path == "translation" ? bone.translation
                                                                     : bone.scale;
                EXPECT_TRUE(sameMat(got, expected)) << channel.path << " key " << k;
                ++posed;
            }
        }
    }
    // When the file has animations, at least one key must have been checked.
    EXPECT_EQ(posed > 0, !whole.frames.empty());
}

#ifdef VELMORA_HAVE_ASSIMP
// What our reader gives for a file, with the node names to match Assimp's bones by.
struct OurRead {
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<float>> blendshapes;
    vorlune::BonesData bones;
    // Joint slots hold node indices, and these nodes give the names used to find Assimp's bones.
    std::vector<vorlune::Node> nodes;
};

OurRead readOurs(const std::string& path) {
    OurRead read;
    vorlune::GltfReader(path).GetMesh(&read.xyz, &read.faces, &read.uv, nullptr, &read.blendshapes, &read.bones,
                                      nullptr, &read.nodes, nullptr);
    return read;
}

// Assimp's import of the same file (no post-processing: its vertex order is the file's), one mesh;
// positions, triangles and texture coordinates (Assimp stores 1 - v) compared.
const aiMesh* expectSameGeometry(Assimp::Importer& importer, const std::string& path, const OurRead& ours) {
    // ASSERT macros need a void function, so this helper uses EXPECT and ADD_FAILURE and signals
    // failure with a null return that callers assert on.
    const aiScene* scene = importer.ReadFile(path, 0);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (!scene || scene->mNumMeshes != 1) {
        ADD_FAILURE() << "not one mesh";
        return nullptr;
    }
    const aiMesh* mesh = scene->mMeshes[0];
    EXPECT_EQ(ours.xyz.size(), 3u * mesh->mNumVertices);
    EXPECT_EQ(ours.faces.size(), mesh->mNumFaces);
    // Stops before the per-vertex and per-face loops would index past the shorter side.
    if (ours.xyz.size() != 3u * mesh->mNumVertices || ours.faces.size() != mesh->mNumFaces) return nullptr;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
        EXPECT_THAT(std::vector<float>(ours.xyz.begin() + 3 * v, ours.xyz.begin() + 3 * v + 3),
                    ::testing::ElementsAre(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z));
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned v = mesh->mFaces[f].mIndices[k];
            EXPECT_EQ(ours.faces[f][k], v);
            if (!mesh->HasTextureCoords(0)) continue;
            // Our corner values sit at 6 * f + 2 * k; face 1, corner 2 reads uv[10] and uv[11].
            EXPECT_FLOAT_EQ(ours.uv[6 * f + 2 * k], mesh->mTextureCoords[0][v].x);
            EXPECT_NEAR(ours.uv[6 * f + 2 * k + 1], 1.0f - mesh->mTextureCoords[0][v].y, 1e-6);
        }
    return mesh;
}

// Assimp's glTF2 exporter; its own import of the same file stores 1 - v.
TEST(GltfReaderInterop, AssimpExportsMatchAssimpsImport) {
    TempFolder folder;
    const SourceGrid grid = writeGrid(folder);
    Assimp::Importer importer;
    const aiScene* source = importer.ReadFile(grid.obj, 0);
    ASSERT_NE(source, nullptr);
    Assimp::Exporter exporter;
    // "gltf2" is Assimp's export id for text glTF 2.0.
    ASSERT_EQ(exporter.Export(source, "gltf2", folder / "assimp.gltf"), aiReturn_SUCCESS);
    // A second Importer, since ReadFile on an Importer replaces the scene it owns, and source
    // belongs to the first.
    Assimp::Importer again;
    ASSERT_NE(expectSameGeometry(again, folder / "assimp.gltf", readOurs(folder / "assimp.gltf")), nullptr);
    expectGrid(folder / "assimp.gltf", grid, false);
}

// A strip of 3 x 2 vertices built as an Assimp scene: node "Root" holds the mesh node "Strip"
// and the joints "Hip" -> "Knee" (at x = 1) that bend it; two morph targets when `morphed`.
std::unique_ptr<aiScene> stripScene(bool skinned, bool morphed) {
    // aiScene's destructor deletes the meshes, materials, nodes and animations it points to, so
    // everything below is allocated with new and handed over.
    auto scene = std::make_unique<aiScene>();
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    auto* mesh = new aiMesh();
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{mesh};
    mesh->mName = "Strip";
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 6;
    mesh->mVertices = new aiVector3D[6];
    mesh->mTextureCoords[0] = new aiVector3D[6];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned v = 0; v < 6; ++v) {
        // v / 2 is the column and v % 2 the row: vertices 0 and 1 sit at x = 0, 2 and 3 at x = 1,
        // 4 and 5 at x = 2, all at z = 0.25.
        mesh->mVertices[v] = aiVector3D(static_cast<float>(v / 2), static_cast<float>(v % 2), 0.25f);
        // u = x / 2, so the columns get u = 0, 0.5 and 1, and v is the row.
        mesh->mTextureCoords[0][v] = aiVector3D(static_cast<float>(v / 2) / 2, static_cast<float>(v % 2), 0);
    }
    // Two triangles per unit square: {0, 2, 3} and {0, 3, 1} cover 0 <= x <= 1; the other two
    // cover 1 <= x <= 2.
    const unsigned triangles[4][3] = {{0, 2, 3}, {0, 3, 1}, {2, 4, 5}, {2, 5, 3}};
    mesh->mNumFaces = 4;
    mesh->mFaces = new aiFace[4];
    for (unsigned f = 0; f < 4; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{triangles[f][0], triangles[f][1], triangles[f][2]};
    }
    auto* root = new aiNode("Root");
    auto* strip = new aiNode("Strip");
    strip->mNumMeshes = 1;
    strip->mMeshes = new unsigned[1]{0};
    auto* hip = new aiNode("Hip");
    auto* knee = new aiNode("Knee");
    // Knee rests one unit along x from Hip; Hip and Strip keep identity transforms.
    aiMatrix4x4::Translation(aiVector3D(1, 0, 0), knee->mTransformation);
    hip->addChildren(1, &knee);
    aiNode* children[] = {strip, hip};
    // addChildren takes the nodes into the tree, and the root then belongs to the scene.
    root->addChildren(2, children);
    scene->mRootNode = root;
    if (skinned) {
        // Hip weighs 1 - x / 2, Knee x / 2; Knee's offset undoes its translation.
        mesh->mNumBones = 2;
        mesh->mBones = new aiBone*[2];
        for (unsigned b = 0; b < 2; ++b) {
            auto* bone = new aiBone();
            bone->mName = b == 0 ? "Hip" : "Knee";
            bone->mNumWeights = 6;
            bone->mWeights = new aiVertexWeight[6];
            for (unsigned v = 0; v < 6; ++v) {
                // w is column / 2: vertices 0 and 1 give Hip 1 and Knee 0, 2 and 3 give 0.5 each,
                // and 4 and 5 give Hip 0 and Knee 1, so each vertex's weights sum to 1.
                const float w = static_cast<float>(v / 2) / 2;
                bone->mWeights[v] = aiVertexWeight(v, b == 0 ? 1 - w : w);
            }
            // Hip's offset matrix stays at aiMatrix4x4's default identity.
            if (b == 1) aiMatrix4x4::Translation(aiVector3D(-1, 0, 0), bone->mOffsetMatrix);
            mesh->mBones[b] = bone;
        }
    }
    if (morphed) {
        mesh->mNumAnimMeshes = 2;
        mesh->mAnimMeshes = new aiAnimMesh*[2];
        for (unsigned t = 0; t < 2; ++t) {
            auto* target = new aiAnimMesh();
            target->mName = t == 0 ? "raise" : "push";
            target->mNumVertices = 6;
            target->mVertices = new aiVector3D[6];
            for (unsigned v = 0; v < 6; ++v)
                target->mVertices[v] = mesh->mVertices[v] + (t == 0 ? aiVector3D(0, 0, 0.5f * v) : aiVector3D(0.25f, 0, 0));
            mesh->mAnimMeshes[t] = target;
        }
    }
    return scene;
}

// Keys "Knee" as Assimp's export of a head does: translation and rotation at 30 frames, scale once.
void addKneeAnimation(aiScene& scene) {
    auto* channel = new aiNodeAnim();
    channel->mNodeName = "Knee";
    // Translation and rotation get 30 keys at ticks 0 to 29, but scale gets one, so the channels
    // do not share key times.
    channel->mNumPositionKeys = channel->mNumRotationKeys = 30;
    channel->mPositionKeys = new aiVectorKey[30];
    channel->mRotationKeys = new aiQuatKey[30];
    for (unsigned k = 0; k < 30; ++k) {
        // x stays at Knee's rest offset of 1 while y rises 0.01 per key.
        channel->mPositionKeys[k] = aiVectorKey(k, aiVector3D(1, 0.01f * k, 0));
        // A rotation of 0.05 * k radians about z, so the quaternion's x and y are zero.
        channel->mRotationKeys[k] = aiQuatKey(k, aiQuaternion(aiVector3D(0, 0, 1), 0.05f * k));
    }
    channel->mNumScalingKeys = 1;
    channel->mScalingKeys = new aiVectorKey[1]{aiVectorKey(0, aiVector3D(1, 1, 1))};
    auto* animation = new aiAnimation();
    animation->mName = "bend";
    // At 30 ticks per second, key k falls at k / 30 seconds, the times the test expects.
    animation->mTicksPerSecond = 30;
    animation->mDuration = 29;
    animation->mNumChannels = 1;
    animation->mChannels = new aiNodeAnim*[1]{channel};
    scene.mNumAnimations = 1;
    scene.mAnimations = new aiAnimation*[1]{animation};
}

// Assimp keys each channel at its own times: the node's key list is their union, every track and
// every bone frame holds a value per key, and those values are Assimp's.
TEST(GltfReaderInterop, AssimpAnimationsWithOwnKeysPerChannelRead) {
    TempFolder folder;
    // Skinned, without morph targets, so that the animation drives an actual joint.
    const std::unique_ptr<aiScene> scene = stripScene(true, false);
    addKneeAnimation(*scene);
    Assimp::Exporter exporter;
    const std::string path = folder / "animated.gltf";
    ASSERT_EQ(exporter.Export(scene.get(), "gltf2", path), aiReturn_SUCCESS) << exporter.GetErrorString();
    velmora_test::GltfReadOutputs read;
    try {
        // readFrom fills nodes, animations and frames; a throw becomes a failure here.
        read.readFrom(vorlune::GltfReader(path));
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    int knee = -1;
    for (size_t n = 0; n < read.nodes.size(); ++n)
        if (read.nodes[n].name == "Knee") knee = static_cast<int>(n);
    ASSERT_GE(knee, 0);
    ASSERT_EQ(read.animations.size(), 1u);
    const vorlune::Animation& animation = read.animations[0];
    const vorlune::NodeAnimation& track = animation.nodesAnimation.at(static_cast<size_t>(knee));
    // The track names which shared key-time list it uses.
    const std::vector<float>& times = animation.timeframes.at(static_cast<size_t>(track.timeframeId));
    ASSERT_EQ(times.size(), 30u);
    // Four quaternion floats per key, in x, y, z, w order; with a z-axis rotation only z and w
    // (indices 2 and 3) vary.
    ASSERT_EQ(track.quaternions.size(), 4u * 30);
    ASSERT_EQ(read.frames.size(), 1u);
    // Scale's single key at time 0 coincides with the first rotation key, so the union of key
    // times stays at 30 frames.
    ASSERT_EQ(read.frames[0].size(), 30u);
    for (size_t k = 0; k < 30; ++k) {
        EXPECT_NEAR(times[k], k / 30.0, 1e-6);
        const aiQuaternion q(aiVector3D(0, 0, 1), 0.05f * k);
        EXPECT_NEAR(track.quaternions[4 * k + 2], q.z, 1e-6) << k;
        EXPECT_NEAR(track.quaternions[4 * k + 3], q.w, 1e-6) << k;
        // Frames are keyed by the exact float time, so each key time must find its frame.
        const vorlune::Bone& bone = read.frames[0].at(times[k]).at(knee);
        EXPECT_NEAR(bone.translation.at<float>(1), 0.01f * k, 1e-6) << k;
        EXPECT_NEAR(bone.rotation.at<float>(2), q.z, 1e-6) << k;
        // The one scale key's value is held at every frame.
        EXPECT_EQ(bone.scale.at<float>(0), 1.0f);
    }
}

// The single steps give what GetMesh gives for Assimp's export of a skinned, animated strip and
// for Blender's export of the same scene after importing Assimp's file.
TEST(GltfReaderInterop, StepsReadAssimpAndBlenderFilesAsGetMeshDoes) {
    TempFolder folder;
    const std::unique_ptr<aiScene> scene = stripScene(true, false);
    addKneeAnimation(*scene);
    Assimp::Exporter exporter;
    const std::string assimpFile = folder / "assimp.gltf";
    ASSERT_EQ(exporter.Export(scene.get(), "gltf2", assimpFile), aiReturn_SUCCESS) << exporter.GetErrorString();
    // The Assimp file is checked first, so a missing Blender skips only the second half.
    expectStepsAgreeWithGetMesh(assimpFile);
    if (!velmora_test::haveTool("blender")) GTEST_SKIP() << "Blender is not installed";
    // Blender 3.4's importer still names numpy.bool, which Debian 12's numpy removed.
    const std::string script = "import bpy, numpy\n"
                               "numpy.bool = bool\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_scene.gltf(filepath=r'" + assimpFile + "')\n"
                               "bpy.ops.export_scene.gltf(filepath=r'" + folder.path() +
                               "/blender.gltf', export_format='GLTF_SEPARATE')\n";
    // --python-exit-code 1 makes an exception in the script end Blender with status 1, and the log
    // is printed when the status is not 0.
    ASSERT_EQ(velmora_test::runTool({"blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python-expr",
                                     script},
                                    folder / "log"),
              0)
        << velmora_test::readFile(folder / "log");
    expectStepsAgreeWithGetMesh(folder / "blender.gltf");
}

// Skinned and morphed scenes built in code, exported by Assimp: our links, inverse bind matrices
// and targets match what Assimp's import of the same file holds.
TEST(GltfReaderInterop, AssimpSkinnedAndMorphedExportsMatchAssimpsImport) {
    TempFolder folder;
    // Two passes over the same strip: one skinned without targets, one with targets and no skin.
    for (const bool skinned : {true, false}) {
        const std::string name = skinned ? "skinned" : "morphed";
        SCOPED_TRACE(name);
        const std::unique_ptr<aiScene> scene = stripScene(skinned, !skinned);
        Assimp::Exporter exporter;
        const std::string path = folder / (name + ".gltf");
        ASSERT_EQ(exporter.Export(scene.get(), "gltf2", path), aiReturn_SUCCESS) << exporter.GetErrorString();
        OurRead ours;
        try {
            // A throw becomes a failure, since the comparisons below need the read.
            ours = readOurs(path);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        Assimp::Importer importer;
        const aiMesh* mesh = expectSameGeometry(importer, path, ours);
        ASSERT_NE(mesh, nullptr);
        if (skinned) {
            ASSERT_EQ(mesh->mNumBones, 2u);
            // One link list per vertex, in Assimp's vertex order.
            ASSERT_EQ(ours.bones.links.size(), mesh->mNumVertices);
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                SCOPED_TRACE(bone->mName.C_Str());
                // Our link names the joint's slot; the slot names the node, the node its name.
                int slot = -1;
                for (size_t j = 0; j < ours.bones.joints.size(); ++j)
                    if (ours.nodes.at(static_cast<size_t>(ours.bones.joints[j])).name == bone->mName.C_Str())
                        slot = static_cast<int>(j);
                ASSERT_GE(slot, 0);
                // Dense per-vertex weights, zero where Assimp lists no weight for this bone.
                std::vector<float> weights(mesh->mNumVertices, 0.0f);
                for (unsigned w = 0; w < bone->mNumWeights; ++w) weights[bone->mWeights[w].mVertexId] = bone->mWeights[w].mWeight;
                for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                    float ourWeight = 0.0f;
                    // Adds every link slot naming this joint, so a joint split over several slots
                    // is summed.
                    for (const vorlune::BoneLink& link : ours.bones.links[v])
                        if (link.bone == slot) ourWeight += link.weight;
                    EXPECT_FLOAT_EQ(ourWeight, weights[v]) << "vertex " << v;
                }
                // Assimp's offset matrix is row-major, ours as glTF stores it (column-major).
                const float* inverseBind = ours.bones.bones.at(ours.bones.joints[static_cast<size_t>(slot)])
                                               .inverseBindMatrix.ptr<float>();
                for (unsigned r = 0; r < 4; ++r)
                    for (unsigned c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(inverseBind[4 * c + r], bone->mOffsetMatrix[r][c]);
            }
        } else {
            ASSERT_EQ(mesh->mNumAnimMeshes, 2u);
            ASSERT_EQ(ours.blendshapes.size(), 2u);
            // Assimp holds each target as whole positions, glTF and we as displacements.
            for (unsigned t = 0; t < 2; ++t)
                for (unsigned v = 0; v < mesh->mNumVertices; ++v)
                    for (unsigned c = 0; c < 3; ++c)
                        EXPECT_FLOAT_EQ(ours.xyz[3 * v + c] + ours.blendshapes[t][3 * v + c],
                                        mesh->mAnimMeshes[t]->mVertices[v][c])
                            << "target " << t << " vertex " << v;
        }
    }
}
#endif

}  // namespace
