/*
 * Builds each face's texture coordinates from the patch that faceIndex2patchIndex assigns to it.
 * Mesh::fillUvMapping runs FillUvMappingLoopBody over stripes of faces in parallel. Each stripe
 * projects the corners of its patched faces through the patch pose and camera, then moves them
 * from patch-image to texture pixels by imageOffset and textureOffset. A face with no patch, or
 * with any corner outside its patch image, gets the fallback point (0, rows - 1) and loses its
 * patch entry. fillUvMapping needs one patch entry per face, and it restores the old lists and
 * entries if a stripe throws.
 */
#include <algorithm>
#include <climits>
#include <cstdint>

#include <glog/logging.h>

#include "meshIndexChecks.hpp"
#include "ondrel/core/fillUvMappingLoopBody.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/opencv_additions/parallel.hpp"
#include "ondrel/utils/cancellation.hpp"

namespace {

const size_t noPatch = SIZE_MAX;

}  // namespace

// Holds the pointers without owning them, so the mesh and parametrization must outlive the loop
// body.
FillUvMappingLoopBody::FillUvMappingLoopBody(const vorlune::Mesh* mesh, const std::vector<std::vector<size_t>>* faces,
                                             PatchBasedParametrization* parametrization)
    : mesh_(mesh), faces_(faces), parametrization_(parametrization) {
    VORLUNE_CHECK(mesh != nullptr && faces != nullptr && parametrization != nullptr) << "(loop body without data)";
}

FillUvMappingLoopBody::~FillUvMappingLoopBody() = default;

