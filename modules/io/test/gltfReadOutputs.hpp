/*
 * Groups one variable for each GltfReader::GetMesh output so a test can fill them all with a
 * single readFrom call on a constructed reader, then check whichever members it needs.
 */
#pragma once

// Every output GltfReader::GetMesh gives, for tests that want them all.

#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/io/gltfReader.hpp"

namespace velmora_test {

struct GltfReadOutputs {
    std::vector<float> xyz, uv;
    std::vector<std::vector<size_t>> faces;
    cv::Mat texture;
    std::vector<std::vector<float>> blendshapes;
    vorlune::BonesData bones;
    std::vector<vorlune::GltfBoneFrames> frames;
    std::vector<vorlune::Node> nodes;
    std::vector<vorlune::Animation> animations;

    void readFrom(const vorlune::GltfReader& reader) {
        reader.GetMesh(&xyz, &faces, &uv, &texture, &blendshapes, &bones, &frames, &nodes, &animations);
    }
};

}  // namespace velmora_test
