/*
 * Tests the conversion entry points: a model file with a blendshape folder and an optional
 * animation file, an in-memory mesh with a texture path and an optional MeshAnimation, and a
 * folder of level-of-detail models. Each test builds its inputs in a temporary folder, runs one
 * conversion, and inspects the result through ImportedScene, the raw FBX document, or a directory
 * listing. Several tests require that rejected input leaves no file behind, so the checks must
 * happen before anything is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fbx_utils/test/fbxConversionFixtures.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using fbxconversion_test::controlPoints;
using fbxconversion_test::ImportedScene;
using fbxconversion_test::ModelFolder;
using fbxexport_test::folderEntries;
using velmora_test::TempFolder;

// Converts the folder's model with both blendshapes and the animation file `animation` to
// "out.fbx" in the folder, with the default parameters.
void convertWithAnimation(const ModelFolder& folder, std::string& animation) {
    // The names are passed explicitly so the animation's columns must match both blendshapes. The
    // output path is fixed, so callers check and clean it between cases.
    std::vector<std::string> names = {"blink", "smile"};
    vorlune::convertModelWithBinaryBlendshapesToFbx(folder.model, folder.blendshapes, names,
                                                    FBXExportParameters::defaultParameters(), folder.dir / "out.fbx",
                                                    &animation);
}

// The blendshape files hold displacements; the file must carry them back as absolute targets, with
// normals computed for a model file that has none and the model's own texture file name.
TEST(FbxConversions, ModelFileAndBlendshapeFolderBecomeOneFbx) {
    struct Case {
        std::vector<std::string> namesIn;
        std::vector<std::string> namesOut;
    };
    // An empty request is filled with every blendshape of the folder; a non-empty one restricts
    // the output and is returned unchanged.
    const std::vector<Case> cases = {
        {{}, {"blink", "smile"}},
        {{"smile"}, {"smile"}},
    };
    ModelFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.namesIn.size());
        std::vector<std::string> names = c.namesIn;
        // One output per case, named head0.fbx and head1.fbx.
        const std::string out = folder.dir / ("head" + std::to_string(c.namesIn.size()) + ".fbx");
        vorlune::convertModelWithBinaryBlendshapesToFbx(folder.model, folder.blendshapes, names,
                                                        FBXExportParameters::defaultParameters(), out, nullptr);
        EXPECT_EQ(names, c.namesOut);

        const ImportedScene fbx(out);
        // Control points equal the neutral vertices. Targets must come back absolute, as vertices
        // plus the deltas ModelFolder saved.
        EXPECT_EQ(fbx.mesh->controlPoints(), controlPoints(folder.square.vertices));
        EXPECT_EQ(fbx.mesh->GetDeformerCount(FbxDeformer::eBlendShape), int(c.namesOut.size()))
            << "one deformer per blendshape by default";
        const auto targets = fbx.targets();
        ASSERT_EQ(targets.size(), c.namesOut.size());
        for (const std::string& name : c.namesOut)
            EXPECT_EQ(targets.at(name), controlPoints(folder.square.blendshapes.at(name))) << name;
        // The texture name is resolved beside the model file; normalising both sides ignores
        // differences such as "./" segments.
        EXPECT_EQ(std::filesystem::path(fbx.textureFileName()).lexically_normal(),
                  std::filesystem::path(folder.dir / "skin.png").lexically_normal())
            << "the model's texture, beside the model";
        const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(out);
        const auto geometry = fbxexport_test::objects(doc, "Geometry", "Mesh");
        ASSERT_EQ(geometry.size(), 1u);
        // The model file has no normals, so the geometry must carry computed ones. That means
        // three doubles per vertex, with the first vertex facing (0, 0, 1).
        const ondrel::fbx::Record* normals = geometry[0]->find("LayerElementNormal");
        ASSERT_NE(normals, nullptr);
        const std::vector<double>& n = fbxexport_test::array<double>(*normals, "Normals");
        ASSERT_EQ(n.size(), 3 * folder.square.vertices.size());
        EXPECT_EQ(std::vector<double>(n.begin(), n.begin() + 3), (std::vector<double>{0, 0, 1}));
    }
}

// Without blendshape folder the model is written alone, and the names asked for stay as given.
TEST(FbxConversions, MissingBlendshapeFolderWritesTheModelAlone) {
    ModelFolder folder;
    std::vector<std::string> names = {"smile"};
    // This folder does not exist.
    vorlune::convertModelWithBinaryBlendshapesToFbx(folder.model, folder.dir / "nowhere", names,
                                                    FBXExportParameters::defaultParameters(), folder.dir / "a.fbx",
                                                    nullptr);
    EXPECT_EQ(names, std::vector<std::string>{"smile"});
    // No deformers are written, so no targets are read back.
    EXPECT_TRUE(ImportedScene(folder.dir / "a.fbx").targets().empty());
}

// The image goes where the texturePath argument says; the FBX names the parameters' path when they
// carry one, else that argument; with neither there is no material.
TEST(FbxConversions, MeshFormWritesTheImageAndNamesTheRightTexture) {
    struct Case {
        const char* label;
        bool image;
        std::string argument;
        std::string parameter;
        std::string named;  // texture file name in the FBX; empty: no material
    };
    TempFolder dir;
    const std::string tex = dir / "tex.png";
    // The parameters' texturePath wins over the argument. Only a mesh carrying a texture image
    // causes tex.png to be written.
    const std::vector<Case> cases = {
        {"image to the argument", true, tex, "", tex},
        {"parameters win", true, tex, "given.png", "given.png"},
        {"no image, argument named", false, tex, "", tex},
        {"nothing", false, "", "", ""},
    };
    const cv::Mat image(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared before each case so that exists() reflects only this conversion.
        std::filesystem::remove(tex);
        vorlune::Mesh mesh = fbxexport_test::squareMesh();
        if (c.image) mesh.parametrization.texture = image;
        FBXExportParameters p = FBXExportParameters::defaultParameters();
        p.texturePath = c.parameter;
        vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, c.argument, p, dir / "a.fbx", nullptr);
        EXPECT_EQ(std::filesystem::exists(tex), c.image);
        if (c.image) {
            // NORM_INF of 0 means every pixel was written back unchanged.
            EXPECT_EQ(cv::norm(cv::imread(tex), image, cv::NORM_INF), 0.0);
        }
        EXPECT_EQ(ImportedScene(dir / "a.fbx").textureFileName(), c.named);
    }
}

// An animation the keying would refuse is refused before the texture image is written.
TEST(FbxConversions, MeshFormRefusesABadAnimationBeforeWritingTheImage) {
    TempFolder dir;
    vorlune::Mesh mesh = fbxexport_test::squareMesh();
    mesh.parametrization.texture = cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    // A single pose with an empty tvec; the conversion must reject it with CheckFailedException.
    MeshAnimation animation;
    animation.poses.resize(1);
    animation.poses[0].tvec = cv::Mat();
    animation.fps = 30;
    animation.coeffScale = 1;
    EXPECT_THROW(vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, dir / "tex.png",
                                                                 FBXExportParameters::defaultParameters(),
                                                                 dir / "a.fbx", &animation),
                 vorlune::CheckFailedException);
    // Neither tex.png nor a.fbx may exist, which shows the check ran before any write.
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// Normals missing, or left over from before the vertices changed, are computed afresh and stay with
// the caller's mesh.
TEST(FbxConversions, MeshFormComputesMissingOrStaleNormals) {
    TempFolder dir;
    // 0 means no normals, while 2 and 9 are counts that differ from the vertex count. All three
    // must be replaced.
    for (std::size_t staleCount : {std::size_t(0), std::size_t(2), std::size_t(9)}) {
        SCOPED_TRACE(staleCount);
        vorlune::Mesh mesh = fbxexport_test::squareMesh();
        mesh.verticesNormals.assign(staleCount, cv::Point3f(1, 0, 0));
        vorlune::convertModelWithBinaryBlendshapesToFbx(mesh, "", FBXExportParameters::defaultParameters(),
                                                        dir / "a.fbx", nullptr);
        // The mesh is passed by reference, so the recomputed normals remain in the caller's
        // object.
        ASSERT_EQ(mesh.verticesNormals.size(), mesh.vertices.size());
        EXPECT_EQ(mesh.verticesNormals[0], cv::Point3f(0, 0, 1));
    }
}

TEST(FbxConversions, UnloadableModelGivesTheNeutralMeshError) {
    ModelFolder folder;
    const std::string noVertices = folder.dir.write(
        "empty.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
                     "property float z\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n");
    // Three failure sources: a nonexistent path, a text file that is not PLY, and a valid PLY with
    // zero vertices. All must give the same message ending in the path.
    const std::vector<std::string> models = {folder.dir / "missing.ply", folder.dir.write("notes.txt", "1 2 3\n"),
                                             noVertices};
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        std::vector<std::string> names;
        try {
            vorlune::convertModelWithBinaryBlendshapesToFbx(model, folder.blendshapes, names,
                                                            FBXExportParameters::defaultParameters(),
                                                            folder.dir / "out.fbx", nullptr);
            ADD_FAILURE() << "no error";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_EQ(std::string(e.what()), "Check failed: !neutralMesh.vertices.empty() could not load neutral "
                                             "expression mesh from ABSOLUTE PATH: " + model);
        }
        // On failure, the names are left untouched and no output is created.
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(std::filesystem::exists(folder.dir / "out.fbx"));
    }
}

// Animation files whose matrix cannot be read as one float weight per name and frame are refused
// before anything is written.
TEST(FbxConversions, RefusesAnimationFilesThatAreNotAFloatMatrixOverTheNames) {
    struct Case {
        const char* label;
        std::string text;
    };
    // Each text either lacks an "Animation" matrix of floats, has fewer columns than the two
    // names, or declares far more elements than its data list holds.
    const std::vector<Case> cases = {
        {"no node Animation", "%YAML:1.0\nWeights: !!opencv-matrix\n  rows: 1\n  cols: 2\n  dt: f\n  data: [1, 2]\n"},
        {"doubles", "%YAML:1.0\nAnimation: !!opencv-matrix\n  rows: 1\n  cols: 2\n  dt: d\n  data: [1, 2]\n"},
        {"two-channel floats",
         "%YAML:1.0\nAnimation: !!opencv-matrix\n  rows: 1\n  cols: 1\n  dt: \"2f\"\n  data: [1, 2]\n"},
        {"fewer columns than names",
         "%YAML:1.0\nAnimation: !!opencv-matrix\n  rows: 3\n  cols: 1\n  dt: f\n  data: [1, 2, 3]\n"},
        {"no matrix", "%YAML:1.0\nAnimation: 3\n"},
        {"a list", "%YAML:1.0\nAnimation: [1, 2]\n"},
        {"header larger than its data",
         "%YAML:1.0\nAnimation: !!opencv-matrix\n  rows: 100000\n  cols: 100000\n  dt: f\n  data: [1, 2]\n"},
        {"XML doubles",
         "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Animation type_id=\"opencv-matrix\"><rows>1</rows>"
         "<cols>2</cols><dt>d</dt><data>1 2</data></Animation>\n</opencv_storage>\n"},
    };
    ModelFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The extension follows the first character so that the XML case is read as XML.
        std::string animation = folder.dir.write(c.text[0] == '<' ? "animation.xml" : "animation.yml", c.text);
        try {
            convertWithAnimation(folder, animation);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Refused for what the node holds, not for a parse error of the text.
            EXPECT_NE(std::string(e.what()).find("\"Animation\""), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(folder.dir / "out.fbx"));
        // Removed so the next case, possibly with the other extension, starts from a clean folder.
        std::filesystem::remove(animation);
    }
}

// Text the storage parser could crash or hang on is refused as a parse error before it parses.
TEST(FbxConversions, HostileAnimationTextIsAParseError) {
    ModelFolder folder;
    // The NUL sits inside the data list; sizeof - 1 keeps it and drops only the terminator.
    const char withNul[] = "%YAML:1.0\nAnimation: !!opencv-matrix\n  rows: 1\n  cols: 2\n  dt: f\n  data: [1,\0 2]\n";
    const std::vector<std::string> texts = {
        std::string(withNul, sizeof(withNul) - 1),
        "%YAML:1.0\nA:\n  - 1\n-\n",  // a stray "-" after the first collection
    };
    for (const std::string& text : texts) {
        std::string animation = folder.dir.write("animation.yml", text);
        try {
            convertWithAnimation(folder, animation);
            ADD_FAILURE() << "accepted";
        } catch (const cv::Exception& e) {
            // These texts must surface as an OpenCV parse error, not the runtime_error used for
            // bad matrix content.
            EXPECT_EQ(e.code, cv::Error::StsParseError);
        }
        EXPECT_FALSE(std::filesystem::exists(folder.dir / "out.fbx"));
    }
}

// Only names ending in ".ply" exactly are levels; each gets every blendshape of the folder.
TEST(FbxConversions, LodFolderConvertsLowerCasePlyFilesOnly) {
    ModelFolder folder;
    const std::string lods = folder.dir / "LOD", out = folder.dir / "out";
    std::filesystem::create_directories(lods);
    std::filesystem::create_directories(out);
    // lod1 is renamed to ".PLY" and notes.txt is added, so only lod0 should be converted.
    folder.writeModel(lods + "/lod0.ply");
    folder.writeModel(lods + "/lod1.ply");
    std::filesystem::rename(lods + "/lod1.ply", lods + "/lod1.PLY");
    folder.dir.write("LOD/notes.txt", "levels of detail\n");

    vorlune::convertModelLODToFbx(lods, out, folder.blendshapes, FBXExportParameters::defaultParameters());
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"lod0.fbx"});
    EXPECT_EQ(ImportedScene(out + "/lod0.fbx").targets().size(), 2u);

    // A missing LOD folder raises nothing and leaves the output folder as it was.
    vorlune::convertModelLODToFbx(folder.dir / "nowhere", out, folder.blendshapes,
                                  FBXExportParameters::defaultParameters());
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"lod0.fbx"});
}

}  // namespace
