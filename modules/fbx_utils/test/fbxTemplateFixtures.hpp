#pragma once

// Rigged templates made by Blender, a textured model in metres with its skeleton data, and the
// scene of a written file, for the template export tests.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fbx_utils/test/fbxConversionFixtures.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/skeletonData.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "utils/test/testSupport.hpp"

namespace fbxtemplate_test {

// The folder of the Blender scripts the tests run.
inline std::string blenderScript(const char* name) {
    return std::string(VELMORA_SOURCE_DIR) + "/modules/fbx_utils/test/blender/" + name;
}

// Runs Blender headless on `script` with `arguments` after "--"; its standard output goes to
// `outputPath`. Returns Blender's exit status (-1 when it cannot be started).
inline int runBlender(const char* script, const std::vector<std::string>& arguments, const std::string& outputPath) {
    std::vector<std::string> argv = {"blender", "-b", "--factory-startup", "--python", blenderScript(script), "--"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return velmora_test::runTool(argv, outputPath);
}

// The two templates of riggedTemplates.py (a three-bone cylinder rig in centimetres and one in
// Blender's default metres), made by one Blender run per test program.
struct BlenderTemplates {
    velmora_test::TempFolder dir;
    std::string centimetres = dir / "rig_cm.fbx";
    std::string metres = dir / "rig_m.fbx";
    int status = -1;

    static const BlenderTemplates& get() {
        static const BlenderTemplates templates;
        return templates;
    }

private:
    BlenderTemplates() { status = runBlender("riggedTemplates.py", {centimetres, metres}, dir / "blender.log"); }
};

// Fails the test unless Blender made the templates (CI installs it; a missing tool is a failure).
#define ASSERT_BLENDER_TEMPLATES()                                                                         \
    ASSERT_EQ(::fbxtemplate_test::BlenderTemplates::get().status, 0)                                      \
        << "blender could not make the templates: install it (scripts/packages-tests.txt) and see "             \
        << ::fbxtemplate_test::BlenderTemplates::get().dir.path() << "/blender.log"

// A 7 x 6 lattice standing in the x-z plane, 0.3 m wide and 1.5 m tall (so x 100 fits the
// centimetre rig), with normalised texture coordinates, saved as PLY naming "skin.png" (64 x 32)
// beside it, and per vertex the weights of the rig's three bones by height (summing to 1).
struct TemplateModel {
    static constexpr int kColumns = 7, kRows = 6;
    velmora_test::TempFolder dir;
    std::string modelPath = dir / "model.ply";
    std::string skeletonPath = dir / "skeleton.bin";
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
    std::vector<cv::Vec4f> weights;
    std::vector<cv::Vec4i> bones;

    TemplateModel() {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                vertices.emplace_back(-0.15f + 0.05f * float(c), 0.0f, 0.3f * float(r));
                const float height = float(r) / float(kRows - 1);
                // Root below, Head above, Spine between; -1 in unused slots as hosts store them.
                if (height < 0.5f)
                    weights.emplace_back(1.0f - 2.0f * height, 2.0f * height, 0.0f, 0.0f), bones.emplace_back(0, 1, -1, -1);
                else
                    weights.emplace_back(2.0f - 2.0f * height, 2.0f * height - 1.0f, 0.0f, 0.0f), bones.emplace_back(1, 2, -1, -1);
            }
        auto at = [](int r, int c) { return size_t(r * kColumns + c); };
        auto uv = [](int r, int c) { return cv::Point2d(double(c) / (kColumns - 1), 1.0 - double(r) / (kRows - 1)); };
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c + 1 < kColumns; ++c) {
                faces.push_back({at(r, c), at(r, c + 1), at(r + 1, c + 1)});
                uvMapping.push_back({uv(r, c), uv(r, c + 1), uv(r + 1, c + 1)});
                faces.push_back({at(r, c), at(r + 1, c + 1), at(r + 1, c)});
                uvMapping.push_back({uv(r, c), uv(r + 1, c + 1), uv(r + 1, c)});
            }
        write(modelPath);
        cv::imwrite(dir / "skin.png", cv::Mat(32, 64, CV_8UC3, cv::Scalar(40, 90, 200)));
        saveSkeleton(skeletonPath, weights, bones);
    }

    void write(const std::string& path) const {
        ondrel::saveModel(path, &vertices, nullptr, &faces, &uvMapping, "skin.png", nullptr, nullptr, nullptr,
                          PhysicalUnits(1), false, nullptr, nullptr, nullptr, nullptr);
    }
    static void saveSkeleton(const std::string& path, const std::vector<cv::Vec4f>& weights,
                             const std::vector<cv::Vec4i>& bones) {
        saveSkeletonData(path, {{0, 0, 0}, {0, 0, 0.5f}}, {{0, 1}}, weights, bones);
    }
};

// A file read back through our importer, with its first root child holding a mesh.
struct LoadedRig {
    std::unique_ptr<FbxManager, fbxconversion_test::ManagerDeleter> manager{FbxManager::Create()};
    FbxScene* scene = nullptr;
    FbxNode* node = nullptr;
    FbxMesh* mesh = nullptr;
    FbxSkin* skin = nullptr;

    explicit LoadedRig(const std::string& path) {
        scene = fbxconversion_test::importedScene(manager.get(), path);
        for (int i = 0; i < scene->GetRootNode()->GetChildCount() && mesh == nullptr; ++i)
            if ((mesh = scene->GetRootNode()->GetChild(i)->GetMesh()) != nullptr) node = scene->GetRootNode()->GetChild(i);
        if (mesh != nullptr && mesh->GetDeformerCount() > 0) skin = dynamic_cast<FbxSkin*>(mesh->GetDeformer(0));
    }

    // Cluster c as (vertex, weight) pairs.
    std::vector<std::pair<int, double>> cluster(int c) const {
        std::vector<std::pair<int, double>> entries;
        FbxCluster* cl = skin->GetCluster(c);
        for (int i = 0; i < cl->GetControlPointIndicesCount(); ++i)
            entries.emplace_back(cl->GetControlPointIndices()[i], cl->GetControlPointWeights()[i]);
        return entries;
    }
};

}  // namespace fbxtemplate_test