// Reads and writes only the coordinate lists and patch entries of faces in [range.start,
// range.end).
void FillUvMappingLoopBody::operator()(const cv::Range& range) const {
    const std::vector<std::vector<size_t>>& faces = *faces_;
    PatchBasedParametrization& parametrization = *parametrization_;
    VORLUNE_CHECK(0 <= range.start && range.start <= range.end && static_cast<size_t>(range.end) <= faces.size())
        << "(range [" << range.start << ", " << range.end << ") of " << faces.size() << " faces)";
    VORLUNE_CHECK_EQ(parametrization.faceIndex2patchIndex.size(), faces.size()) << "(patch entries per face)";
    VORLUNE_CHECK_EQ(parametrization.uvMapping.size(), faces.size()) << "(coordinate lists per face)";
    // With a texture of 0 rows this point is (0, -1).
    const cv::Point2d fallback(0.0, static_cast<double>(parametrization.texture.rows) - 1.0);
    const size_t begin = static_cast<size_t>(range.start), end = static_cast<size_t>(range.end);

    // Corners of patched faces are projected patch by patch, one call for all of a patch's faces
    // in the range: the projection treats each point alone, so batching changes no value. Every
    // check and projection comes before the first write, so a call that throws writes nothing.
    std::vector<std::pair<size_t, size_t>> patchedFaces;  // (patch, face)
    // Prefix offsets into `projected`, counting corners of patched faces only: faces of 3, 4 and 3
    // corners with the middle one unpatched give 0, 3, 3, 6.
    std::vector<size_t> firstCorner(end - begin + 1, 0);
    for (size_t f = begin; f < end; ++f) {
        const size_t patch = parametrization.faceIndex2patchIndex[f];
        if (patch != noPatch) {
            VORLUNE_CHECK_LT(patch, parametrization.patches.size()) << "(patch of face " << f << ")";
            patchedFaces.emplace_back(patch, f);
        }
        firstCorner[f - begin + 1] = firstCorner[f - begin] + (patch == noPatch ? 0 : faces[f].size());
    }
    // Stable, so faces inside one patch stay in index order, which is the order the corners are
    // gathered and copied back below.
    std::stable_sort(patchedFaces.begin(), patchedFaces.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<cv::Point2f> projected(firstCorner.back());
    std::vector<cv::Point3f> points;
    std::vector<cv::Point2f> projections;
    for (size_t i = 0; i < patchedFaces.size();) {
        const size_t patch = patchedFaces[i].first;
        size_t j = i;
        points.clear();
        // Gathers the corners of every face in the range that shares this patch into one
        // projection call.
        for (; j < patchedFaces.size() && patchedFaces[j].first == patch; ++j) {
            for (size_t index : faces[patchedFaces[j].second])
                points.push_back(vorlune::detail::pointAt(mesh_->vertices, index));
        }
        if (!points.empty()) {
            parametrization.patches[patch].pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(
                points, parametrization.camera, projections, nullptr);
            // Walks `projections` in the same face order the corners were pushed, copying each
            // face's share to its prefix offset.
            size_t next = 0;
            for (size_t k = i; k < j; ++k) {
                const size_t f = patchedFaces[k].second;
                std::copy_n(projections.begin() + next, faces[f].size(), projected.begin() + firstCorner[f - begin]);
                next += faces[f].size();
            }
        }
        i = j;
    }

    for (size_t f = begin; f < end; ++f) {
        const size_t patchIndex = parametrization.faceIndex2patchIndex[f];
        std::vector<cv::Point2d>& list = parametrization.uvMapping[f];
        if (patchIndex == noPatch) {
            // Resize keeps the points already there, which fillUvMapping copied from the previous
            // lists; added corners get the fallback, so a 2-point list for a triangle gains one
            // fallback point.
            list.resize(faces[f].size(), fallback);
            continue;
        }
        const Patch& patch = parametrization.patches[patchIndex];
        const int columns = patch.image.cols, rows = patch.image.rows;
        // The bounds test is inclusive: a 100 x 50 patch image accepts d in [0, 99] x [0, 49].
        const float lastColumn = static_cast<float>(columns) + -1.0f, lastRow = static_cast<float>(rows) + -1.0f;
        list.clear();
        list.reserve(faces[f].size());
        for (size_t k = 0; k < faces[f].size(); ++k) {
            const cv::Point2f d = projected[firstCorner[f - begin] + k] - patch.imageOffset;
            if (d.x >= 0.f && d.y >= 0.f && d.x <= lastColumn && d.y <= lastRow) {
                list.emplace_back(d.x + static_cast<float>(patch.textureOffset.x),
                                  d.y + static_cast<float>(patch.textureOffset.y));
                continue;
            }
            LOG(WARNING) << "projected vertex is outside of its texture patch: " << "[" << d.x << ", " << d.y << "]"
                         << " " << "[" << columns << " x " << rows << "]";
            // One corner outside the patch image discards the corners already added, gives the
            // whole face the fallback and unlinks its patch.
            list.assign(faces[f].size(), fallback);
            parametrization.faceIndex2patchIndex[f] = noPatch;
            break;
        }
    }
}

namespace vorlune {

void Mesh::fillUvMapping() {
    // Cancellation is tested before any change and after the loop, never during it.
    throwIfCancelRequested();
    VORLUNE_CV_ASSERT_MSG(parametrization.faceIndex2patchIndex.size() == faces.size(),
                          "parametrization.faceIndex2patchIndex.size() == faces.size()");
    // cv::Range takes int bounds.
    VORLUNE_CHECK_LE(faces.size(), static_cast<size_t>(INT_MAX)) << "(faces in one parallel loop)";

    // A stripe that throws leaves the lists and patch entries as they were: the old lists are moved
    // aside whole, and only those of faces without a patch, which keep their points, are copied in.
    std::vector<std::vector<cv::Point2d>> previousLists;
    // The old lists are moved out rather than copied; the catch below swaps them back.
    previousLists.swap(parametrization.uvMapping);
    std::vector<size_t> previousPatches = parametrization.faceIndex2patchIndex;
    try {
        parametrization.uvMapping.resize(faces.size());
        // Only unpatched faces need their old points, since the loop body extends their lists; the
        // lists of patched faces are rebuilt from nothing.
        for (size_t f = 0; f < std::min(faces.size(), previousLists.size()); ++f)
            if (parametrization.faceIndex2patchIndex[f] == noPatch) parametrization.uvMapping[f] = previousLists[f];
        FillUvMappingLoopBody body(this, &faces, &parametrization);
        // Stripes of a few thousand faces keep every thread busy and let each batch its projections.
        const double stripes = std::max(1.0, static_cast<double>(faces.size()) / 2048.0);
        cv::parallel_for_(cv::Range(0, static_cast<int>(faces.size())), body, stripes, true);
    } catch (...) {
        // Puts back both the lists and the patch entries that the failing stripes may have
        // cleared, then rethrows.
        parametrization.uvMapping.swap(previousLists);
        parametrization.faceIndex2patchIndex.swap(previousPatches);
        throw;
    }
    throwIfCancelRequested();
}

}  // namespace vorlune
