// Feeds arbitrary bytes to the SMD reader with every output wanted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/io/smdFiles.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = velmora_fuzz::writeScratchFile("f.smd", data, size);
    std::vector<cv::Point3f> vertices, normals;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
    vorlune::MaterialData materials;
    vorlune::BonesData bones;
    std::string skeleton;
    ondrel::loadModelFromSMD(path, &vertices, &normals, &faces, &uvMapping, &materials, &bones, &skeleton);
    // One normal and one link list per vertex, one uv entry and material per face, indices inside.
    if (normals.size() != vertices.size() || bones.links.size() != vertices.size()) std::abort();
    if (uvMapping.size() != faces.size() || materials.facesMaterialIndices.size() != faces.size()) std::abort();
    for (const auto& face : faces)
        for (size_t index : face)
            if (index >= vertices.size()) std::abort();
    for (std::int16_t material : materials.facesMaterialIndices)
        if (material < 0 || size_t(material) >= materials.materialNames.size()) std::abort();
    return 0;
}
