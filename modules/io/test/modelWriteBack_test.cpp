// What a reader returns from a valid file writes back to the same format and reads back alike; a
// host hands every list over, including the ones the reader left empty for parts the file lacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/io/gltfLoad.hpp"
#include "ondrel/io/objFiles.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/io/stlFiles.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using modelfiles_test::Bytes;
using velmora_test::readFile;
using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// Every list some reader fills.
struct Model {
    // Readers fill only the fields their format has; the rest stay default and equal in both
    // reads, so expectSame can compare every field.
    Points vertices, normals;
    Faces faces;
    UvMapping uv;
    cv::Mat texture;
    std::string textureName;
    // Readers that report no units leave PhysicalUnits(0) in both models, and the copy is written
    // with it.
    PhysicalUnits units = PhysicalUnits(0);
    std::vector<cv::Vec4b> colors;
    std::vector<float> weights;
    std::vector<std::string> textureNames;
    std::vector<int> textureIndices;
    vorlune::MaterialData materials;
    vorlune::BonesData bones;
    std::string skeleton;
    // Only the glTF reader and writer use the packed float lists; its point lists stay empty.
    std::vector<float> flatVertices, flatUv;
    std::vector<std::vector<float>> blendshapes;
    std::vector<vorlune::GltfBoneFrames> frames;
};

// saveModel given every list, as a host holding a whole model calls it.
void saveAll(const std::string& path, const Model& m) {
    // Only the two pointers after the texture are null; every list the model holds is passed even
    // when empty, which is the case the write-back tests cover.
    ondrel::saveModel(path, &m.vertices, &m.normals, &m.faces, &m.uv, m.textureName, &m.texture, nullptr, nullptr,
                      m.units, false, &m.colors, &m.weights, &m.textureNames, &m.textureIndices);
}

// losslessTexture says whether the texture must come back pixel for pixel or only at the same
// size.
struct Format {
    const char* extension;
    void (*read)(const std::string& path, Model& m);
    void (*write)(const std::string& path, const Model& m);
    bool losslessTexture;
};

// The binary and ASCII PLY formats share the "ply" extension and differ only in the reader and
// writer they call.
const Format binaryPly{
    "ply",
    [](const std::string& path, Model& m) {
        ondrel::loadModelFromBinPLY(path, &m.vertices, &m.normals, &m.faces, &m.uv, &m.texture, &m.textureName,
                                    &m.units, &m.colors, &m.weights, &m.textureNames, &m.textureIndices, false);
    },
    saveAll, true};
const Format asciiPly{
    "ply",
    [](const std::string& path, Model& m) {
        ondrel::loadModelFromTextPLY(path, &m.vertices, &m.normals, &m.faces, &m.uv, &m.texture, &m.textureName,
                                     &m.units, &m.weights);
    },
    [](const std::string& path, const Model& m) {
        // The ASCII writer takes no colors, weights or texture lists, and the ASCII reader returns
        // only weights among those extra lists.
        ondrel::saveModelToTextPLY(path, &m.vertices, &m.normals, &m.faces, &m.uv, m.textureName, &m.texture, nullptr,
                                   nullptr, m.units, false);
    },
    true};
const Format obj{
    "obj",
    [](const std::string& path, Model& m) {
        ondrel::loadModelFromOBJ(path, &m.vertices, &m.normals, &m.faces, &m.uv, &m.texture, &m.textureName,
                                 &m.units);
    },
    saveAll, true};
const Format vrml{
    "wrl",
    [](const std::string& path, Model& m) {
        ondrel::loadModelFromVRML(path, &m.vertices, &m.faces, &m.uv, &m.texture, &m.textureName, &m.units);
    },
    saveAll, true};
const Format smd{
    "smd",
    [](const std::string& path, Model& m) {
        // SMD carries materials, bones and the skeleton text instead of a single texture.
        ondrel::loadModelFromSMD(path, &m.vertices, &m.normals, &m.faces, &m.uv, &m.materials, &m.bones, &m.skeleton);
    },
    [](const std::string& path, const Model& m) {
        ondrel::saveModelToSMD(path, &m.vertices, &m.normals, &m.faces, &m.uv, &m.materials, &m.bones, &m.skeleton,
                               false);
    },
    true};
