/*
 * Tests blendshape application. On a mesh in memory, applyBlendshapes adds each named displacement
 * file, scaled by its weight, to the vertices and drops the vertices no face uses. The file forms
 * load a model, move it the same way and write it with the writer the output path's suffix picks.
 * The fixtures build one four-vertex mesh whose vertex 1 is unused, so every check also sees
 * former indices mapped onto compacted ones. The failure cases check that refused input leaves the
 * mesh, and any earlier output file, untouched.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/io/blendshapesApplication.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif

namespace {

// Writes the points as raw bytes, three floats per vertex with no header, which is the layout
// these tests store blendshape files in; four points make a 48-byte file.
std::string deltaFile(const std::vector<cv::Point3f>& deltas) {
    std::string bytes(deltas.size() * sizeof(cv::Point3f), '\0');
    std::memcpy(bytes.data(), deltas.data(), bytes.size());
    return bytes;
}

// Four vertices, vertex 1 used by no face; blendshape "a" moves x by the former index,
// blendshape "b" moves y by 10.
struct BlendshapeFolder {
    velmora_test::TempFolder dir;
    vorlune::Mesh mesh{""};
    BlendshapeFolder() {
        mesh.vertices = {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0}};
        mesh.faces = {{0, 2, 3}};
        // a.bin holds one displacement per former vertex, so vertex 1's entry is still present
        // even though the result drops that vertex.
        dir.write("a.bin", deltaFile({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
        dir.write("b.bin", deltaFile({{0, 10, 0}, {0, 10, 0}, {0, 10, 0}, {0, 10, 0}}));
        // One point for a four-vertex mesh, so applying "short" must be refused on its size.
        dir.write("short.bin", deltaFile({{0, 0, 0}}));
    }
};

TEST(BlendshapeApplication, MapOrderWeightsAndFormerIndices) {
    BlendshapeFolder f;
    // Vertex 1 goes and the face is renumbered. Each kept vertex gains b once and half of a at its
    // former index: former vertex 2 becomes (2,0,0) + (0,10,0) + 0.5·(2,0,0) = (3,10,0), and
    // former vertex 3 becomes (0,2,0) + (0,10,0) + 0.5·(3,0,0) = (1.5,12,0).
    applyBlendshapes(f.mesh, f.dir.path(), {{"b", 1.f}, {"a", 0.5f}});
    ASSERT_EQ(f.mesh.vertices.size(), 3u);
    EXPECT_EQ(f.mesh.faces, (std::vector<std::vector<size_t>>{{0, 1, 2}}));
    EXPECT_EQ(f.mesh.vertices[0], cv::Point3f(0, 10, 0));
    EXPECT_EQ(f.mesh.vertices[1], cv::Point3f(2 + 2 * 0.5f, 10, 0));  // former vertex 2
    EXPECT_EQ(f.mesh.vertices[2], cv::Point3f(3 * 0.5f, 12, 0));      // former vertex 3
}

TEST(BlendshapeApplication, EmptyMapOnlyRemovesUnusedVerticesAndCompactsPerVertexData) {
    BlendshapeFolder f;
    // Normals and the mesh's own blendshapes are four long, like the vertices; both must lose
    // entry 1 in step with the dropped vertex.
    f.mesh.verticesNormals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    f.mesh.blendshapes["smile"] = {{9, 0, 0}, {9, 1, 0}, {9, 2, 0}, {9, 3, 0}};
    applyBlendshapes(f.mesh, f.dir.path(), {});
    EXPECT_EQ(f.mesh.vertices, (std::vector<cv::Point3f>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
    EXPECT_EQ(f.mesh.verticesNormals, (std::vector<cv::Point3f>{{0, 0, 1}, {0, 1, 0}, {0, 0, -1}}));
    EXPECT_EQ(f.mesh.blendshapes["smile"], (std::vector<cv::Point3f>{{9, 0, 0}, {9, 2, 0}, {9, 3, 0}}));
}

TEST(BlendshapeApplication, BadInputIsRefusedBeforeTheMeshChanges) {
    BlendshapeFolder f;
    const auto before = f.mesh.vertices;
    // Each name is refused for its own reason: a file too short, a file that does not exist, a
    // name that climbs out of the folder, and a name with a trailing blank that matches no file.
    const std::vector<std::map<std::string, float>> refused = {
        {{"short", 1.f}}, {{"missing", 1.f}}, {{"../a", 1.f}}, {{"a ", 1.f}}};
    for (const auto& weights : refused) {
        EXPECT_THROW(applyBlendshapes(f.mesh, f.dir.path(), weights), std::runtime_error);
        // Checked after every refusal, so a throw that came after a partial move would show here.
        EXPECT_EQ(f.mesh.vertices, before);
    }
    // An empty map still needs the folder to exist.
    EXPECT_THROW(applyBlendshapes(f.mesh, f.dir / "nowhere", {}), std::runtime_error);
    // One weight for two names fails a check, and the mesh must stay as it was.
    EXPECT_THROW(moveMeshVertices(f.mesh, f.dir.path(), {1.f}, {"a", "b"}), vorlune::CheckFailedException);
    EXPECT_EQ(f.mesh.vertices, before);
}

// The folder above plus the mesh saved as "in/head.ply" in millimetres with texture coordinates
// and the texture name "skin.png"; {a: 0.5, b: 1} moves the kept vertices to `moved`.
struct BlendshapeFiles : BlendshapeFolder {
    std::string input;
    // These are the vertices test one computes for {a: 0.5, b: 1}; the file tests compare every
    // written model against them.
    const std::vector<cv::Point3f> moved = {{0, 10, 0}, {3, 10, 0}, {1.5f, 12, 0}};
    // One uv triple for the one face, which each model writer must carry through to its output.
    const std::vector<std::vector<cv::Point2d>> uv = {{{0, 0}, {1, 0}, {0, 1}}};
    BlendshapeFiles() {
        std::filesystem::create_directories(dir / "in");
        input = dir / "in/head.ply";
        // The fbx cases expect the recorded texture name to come back joined to this "in" folder.
        ondrel::saveModel(input, &mesh.vertices, nullptr, &mesh.faces, &uv, "skin.png", nullptr, nullptr, nullptr,
                          PHYSICAL_UNITS_MILLIMETERS, false, nullptr, nullptr, nullptr, nullptr);
    }
};

// Collects the positions of every Geometry record whose third property is "Mesh", reading its
// Vertices array as flat x, y, z doubles. The i + 2 bound stops before an incomplete last triple,
// so seven doubles give two points.
std::vector<cv::Point3f> fbxVertices(const ondrel::fbx::Document& doc) {
    std::vector<cv::Point3f> points;
    for (const ondrel::fbx::Record& o : doc.find("Objects")->children) {
        if (o.name != "Geometry" || o.properties.size() < 3 || o.properties[2].toText() != "Mesh") continue;
        const auto& xyz = o.find("Vertices")->properties.at(0).get<std::vector<double>>();
        for (size_t i = 0; i + 2 < xyz.size(); i += 3)
            points.emplace_back(float(xyz[i]), float(xyz[i + 1]), float(xyz[i + 2]));
    }
    return points;
}

// Returns the first Texture record's FileName as text, or an empty string when no texture record
// has one.
std::string fbxTextureFile(const ondrel::fbx::Document& doc) {
    for (const ondrel::fbx::Record& o : doc.find("Objects")->children)
        if (o.name == "Texture" && o.find("FileName") != nullptr) return o.find("FileName")->properties.at(0).toText();
    return "";
}

TEST(BlendshapeApplicationFiles, OutputWriterFollowsThePathSuffix) {
    enum class Written { Model, Fbx, Nothing };
    struct Case {
        const char* output;
        Written written;
    };
    // As these cases show, an fbx ending in all lower or all upper case picks the FBX writer even
    // without a dot. A mixed-case ending is refused with a logged error and no file.
    const Case cases[] = {{"out.ply", Written::Model}, {"out.obj", Written::Model}, {"out.fbx", Written::Fbx},
                          {"out.FBX", Written::Fbx},   {"outfbx", Written::Fbx},     {"out.Fbx", Written::Nothing}};
    BlendshapeFiles f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = f.dir / c.output;
        // The log is captured per case, so a refused suffix is checked against its single error
        // line.
        velmora_test::LogCapture log;
        applyBlendshapes(f.input, output, f.dir.path(), "", {{"b", 1.f}, {"a", 0.5f}});
        if (c.written == Written::Nothing) {
            EXPECT_FALSE(std::filesystem::exists(output));
            EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>{"Unknown data format!"});
        } else if (c.written == Written::Fbx) {
            const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(output);
            EXPECT_EQ(fbxVertices(doc), f.moved);
            // Both paths are normalised lexically, so differing "." or ".." segments do not fail
            // the comparison.
            EXPECT_EQ(std::filesystem::path(fbxTextureFile(doc)).lexically_normal(),
                      std::filesystem::path(f.dir / "in/skin.png").lexically_normal())
                << "the name the input recorded, with its folder";
        } else {
            std::vector<cv::Point3f> vertices;
            std::vector<std::vector<size_t>> faces;
            std::vector<std::vector<cv::Point2d>> uv;
            std::string texture;
            PhysicalUnits units = PHYSICAL_UNITS_UNKNOWN;
            // Reads the output back through the model loader, which also reports the texture name
            // and the units recorded in the file.
            ondrel::loadModel(output, &vertices, nullptr, &faces, &uv, nullptr, &texture, &units);
            EXPECT_EQ(vertices, f.moved);
            EXPECT_EQ(faces, (std::vector<std::vector<size_t>>{{0, 1, 2}}));
            EXPECT_EQ(uv, f.uv);
            EXPECT_EQ(std::filesystem::path(texture).filename(), "skin.png");
            // Only the ply case checks units. A millimetre input is expected to come out marked as
            // metres, while the coordinates stay the numbers of moved.
            if (c.output == std::string("out.ply")) {
                EXPECT_EQ(units, PHYSICAL_UNITS_METERS) << "millimetres in";
            }
        }
    }
}

TEST(BlendshapeApplicationFiles, ListFormAppliesInItsOwnOrderAndTakesTheGivenTextureName) {
    BlendshapeFiles f;
    const std::string output = f.dir / "out.fbx";
    // The list form sums repeated names, so a weighs 1 - 0.5 = 0.5 and b weighs -1. Former vertex
    // 3 then becomes (0,2,0) + 0.5·(3,0,0) - (0,10,0) = (1.5,-8,0). The given texture name is
    // written as it stands, without the input's folder.
    applyBlendshapes(f.input, output, f.dir.path(), "other.png", {"a", "b", "a"}, {1.f, -1.f, -0.5f});
    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(output);
    EXPECT_EQ(fbxVertices(doc), (std::vector<cv::Point3f>{{0, -10, 0}, {3, -10, 0}, {1.5f, -8, 0}}));
    EXPECT_EQ(fbxTextureFile(doc), "other.png");
}

TEST(BlendshapeApplicationFiles, FailuresWriteNothingAndKeepAnEarlierOutput) {
    struct Case {
        const char* name;
        std::string input;
        std::string folder;
        std::vector<std::string> names;
        std::vector<float> weights;
        std::string message;  // a part of the exception text
    };
    BlendshapeFiles f;
    // A ply header with a format version the reader refuses; like the .xyz file, it ends in the
    // "no vertices" failure.
    const std::string garbage = f.dir.write("in/garbage.ply", "ply\nformat ascii 9\n");
    const std::string unknown = f.dir.write("in/head.xyz", "1 2 3\n");
    const std::string missing = f.dir / "in/none.ply";
    // An empty message matches any text, since finding an empty string returns 0.
    const Case cases[] = {
        {"weights of another length", f.input, f.dir.path(), {"a", "b"}, {1.f},
         "blendshapesNames.size() == blendshapeCoeffs.size()"},
        {"missing input", missing, f.dir.path(), {}, {}, "Check failed: doesFileExist(inputMeshFilename) " + missing},
        {"unreadable input", garbage, f.dir.path(), {}, {}, "no vertices"},
        {"input of an unknown format", unknown, f.dir.path(), {}, {}, "no vertices"},
        {"missing folder without names", f.input, f.dir / "nowhere", {}, {}, ""},
        {"missing blendshape file", f.input, f.dir.path(), {"missing"}, {1.f}, ""},
        {"blendshape file of the wrong size", f.input, f.dir.path(), {"a", "short"}, {1.f, 1.f}, ""},
    };
    // A file already at the output path must survive every failing call byte for byte.
    const std::string earlier = f.dir.write("earlier.ply", "earlier bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs against an existing output and two new ones for different writers, so a
        // writer that created its file before the failure would show.
        for (const std::string& output : {earlier, f.dir / "new.fbx", f.dir / "new.ply"}) {
            try {
                applyBlendshapes(c.input, output, c.folder, "", c.names, c.weights);
                ADD_FAILURE() << "no exception for " << output;
            } catch (const std::runtime_error& e) {
                // Check failures land here too: the test expects every failure, check failures
                // included, to be a std::runtime_error.
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            EXPECT_FALSE(std::filesystem::exists(f.dir / "new.fbx"));
            EXPECT_FALSE(std::filesystem::exists(f.dir / "new.ply"));
            EXPECT_EQ(velmora_test::readFile(earlier), "earlier bytes");
        }
    }
}

// Run in a child: a reader that opened the FIFO would wait for a writer forever.
TEST(BlendshapeApplicationFiles, AFifoAsInputIsRefusedWithoutWaiting) {
    BlendshapeFiles f;
    const std::string fifo = f.dir / "in/fifo.ply";
    // A FIFO with no writer behind it, so an open for reading would block; the input must be
    // refused without such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string output = f.dir / "out.ply";
    const velmora_test::ChildResult r = velmora_test::runInChild([&] {
        try {
            // The child's status 1 means the expected "no vertices" failure, 2 means some other
            // check failure, and 0 means nothing was thrown.
            applyBlendshapes(fifo, output, f.dir.path(), "", std::map<std::string, float>{});
        } catch (const vorlune::CheckFailedException& e) {
            return std::string(e.what()).find("no vertices") != std::string::npos ? 1 : 2;
        }
        return 0;
    });
    // An end by SIGALRM is reported as a hang; any other signal is named.
    EXPECT_TRUE(r.exited) << (r.signal == SIGALRM ? "hung" : "ended by signal " + std::to_string(r.signal));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(output));
}

#ifdef VELMORA_HAVE_ASSIMP
TEST(BlendshapeApplicationFiles, AssimpReadsTheMovedPlyWithItsTextureName) {
    BlendshapeFiles f;
    const std::string output = f.dir / "out.ply";
    // The same weights that give moved, spelled in the other order.
    applyBlendshapes(f.input, output, f.dir.path(), "", {{"a", 0.5f}, {"b", 1.f}});
    const aiScene* scene = aiImportFile(output.c_str(), 0);
    ASSERT_NE(scene, nullptr) << aiGetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* m = scene->mMeshes[0];
    ASSERT_EQ(m->mNumFaces, 1u);
    ASSERT_EQ(m->mFaces[0].mNumIndices, 3u);
    // Each corner is looked up through the face's indices, so only the face's corner order has to
    // match, not the order of the vertex array.
    for (unsigned c = 0; c < 3; ++c) {
        const aiVector3D& p = m->mVertices[m->mFaces[0].mIndices[c]];
        EXPECT_EQ(cv::Point3f(p.x, p.y, p.z), f.moved[c]) << "corner " << c;
    }
    aiString texture;
    // The diffuse texture of the mesh's material must be the bare name the input recorded.
    ASSERT_EQ(aiGetMaterialTexture(scene->mMaterials[m->mMaterialIndex], aiTextureType_DIFFUSE, 0, &texture, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
              aiReturn_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "skin.png");
    // A scene from aiImportFile is released with aiReleaseImport.
    aiReleaseImport(scene);
}
#endif

}  // namespace
