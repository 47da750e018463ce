#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/utils/export.hpp"

// One rectangle of the texture atlas, cut from a source camera image.
class VELMORA_EXPORT Patch {
public:
    // Offsets (0, 0), the pose of the identity PoseRT, no pixels, image index 0.
    Patch();
    // Copies of a patch never share pixels: `image` is copied deeply.
    Patch(const Patch& other);
    Patch& operator=(const Patch& other);
    ~Patch() = default;

    // Top-left corner of the patch inside the atlas, in pixels (x column, y row).
    cv::Point textureOffset;
    // Top-left corner of the patch in its source image, in pixels.
    cv::Point2f imageOffset;
    // Carries global points into the local frame of the source camera.
    Pose pose;
    // The patch's pixels; its columns and rows are the patch's width and height.
    cv::Mat image;
    // Index of the source camera image.
    size_t imageIndex;
};

// The texture of a mesh as an atlas of patches cut from camera images: which patch each face
// takes its pixels from, the per-face texture coordinates and the atlas image itself.
class VELMORA_EXPORT PatchBasedParametrization {
public:
    // The default camera (empty K and D, identity pose, image size (-1, -1)), every list empty
    // and no texture.
    PatchBasedParametrization();

    // Member-wise copy: the camera and the patches (with their pixels) are copied, `texture`
    // shares the source's pixels.
    PatchBasedParametrization(const PatchBasedParametrization& other) = default;
    PatchBasedParametrization& operator=(const PatchBasedParametrization& other) = default;
    ~PatchBasedParametrization() = default;

    // Back to the default state: the default camera, patches and every list emptied, the texture
    // released.
    void clear();

    // Largest source image index fillImageIndex2patchesIndices accepts (2^20 - 1): the lists of
    // every image up to it cost at most 24 MiB.
    static constexpr size_t maxImageIndex = (size_t(1) << 20) - 1;

    // Appends each patch index, in order, to the list of its source image, enlarging the lists
    // (WARNING "Resized imageIndex2patchesIndices!") when an image index is new. The lists are not
    // emptied first: a second call appends every patch again. Throws
    // vorlune::CheckFailedException, changing nothing, when a patch's `imageIndex` exceeds
    // maxImageIndex.
    void fillImageIndex2patchesIndices();

    // Not implemented: every call throws vorlune::CheckFailedException ("Check failed: false ").
    void computePatchesMasks();

    // The camera model of the source images.
    PinholeCamera camera;
    // The texture patches.
    std::vector<Patch> patches;
    // Per face of the owning mesh, the index of its patch; SIZE_MAX marks a face without one.
    std::vector<size_t> faceIndex2patchIndex;
    // Per source image, the indices of the patches cut from it.
    std::vector<std::vector<size_t>> imageIndex2patchesIndices;
    // Per face, the texture coordinate of each corner in the face's corner order: x along the
    // columns, y down the rows, either normalised (0..1) or in pixels of `texture`.
    std::vector<std::vector<cv::Point2d>> uvMapping;
    // The atlas image, in the pixel type in which it was read or given.
    cv::Mat texture;
};
