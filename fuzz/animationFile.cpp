#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/io/saveModel3D.hpp"

namespace {

// A scratch folder with a two-triangle model and two blendshapes; every input becomes the
// animation file of one conversion, as a host passes it.
struct Scratch {
    std::string folder, model, blendshapes, animation, out;

    Scratch() {
        folder = velmora_fuzz::scratchFolder();
        model = folder + "/head.ply";
        blendshapes = folder + "/blendshapes";
        animation = folder + "/animation.yml";
        out = folder + "/out.fbx";
        const std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<std::vector<size_t>> faces = {{0, 1, 2}, {0, 2, 3}};
        const std::vector<std::vector<cv::Point2d>> uv = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        ondrel::saveModel(model, &vertices, nullptr, &faces, &uv, "", nullptr, nullptr, nullptr, PhysicalUnits(1),
                          false, nullptr, nullptr, nullptr, nullptr);
        const std::vector<cv::Point3f> up(4, cv::Point3f(0, 0, 0.5f));
        saveBinBlendshapes(blendshapes, {"blink", "smile"}, {up, up}, 0.0f);
    }
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

// An animation file (YAML, XML or JSON) converted with a model: a refusal writes no FBX file, an
// accepted one writes a file our own reader takes back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    std::ofstream(s.animation, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    std::remove(s.out.c_str());
    std::vector<std::string> names = {"blink", "smile"};
    try {
        vorlune::convertModelWithBinaryBlendshapesToFbx(s.model, s.blendshapes, names,
                                                        FBXExportParameters::defaultParameters(), s.out, &s.animation);
    } catch (const std::exception&) {
        if (std::filesystem::exists(s.out)) __builtin_trap();
        return 0;
    }
    ondrel::fbx::readFbxDocument(s.out);
    return 0;
}
