#include "ondrel/core/patchBasedParametrization.hpp"

#include <glog/logging.h>

#include "ondrel/utils/check.hpp"

Patch::Patch() : textureOffset(0, 0), imageOffset(0.f, 0.f), pose(PoseRT()), imageIndex(0) {}

Patch::Patch(const Patch& other) : Patch() { *this = other; }

Patch& Patch::operator=(const Patch& other) {
    if (this == &other) return *this;
    textureOffset = other.textureOffset;
    imageOffset = other.imageOffset;
    pose = other.pose;
    // A patch owns its pixels: copies must never write into each other.
    image = other.image.clone();
    imageIndex = other.imageIndex;
    return *this;
}

namespace {

PinholeCamera defaultCamera() { return PinholeCamera(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1)); }

}  // namespace

PatchBasedParametrization::PatchBasedParametrization() : camera(defaultCamera()) {}

void PatchBasedParametrization::clear() {
    camera = defaultCamera();
    // Swapping with empty lists hands the memory back, which clear() would keep.
    std::vector<Patch>().swap(patches);
    std::vector<size_t>().swap(faceIndex2patchIndex);
    std::vector<std::vector<size_t>>().swap(imageIndex2patchesIndices);
    std::vector<std::vector<cv::Point2d>>().swap(uvMapping);
    texture = cv::Mat();
}

void PatchBasedParametrization::fillImageIndex2patchesIndices() {
    // One list per image up to the largest index: a single hostile index would otherwise size
    // gigabytes of empty lists, so every index is checked before anything changes.
    for (size_t patchIndex = 0; patchIndex < patches.size(); ++patchIndex) {
        VORLUNE_CHECK_LE(patches[patchIndex].imageIndex, maxImageIndex) << "(image index of patch " << patchIndex << ")";
    }
    for (size_t patchIndex = 0; patchIndex < patches.size(); ++patchIndex) {
        const size_t imageIndex = patches[patchIndex].imageIndex;
        if (imageIndex >= imageIndex2patchesIndices.size()) {
            LOG(WARNING) << "Resized imageIndex2patchesIndices!";
            imageIndex2patchesIndices.resize(imageIndex + 1);
        }
        imageIndex2patchesIndices[imageIndex].push_back(patchIndex);
    }
}

void PatchBasedParametrization::computePatchesMasks() { VORLUNE_CHECK(false); }
