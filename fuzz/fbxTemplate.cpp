#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fuzzFbxDocument.hpp"
#include "fuzzSupport.hpp"
#include "ondrel/core/skeletonData.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_utils/fbxTemplate.hpp"
#include "ondrel/io/saveModel3D.hpp"

namespace {

// A two-triangle model and skeleton data spreading its four vertices over bones 0 to 2; every
// input becomes the template of one export with and one without the skeleton data.
struct Scratch {
    std::string folder = velmora_fuzz::scratchFolder();
    std::string model = folder + "/model.ply";
    std::string skeleton = folder + "/skeleton.bin";
    std::string out = folder + "/out.fbx";

    Scratch() {
        const std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<std::vector<size_t>> faces = {{0, 1, 2}, {0, 2, 3}};
        const std::vector<std::vector<cv::Point2d>> uv = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        ondrel::saveModel(model, &vertices, nullptr, &faces, &uv, "", nullptr, nullptr, nullptr, PhysicalUnits(1),
                          false, nullptr, nullptr, nullptr, nullptr);
        saveSkeletonData(skeleton, {}, {}, {{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.25f, 0.25f, 0.5f, 0}, {1, 0, 0, 0}},
                         {{0, -1, -1, -1}, {0, 1, -1, -1}, {2, 1, 1, -1}, {2, 0, 0, 0}});
    }
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

// Any decodable document as a template: the export refuses it with std::runtime_error and writes
// nothing, or writes a file our own reader takes back; never a crash, leak or hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!velmora_fuzz::parsedFbxDocument(data, size)) return 0;
    Scratch& s = scratch();
    const std::string templatePath = velmora_fuzz::writeScratchFile("template.fbx", data, size);
    for (const std::string& skeleton : {s.skeleton, std::string()}) {
        std::remove(s.out.c_str());
        try {
            saveFbxModelWithTemplate(s.model, skeleton, templatePath, s.out);
        } catch (const std::runtime_error&) {
            if (exists(s.out)) std::abort();
            continue;
        }
        ondrel::fbx::readFbxDocument(s.out);
    }
    return 0;
}
