/*
 * Checks that converting a model with an animation file writes one weight curve per blendshape,
 * keyed once per matrix row. The test stores a weight matrix under "Animation" with
 * cv::FileStorage and converts the fixture folder into a single blend-shape deformer. It then
 * reads the FBX back three ways: through ImportedScene for the target count, through the raw
 * document records in weightCurves for key times and values, and, when built with Assimp, through
 * Assimp's morph channels. A second test points the conversion at an animation file that does not
 * exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core/persistence.hpp>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/anim.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "fbx_utils/test/fbxConversionFixtures.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"

namespace {

using fbxconversion_test::ModelFolder;

// Key times are integer ticks, so frame r sits at r * ticksPerSecond / 30. This divides exactly
// here, e.g. 1539538600 ticks for frame 1.
constexpr std::int64_t ticksPerSecond = 46186158000;

struct Curve {
    std::vector<std::int64_t> times;
    std::vector<float> values;
};

// The weight curves of the file by name ("curve_" + blendshape name).
std::map<std::string, Curve> weightCurves(const std::string& path) {
    const ondrel::fbx::Document doc = ondrel::fbx::readFbxDocument(path);
    std::map<std::string, Curve> curves;
    // Every AnimationCurve record gets a map entry, even one with neither KeyTime nor
    // KeyValueFloat, which leaves both vectors empty. The missing-file test depends on this.
    for (const ondrel::fbx::Record* record : fbxexport_test::objects(doc, "AnimationCurve", "")) {
        Curve& curve = curves[fbxexport_test::objectName(*record)];
        if (record->find("KeyTime") != nullptr) curve.times = fbxexport_test::array<std::int64_t>(*record, "KeyTime");
        if (record->find("KeyValueFloat") != nullptr)
            curve.values = fbxexport_test::array<float>(*record, "KeyValueFloat");
    }
    return curves;
}

// Column i of the matrix animates names[i], frame r keyed at r/30 s with 100 times the value.
TEST(FbxConversionAnimation, AnimationFileKeysOneCurvePerColumn) {
    ModelFolder folder;
    // Three frames by two columns. Row r is frame r, column 0 is blink and column 1 is smile,
    // matching the order of the names filled in below.
    const cv::Mat weights = (cv::Mat_<float>(3, 2) << 0.0f, 1.0f, 0.25f, 0.5f, 1.0f, 0.125f);
    std::string animation = folder.dir / "animation.yml";
    {
        // The inner scope closes the storage, so the file is complete before the conversion reads
        // it.
        cv::FileStorage storage(animation, cv::FileStorage::WRITE);
        storage << "Animation" << weights;
    }
    // An empty list asks for every blendshape of the folder; the conversion writes the names back,
    // and they are asserted right after.
    std::vector<std::string> names;
    FBXExportParameters parameters = FBXExportParameters::defaultParameters();
    // With one deformer, Assimp reports a single morph channel carrying both targets, as asserted
    // further down.
    parameters.singleBlendShapeDeformer = true;
    const std::string out = folder.dir / "animated.fbx";
    vorlune::convertModelWithBinaryBlendshapesToFbx(folder.model, folder.blendshapes, names, parameters, out,
                                                    &animation);
    ASSERT_EQ(names, (std::vector<std::string>{"blink", "smile"}));

    const fbxconversion_test::ImportedScene fbx(out);
    EXPECT_EQ(fbx.targets().size(), 2u);
    const std::map<std::string, Curve> curves = weightCurves(out);
    // Expected ticks 0, 1539538600 and 3079077200.
    const std::vector<std::int64_t> times = {0, ticksPerSecond / 30, 2 * ticksPerSecond / 30};
    for (int column = 0; column < 2; ++column) {
        SCOPED_TRACE(names[column]);
        ASSERT_EQ(curves.count("curve_" + names[column]), 1u);
        const Curve& curve = curves.at("curve_" + names[column]);
        EXPECT_EQ(curve.times, times);
        ASSERT_EQ(curve.values.size(), 3u);
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_FLOAT_EQ(curve.values[frame], 100.0f * weights.at<float>(frame, column));
    }

#ifdef VELMORA_HAVE_ASSIMP
    Assimp::Importer importer;
    const aiScene* ai = importer.ReadFile(out, aiProcess_ValidateDataStructure);
    ASSERT_NE(ai, nullptr) << importer.GetErrorString();
    ASSERT_EQ(ai->mNumAnimations, 1u);
    const aiAnimation* anim = ai->mAnimations[0];
    ASSERT_EQ(anim->mNumMorphMeshChannels, 1u);
    ASSERT_GT(anim->mTicksPerSecond, 0.0);
    const aiMeshMorphAnim* channel = anim->mMorphMeshChannels[0];
    const aiMesh* mesh = ai->mMeshes[0];
    ASSERT_EQ(channel->mNumKeys, 3u);
    for (unsigned k = 0; k < channel->mNumKeys; ++k) {
        const aiMeshMorphKey& key = channel->mKeys[k];
        // Dividing by Assimp's own ticks per second makes the check independent of the FBX tick
        // unit.
        EXPECT_NEAR(key.mTime / anim->mTicksPerSecond, k / 30.0, 1e-6) << "key " << k;
        EXPECT_EQ(key.mNumValuesAndWeights, 2u) << "both weights at every frame";
        for (unsigned v = 0; v < key.mNumValuesAndWeights; ++v) {
            const std::string target = mesh->mAnimMeshes[key.mValues[v]]->mName.C_Str();
            // Any target name without "smile" maps to column 0. Assimp weights are compared on the
            // unscaled 0..1 scale, unlike the FBX curve values.
            const int column = target.find("smile") != std::string::npos ? 1 : 0;
            EXPECT_NEAR(key.mWeights[v], weights.at<float>(int(k), column), 1e-6) << target << " key " << k;
        }
    }
#endif
}

// A missing animation file leaves every requested track without keys; the file is still written.
TEST(FbxConversionAnimation, MissingAnimationFileGivesCurvesWithoutKeys) {
    ModelFolder folder;
    std::vector<std::string> names;
    // This file is never created.
    std::string animation = folder.dir / "missing.yml";
    const std::string out = folder.dir / "still.fbx";
    vorlune::convertModelWithBinaryBlendshapesToFbx(folder.model, folder.blendshapes, names,
                                                    FBXExportParameters::defaultParameters(), out, &animation);
    const std::map<std::string, Curve> curves = weightCurves(out);
    // With names left empty, both blendshape curves are still written, just without key times.
    for (const char* name : {"curve_blink", "curve_smile"}) {
        ASSERT_EQ(curves.count(name), 1u) << name;
        EXPECT_TRUE(curves.at(name).times.empty()) << name;
    }
}

}  // namespace