// STL reads only positions, normals and faces.
const Format stl{
    "stl", [](const std::string& path, Model& m) { ondrel::loadModelFromBinSTL(path, &m.vertices, &m.normals, &m.faces); },
    saveAll, true};
// The texture travels as a JPEG, which a second encoding changes.
const Format gltf{
    "gltf",
    [](const std::string& path, Model& m) {
        ondrel::loadModelFromGLTFinFloat(path, &m.flatVertices, &m.faces, &m.flatUv, &m.texture, &m.blendshapes,
                                         &m.bones, &m.frames);
    },
    [](const std::string& path, const Model& m) {
        // The copy gets first.units, which the glTF reader leaves at PhysicalUnits(0).
        ondrel::saveFloatModel(path, &m.flatVertices, &m.faces, &m.flatUv, "", &m.texture, nullptr, m.units, false);
    },
    false};

// The size asserts stop the walk before either map or link list runs out, so the paired iterators
// and indices stay in range; bones match by key, name and parent, links by bone and weight.
void expectSameBones(const vorlune::BonesData& a, const vorlune::BonesData& b) {
    ASSERT_EQ(a.bones.size(), b.bones.size());
    for (auto i = a.bones.begin(), j = b.bones.begin(); i != a.bones.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        EXPECT_EQ(i->second.name, j->second.name);
        EXPECT_EQ(i->second.parent, j->second.parent);
    }
    ASSERT_EQ(a.links.size(), b.links.size());
    for (size_t v = 0; v < a.links.size(); ++v) {
        ASSERT_EQ(a.links[v].size(), b.links[v].size()) << "vertex " << v;
        for (size_t l = 0; l < a.links[v].size(); ++l) {
            EXPECT_EQ(a.links[v][l].bone, b.links[v][l].bone) << "vertex " << v;
            EXPECT_EQ(a.links[v][l].weight, b.links[v][l].weight) << "vertex " << v;
        }
    }
}

// Texture sizes must match for every format, but pixels are compared only for lossless formats
// with a texture. For the frames, only the count is compared.
void expectSame(const Model& a, const Model& b, bool losslessTexture) {
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.uv, b.uv);
    ASSERT_EQ(a.texture.size(), b.texture.size());
    if (losslessTexture && !a.texture.empty()) {
        EXPECT_EQ(cv::norm(a.texture, b.texture, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(a.textureName, b.textureName);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.weights, b.weights);
    EXPECT_EQ(a.textureNames, b.textureNames);
    EXPECT_EQ(a.textureIndices, b.textureIndices);
    EXPECT_EQ(a.materials.materialNames, b.materials.materialNames);
    EXPECT_EQ(a.materials.facesMaterialIndices, b.materials.facesMaterialIndices);
    expectSameBones(a.bones, b.bones);
    EXPECT_EQ(a.skeleton, b.skeleton);
    EXPECT_EQ(a.flatVertices, b.flatVertices);
    EXPECT_EQ(a.flatUv, b.flatUv);
    EXPECT_EQ(a.blendshapes, b.blendshapes);
    EXPECT_EQ(a.frames.size(), b.frames.size());
}

// ---- Source files ------------------------------------------------------------------------------

// Four vertices; two triangles and a quad over them, with per-corner texture coordinates. The
// numbers are dyadic and short, so that text formats hold them exactly.
const Points kVertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.25f, -3.5f, 0.125f}};
const Points kNormals{{0, 0, 1}, {0, 0, 1}, {0, 0.5f, 0.75f}, {1, 0, 0}};
const Faces kTriangles{{0, 1, 2}, {0, 2, 3}};
const UvMapping kTriangleUv{{{0.125, 0.25}, {0.375, 0.5}, {0.5, 0.625}}, {{0, 0}, {1, 1}, {0.25, 0.75}}};
const Faces kPolygons{{0, 1, 2}, {0, 2, 3}, {1, 3, 2, 0}};
// The polygon uv reuses the two triangles' corners and adds four corners for the quad (1, 3, 2,
// 0).
const UvMapping kPolygonUv{kTriangleUv[0], kTriangleUv[1], {{0.875, 0.125}, {0.75, 0.25}, {0.5, 0.5}, {0.25, 0.5}}};

