/*
 * Exports the lattice model into both Blender templates, centimetres and metres, and imports both
 * results in a single headless Blender run through importedRigs.py. The script prints one JSON
 * report per file, and the test parses those reports. It checks the bone order, the single mesh
 * with its vertex and face counts, the UV layer name, the presence of an Armature modifier, and
 * each bone's vertex group against the model's weights.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <sstream>

#include "fbx_utils/test/fbxTemplateFixtures.hpp"
#include "ondrel/fbx_utils/fbxTemplate.hpp"

namespace {

using fbxtemplate_test::BlenderTemplates;
using fbxtemplate_test::TemplateModel;

// What importedRigs.py printed, per file.
std::map<std::string, Json::Value> blenderReports(const std::string& logPath) {
    std::map<std::string, Json::Value> reports;
    std::istringstream lines(velmora_test::readFile(logPath));
    for (std::string line; std::getline(lines, line);) {
        // Keeps only lines that start with "RIG " (rfind at position 0 is a prefix test); the JSON
        // follows those four characters.
        if (line.rfind("RIG ", 0) != 0) continue;
        Json::Value report;
        std::istringstream json(line.substr(4));
        std::string errors;
        // Lines that fail to parse are dropped, and a later report for the same file replaces an
        // earlier one. A missing report therefore shows up as a failed count check in the test.
        if (Json::parseFromStream(Json::CharReaderBuilder(), json, &report, &errors))
            reports[report["file"].asString()] = report;
    }
    return reports;
}

// Blender imports the re-meshed rigs (both unit scales, one Blender run) as an armature with the
// template's bones deforming the model through an Armature modifier, with the file's weights.
TEST(FbxTemplateBlender, ImportsTheRigWithTheModelAndItsWeights) {
    ASSERT_BLENDER_TEMPLATES();
    const TemplateModel model;
    const velmora_test::TempFolder folder;
    const std::vector<std::string> outputs = {folder / "cm.fbx", folder / "m.fbx"};
    saveFbxModelWithTemplate(model.modelPath, model.skeletonPath, BlenderTemplates::get().centimetres, outputs[0]);
    saveFbxModelWithTemplate(model.modelPath, model.skeletonPath, BlenderTemplates::get().metres, outputs[1]);
    // Both outputs go to one Blender run, and its standard output, which holds the report lines,
    // is written to import.log.
    ASSERT_EQ(fbxtemplate_test::runBlender("importedRigs.py", outputs, folder / "import.log"), 0);
    const auto reports = blenderReports(folder / "import.log");

    const char* boneNames[] = {"Root", "Spine", "Head"};
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        ASSERT_TRUE(reports.count(output));
        const Json::Value& report = reports.at(output);
        ASSERT_TRUE(report["imported"].asBool()) << report["error"].asString();
        std::vector<std::string> bones;
        for (const Json::Value& bone : report["bones"]) bones.push_back(bone.asString());
        EXPECT_EQ(bones, (std::vector<std::string>{"Root", "Spine", "Head"}));
        ASSERT_EQ(report["meshes"].size(), 1u);
        const Json::Value& mesh = report["meshes"][0];
        // Blender must report one vertex per model vertex, 42 for the 7 x 6 lattice.
        EXPECT_EQ(mesh["vertices"].asUInt(), model.vertices.size());
        EXPECT_EQ(mesh["faces"].asUInt(), model.faces.size());
        ASSERT_EQ(mesh["uvLayers"].size(), 1u);
        EXPECT_EQ(mesh["uvLayers"][0].asString(), "BodyUV");
        bool armature = false;
        // Passes when any of the mesh's modifiers is an Armature modifier.
        for (const Json::Value& modifier : mesh["modifiers"]) armature = armature || modifier.asString() == "ARMATURE";
        EXPECT_TRUE(armature);

        for (int b = 0; b < 3; ++b) {
            std::map<int, double> expected, imported;
            for (std::size_t v = 0; v < model.weights.size(); ++v)
                for (int slot = 0; slot < 4; ++slot)
                    if (model.weights[v][slot] > 0 && model.bones[v][slot] == b)
                        expected[int(v)] = double(model.weights[v][slot]);
            // Each group entry is a [vertex, weight] pair.
            for (const Json::Value& entry : mesh["groups"][boneNames[b]]) imported[entry[0].asInt()] = entry[1].asDouble();
            // Equal sizes are checked first. operator[] in the loop below reads a missing vertex
            // as 0, which then fails against any positive expected weight.
            ASSERT_EQ(imported.size(), expected.size()) << boneNames[b];
            for (const auto& [vertex, weight] : expected) EXPECT_NEAR(imported[vertex], weight, 1e-6) << boneNames[b];
        }
    }
}

}  // namespace