cv::Mat smallTexture() {
    cv::Mat image(4, 6, CV_8UC3);
    // The pixels are random over 0..255 (randu's upper bound is exclusive), so any change from
    // re-encoding is caught by the norm checks.
    cv::randu(image, 0, 256);
    return image;
}

// A binary PLY of the four vertices; `faceProperties` follow "vertex_indices" in the header and
// `faces` appends the records.
std::string handPly(const TempFolder& dir, const std::string& faceCount, const std::string& faceProperties,
                    void (*faces)(Bytes&)) {
    // The header declares four float vertices and faceCount faces, each holding a uchar count and
    // int indices; faceProperties adds per-face properties after them.
    Bytes b("ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
            "property float z\nelement face " + faceCount + "\nproperty list uchar int vertex_indices\n" +
            faceProperties + "end_header\n");
    // The three floats of each vertex come first, in order, then the face records with no gap.
    for (const cv::Point3f& v : kVertices) b.put(v.x).put(v.y).put(v.z);
    faces(b);
    return dir.write("source.ply", b.str());
}

// The triangle (0, 1, 2), the edge (0, 3) and a face of no corners, with texture values.
std::string plyWithShortFaces(const TempFolder& dir) {
    return handPly(dir, "3", "property list uchar float texcoord\n", [](Bytes& b) {
        // The count is a uchar and the indices are ints, as the header says, followed by a uchar
        // count of 6 and three (u, v) float pairs.
        b.put(std::uint8_t(3)).put(0).put(1).put(2).put(std::uint8_t(6));
        for (float t : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f}) b.put(t);
        // The edge: two indices, then four texture floats.
        b.put(std::uint8_t(2)).put(0).put(3).put(std::uint8_t(4));
        for (float t : {0.5f, 0.25f, 0.75f, 0.5f}) b.put(t);
        // A face with zero indices and zero texture values.
        b.put(std::uint8_t(0)).put(std::uint8_t(0));
    });
}

// Texture numbers 0 without any "TextureFile" line: the numbers name no file.
std::string plyWithTextureNumbersAndNoFiles(const TempFolder& dir) {
    return handPly(dir, "2", "property int texnumber\n", [](Bytes& b) {
        // Each face is three indices, then the int texture number 0.
        b.put(std::uint8_t(3)).put(0).put(1).put(2).put(0);
        b.put(std::uint8_t(3)).put(0).put(2).put(3).put(0);
    });
}

struct Case {
    const char* label;
    const Format* format;
    std::string (*source)(const TempFolder& dir);
};

// Each case writes or builds by hand a source file in the fresh folder and names the format that
// reads it and writes the copy.
const Case kCases[] = {
    {"textured binary PLY", &binaryPly,
     [](const TempFolder& dir) {
         const std::vector<cv::Vec4b> colors{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
         const std::vector<float> weights{0.5f, 1, 0, 0.25f};
         const std::vector<std::string> names{"t.png", "u.png"};
         // One texture number per face; the quad uses the second name.
         const std::vector<int> numbers{0, 1, 1};
         const cv::Mat texture = smallTexture();
         ondrel::saveModelToBinPLY(dir / "source.ply", &kVertices, &kNormals, &kPolygons, &kPolygonUv, dir / "t.png",
                                   &texture, nullptr, nullptr, PhysicalUnits(2), false, &colors, &weights, &names,
                                   &numbers);
         return dir / "source.ply";
     }},
    {"binary PLY with texture numbers and no texture files", &binaryPly, plyWithTextureNumbersAndNoFiles},
    {"binary PLY of positions and faces only", &binaryPly,
     [](const TempFolder& dir) {
         return handPly(dir, "2", "", [](Bytes& b) {
             b.put(std::uint8_t(3)).put(0).put(1).put(2);
             // A quad with corners 1, 3, 2, 0.
             b.put(std::uint8_t(4)).put(1).put(3).put(2).put(0);
         });
     }},
    {"binary PLY with an edge and a face of no corners", &binaryPly, plyWithShortFaces},
    {"textured ASCII PLY", &asciiPly,
     [](const TempFolder& dir) {
         const cv::Mat texture = smallTexture();
         ondrel::saveModelToTextPLY(dir / "source.ply", &kVertices, &kNormals, &kPolygons, &kPolygonUv,
                                    dir / "t.png", &texture, nullptr, nullptr, PhysicalUnits(3), false);
         return dir / "source.ply";
     }},
    {"ASCII PLY with an edge and a face of no corners", &asciiPly,
     [](const TempFolder& dir) {
         // Three vertices and three faces: a triangle, the edge (2, 0) and a face with no corners.
         return dir.write("source.ply",
                          "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 3\nproperty list uchar int vertex_indices\nend_header\n"
                          "0 0 0\n1 0 0\n0 1 0.5\n3 0 1 2\n2 2 0\n0\n");
     }},
    {"textured OBJ", &obj,
     [](const TempFolder& dir) {
         const cv::Mat texture = smallTexture();
         ondrel::saveModel(dir / "source.obj", &kVertices, &kNormals, &kPolygons, &kPolygonUv, dir / "t.png",
                           &texture, nullptr, nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
         return dir / "source.obj";
     }},
    {"OBJ with an edge and a point", &obj,
     [](const TempFolder& dir) {
         // OBJ indices start at 1: a triangle, the edge (3, 1) and the one-corner face 2, each
         // corner with its texture coordinate.
         return dir.write("source.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0.5\nvt 0 0\nvt 1 0.5\nvt 0.25 1\n"
                                        "f 1/1 2/2 3/3\nf 3/3 1/1\nf 2/2\n");
     }},
    {"textured VRML", &vrml,
     [](const TempFolder& dir) {
         const cv::Mat texture = smallTexture();
         ondrel::saveModel(dir / "source.wrl", &kVertices, nullptr, &kTriangles, &kTriangleUv, dir / "t.png", &texture,
                           nullptr, nullptr, PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
         return dir / "source.wrl";
     }},
    {"SMD with bones and materials", &smd,
     [](const TempFolder& dir) {
         vorlune::MaterialData materials;
         materials.materialNames = {"skin.png", "eyes"};
         materials.facesMaterialIndices = {1, 0};
         vorlune::BonesData bones;
         // The bone names are stored with their quote marks.
         bones.bones[0].name = "\"root\"";
         bones.bones[1].name = "\"head\"";
         bones.bones[1].parent = 0;
         // One link list per vertex: vertex 1 splits 0.25 and 0.75 between the bones, and vertex 2
         // has none.
         bones.links = {{{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}, {}, {{1, 1.0f}}};
         // The skeleton text uses CRLF line endings.
         const std::string skeleton = "skeleton\r\ntime 0\r\n  0 0 0 0 0 0 0\r\n  1 0 1 0 0 0 0\r\nend\r\n";
         ondrel::saveModelToSMD(dir / "source.smd", &kVertices, &kNormals, &kTriangles, &kTriangleUv, &materials,
                                &bones, &skeleton, false);
         return dir / "source.smd";
     }},
    {"STL", &stl,
     [](const TempFolder& dir) {
         ondrel::saveModel(dir / "source.stl", &kVertices, nullptr, &kTriangles, nullptr, "", nullptr, nullptr,
                           nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
         return dir / "source.stl";
     }},
    {"textured glTF", &gltf,
     [](const TempFolder& dir) {
         const cv::Mat texture = smallTexture();
         // The glTF source gets the texture image but an empty texture name.
         ondrel::saveModel(dir / "source.gltf", &kVertices, nullptr, &kTriangles, &kTriangleUv, "", &texture, nullptr,
                           nullptr, PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
         return dir / "source.gltf";
     }},
};

// Writes `first` with `format`'s writer beside the source in `dir` (so that the texture the copy
// names is the one the source names) and reads the copy into `second`; false, with a failure,
// when the writer refuses.
bool writeAndReadBack(const TempFolder& dir, const Format& format, const Model& first, Model& second) {
    // The copy sits in the source's folder as copy.<extension>, so it names the same texture file
    // the source does.
    const std::string copy = dir / (std::string("copy.") + format.extension);
    try {
        // Any std::exception from the writer becomes a failure and ends the case; errors from the
        // reader are not caught here.
        format.write(copy, first);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
        return false;
    }
    format.read(copy, second);
    return true;
}

// ---- Tests ---------------------------------------------------------------------------------------

TEST(ModelWriteBack, EveryReadersOutputWritesBackToItsFormatAndReadsBackAlike) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        Model first;
        // An empty face list means the source was not read, and the case is skipped because there
        // is nothing to compare.
        c.format->read(c.source(dir), first);
        if (first.faces.empty()) {
            ADD_FAILURE() << "the source was not read";
            continue;
        }
        Model second;
        if (writeAndReadBack(dir, *c.format, first, second)) expectSame(first, second, c.format->losslessTexture);
    }
}

// Textured triangles with normals, written by each format's writer where the format holds them.
struct TexturedSource {
    const char* label;
    const Format* format;
    const char* file;
};

// Each source is textured triangles with normals. The binary PLY source goes through saveModel, so
// it holds a single texture.
const TexturedSource kTexturedSources[] = {
    {"textured OBJ", &obj, "source.obj"},
    {"textured VRML", &vrml, "source.wrl"},
    {"textured ASCII PLY", &asciiPly, "source.ply"},
    {"textured binary PLY of one texture", &binaryPly, "source.ply"},
};

std::string writeTexturedSource(const TempFolder& dir, const TexturedSource& source) {
    const cv::Mat texture = smallTexture();
    const std::string path = dir / source.file;
    // Both PLY formats use .ply, so the ASCII source needs its own writer; every other source goes
    // through saveModel.
    if (source.format == &asciiPly)
        ondrel::saveModelToTextPLY(path, &kVertices, &kNormals, &kTriangles, &kTriangleUv, dir / "t.png", &texture,
                                   nullptr, nullptr, PhysicalUnits(2), false);
    else
        ondrel::saveModel(path, &kVertices, &kNormals, &kTriangles, &kTriangleUv, dir / "t.png", &texture, nullptr,
                          nullptr, PhysicalUnits(2), false, nullptr, nullptr, nullptr, nullptr);
    return path;
}

// A host reads a model with every output and hands every list to another format's writer: the
// lists the reader left empty are parts the source lacks, and the copy reads back with what the
// target format holds of the source, its texture file and image included.
TEST(ModelWriteBack, EveryReadersOutputWritesToTheOtherFormatsAndReadsBackAlike) {
    struct Target {
        const char* label;
        const Format* format;
        bool holdsNormals;
    };
    // VRML holds no normals, so normals are compared only for the other three targets.
    const Target targets[] = {
        {"binary PLY through saveModel", &binaryPly, true},
        {"ASCII PLY", &asciiPly, true},
        {"OBJ through saveModel", &obj, true},
        {"VRML through saveModel", &vrml, false},
    };
    for (const TexturedSource& source : kTexturedSources) {
        for (const Target& target : targets) {
            // Pairs of the same format are covered by the previous test.
            if (source.format == target.format) continue;
            SCOPED_TRACE(std::string(source.label) + " to " + target.label);
            TempFolder dir;
            Model first;
            source.format->read(writeTexturedSource(dir, source), first);
            ASSERT_EQ(first.faces, kTriangles);
            ASSERT_FALSE(first.texture.empty());
            Model second;
            // A refused write has already recorded its failure.
            if (!writeAndReadBack(dir, *target.format, first, second)) continue;
            EXPECT_EQ(second.vertices, first.vertices);
            EXPECT_EQ(second.faces, first.faces);
            EXPECT_EQ(second.uv, first.uv);
            if (target.holdsNormals) {
                EXPECT_EQ(second.normals, first.normals);
            }
            EXPECT_EQ(second.textureName, first.textureName);
            // The sizes are checked first because the pixel norm needs equal sizes.
            if (second.texture.size() != first.texture.size()) {
                ADD_FAILURE() << "texture of " << second.texture.size() << " read back for " << first.texture.size();
                continue;
            }
            EXPECT_EQ(cv::norm(first.texture, second.texture, cv::NORM_INF), 0.0);
        }
    }
}

// Texture numbers that name no texture file reach the OBJ writer as material numbers: material_0
// is the one material written for the texture name, and the MTL file defines it.
TEST(ModelWriteBack, PlyTextureNumbersWithoutFilesWriteAsObjMaterials) {
    TempFolder dir;
    Model m;
    binaryPly.read(plyWithTextureNumbersAndNoFiles(dir), m);
    // The reader gives one zero per face and no texture names.
    ASSERT_EQ(m.textureIndices, std::vector<int>(2, 0));
    ASSERT_TRUE(m.textureNames.empty());
    ASSERT_NO_THROW(saveAll(dir / "m.obj", m));
    // Both faces follow one usemtl line, with indices 1 2 3 and 1 3 4; the material file's name is
    // the OBJ path with ".mtl" appended.
    EXPECT_NE(readFile(dir / "m.obj").find("usemtl material_0\nf 1 2 3\nf 1 3 4\n"), std::string::npos);
    EXPECT_NE(readFile(dir / "m.obj.mtl").find("newmtl material_0\n"), std::string::npos);
    Model back;
    obj.read(dir / "m.obj", back);
    EXPECT_EQ(back.faces, m.faces);
    EXPECT_EQ(back.vertices, m.vertices);
}

// Short faces go where the format, as the library reads it, holds them; the others refuse them
// before writing anything, saying why.
TEST(ModelWriteBack, ShortFacesAreRefusedOnlyWhereTheFormatCannotHoldThem) {
    struct Refusal {
        const char* extension;
        const char* words;
    };
    // VRML stops at the edge, face 1, before reaching the empty face, and STL reports the corner
    // count with no face number. OBJ accepts the edge and stops at the empty face 2.
    const Refusal refusals[] = {
        {"wrl", "face 1 has 2 corners, and a VRML face needs at least three"},
        {"vrml", "face 1 has 2 corners, and a VRML face needs at least three"},
        {"stl", "binary STL holds triangles only, and a face has 2 corners"},
        {"obj", "face 2 has no corners, and an OBJ face line needs at least one"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.extension);
        TempFolder dir;
        Model m;
        binaryPly.read(plyWithShortFaces(dir), m);
        // The reader keeps the edge and the empty face as they are in the file.
        ASSERT_EQ(m.faces, (Faces{{0, 1, 2}, {0, 3}, {}}));
        try {
            saveAll(dir / (std::string("m.") + r.extension), m);
            ADD_FAILURE() << "written";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(r.words), std::string::npos) << e.what();
        }
        // Only source.ply remains, so the refused writer created neither its file nor a texture
        // beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }

    // Without the empty face, the edge goes to OBJ and reads back as it was.
    TempFolder dir;
    Model m;
    binaryPly.read(plyWithShortFaces(dir), m);
    // Dropping the empty face and its uv leaves the triangle and the edge, which OBJ can hold.
    m.faces.pop_back();
    m.uv.pop_back();
    ASSERT_NO_THROW(saveAll(dir / "m.obj", m));
    Model back;
    obj.read(dir / "m.obj", back);
    EXPECT_EQ(back.faces, m.faces);
    EXPECT_EQ(back.uv, m.uv);
}

// Each writer taking optional lists writes an empty one, for a model that has vertices and faces,
// as a list not given, and an empty texture as no image: the same files as without them, byte for
// byte, the texture file beside them and the header or material lines naming it included.
struct OptionalLists {
    // Every pointer defaults to null; the test sets each one either to null or to an empty list.
    const Points* normals = nullptr;
    const UvMapping* uv = nullptr;
    const cv::Mat* texture = nullptr;
    const std::vector<int>* flags = nullptr;
    const std::vector<cv::Vec4b>* colors = nullptr;
    const std::vector<float>* weights = nullptr;
    const std::vector<std::string>* names = nullptr;
    const std::vector<int>* numbers = nullptr;
};

// Every file of folder `a` is in `b` with the same bytes, and the other way round.
void expectSameFiles(const TempFolder& a, const TempFolder& b) {
    // Both lists are sorted, because directory order is not specified.
    std::vector<std::string> namesA, namesB;
    for (const auto& entry : std::filesystem::directory_iterator(a.path()))
        namesA.push_back(entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(b.path()))
        namesB.push_back(entry.path().filename().string());
    std::sort(namesA.begin(), namesA.end());
    std::sort(namesB.begin(), namesB.end());
    ASSERT_EQ(namesA, namesB);
    for (const std::string& name : namesA) EXPECT_EQ(readFile(a / name), readFile(b / name)) << name;
}

TEST(ModelWriteBack, EmptyListsWriteAsListsNotGiven) {
    const Points noNormals;
    const UvMapping noUv;
    const cv::Mat noTexture;
    const std::vector<int> noFlags, noNumbers;
    const std::vector<cv::Vec4b> noColors;
    const std::vector<float> noWeights;
    const std::vector<std::string> noNames;
    using Write = void (*)(const std::string& path, const std::string& textureName, const OptionalLists& l);
    const Write throughSaveModel = [](const std::string& path, const std::string& textureName,
                                      const OptionalLists& l) {
        // The dispatcher picks the writer from the extension of the writer's file name.
        ondrel::saveModel(path, &kVertices, l.normals, &kPolygons, l.uv, textureName, l.texture, l.flags, nullptr,
                          PhysicalUnits(1), false, l.colors, l.weights, l.names, l.numbers);
    };
    struct Writer {
        const char* label;
        const char* file;
        Write write;
    };
    const Writer writers[] = {
        {"binary PLY", "m.ply",
         [](const std::string& path, const std::string& textureName, const OptionalLists& l) {
             ondrel::saveModelToBinPLY(path, &kVertices, l.normals, &kPolygons, l.uv, textureName, l.texture, l.flags,
                                       nullptr, PhysicalUnits(1), false, l.colors, l.weights, l.names, l.numbers);
         }},
        {"ASCII PLY", "m.ply",
         [](const std::string& path, const std::string& textureName, const OptionalLists& l) {
             ondrel::saveModelToTextPLY(path, &kVertices, l.normals, &kPolygons, l.uv, textureName, l.texture,
                                        l.flags, nullptr, PhysicalUnits(1), false);
         }},
        {"OBJ", "m.obj",
         [](const std::string& path, const std::string& textureName, const OptionalLists& l) {
             ondrel::saveModelToOBJ(path, &kVertices, l.normals, &kPolygons, l.uv, textureName, l.texture, nullptr,
                                    PhysicalUnits(1), false, l.colors, l.weights, l.names, l.numbers);
         }},
        {"VRML", "m.wrl",
         [](const std::string& path, const std::string& textureName, const OptionalLists& l) {
             // The VRML writer takes no normals, flags, colors, weights or texture lists.
             ondrel::saveModelToVRML(path, &kVertices, &kPolygons, l.uv, textureName, l.texture, nullptr,
                                     PhysicalUnits(1), false);
         }},
        {"binary PLY through saveModel", "m.ply", throughSaveModel},
        {"OBJ through saveModel", "m.obj", throughSaveModel},
        {"VRML through saveModel", "m.wrl", throughSaveModel},
    };
    const cv::Mat texture = smallTexture();
    for (const Writer& w : writers) {
        // Without an image, and with one: the file beside then holds it.
        for (const cv::Mat* image : {static_cast<const cv::Mat*>(nullptr), &texture}) {
            SCOPED_TRACE(std::string(w.label) + (image ? " with a texture" : " without a texture"));
            OptionalLists given;
            given.texture = image;
            // A given image also stays in the empties; without one, the empties pass an empty Mat
            // where the first call passes null.
            const OptionalLists empties{&noNormals, &noUv,    image ? image : &noTexture, &noFlags,
                                        &noColors,  &noWeights, &noNames,                 &noNumbers};
            TempFolder without, empty;
            // The texture name is t.png inside each folder, so the two folders can be compared
            // file by file.
            ASSERT_NO_THROW(w.write(without / w.file, without / "t.png", given));
            try {
                w.write(empty / w.file, empty / "t.png", empties);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "refused: " << e.what();
                continue;
            }
            expectSameFiles(without, empty);
            // The image file exists only when an image was given; an empty Mat must not create
            // one.
            EXPECT_EQ(std::filesystem::exists(empty / "t.png"), image != nullptr);
        }
    }
}

}  // namespace
