#include <algorithm>
#include <climits>
#include <cstdint>

#include <glog/logging.h>

#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/opencv_additions/parallel.hpp"
#include "ondrel/utils/cancellation.hpp"

namespace {

const size_t noPatch = SIZE_MAX;

// Computes the coordinates of a range of faces into the result arrays; reads the mesh only.
// Each call writes only the entries of its own faces.
class FillUvMappingLoopBody : public cv::ParallelLoopBody {
public:
    FillUvMappingLoopBody(const vorlune::Mesh* mesh, const std::vector<std::vector<size_t>>* faces,
                          const PatchBasedParametrization* parametrization,
                          std::vector<std::vector<cv::Point2d>>* uvMapping, std::vector<size_t>* faceIndex2patchIndex)
        : mesh_(mesh),
          faces_(faces),
          parametrization_(parametrization),
          uvMapping_(uvMapping),
          faceIndex2patchIndex_(faceIndex2patchIndex) {}

    void operator()(const cv::Range& range) const override {
        const std::vector<std::vector<size_t>>& faces = *faces_;
        const PatchBasedParametrization& parametrization = *parametrization_;
        const cv::Point2d fallback(0.0, static_cast<double>(parametrization.texture.rows) - 1.0);
        const size_t begin = static_cast<size_t>(range.start), end = static_cast<size_t>(range.end);

        // Corners of patched faces are projected patch by patch, one call for all of a patch's
        // faces in the range: the projection treats each point alone, so batching changes no value.
        std::vector<std::pair<size_t, size_t>> patchedFaces;  // (patch, face)
        std::vector<size_t> firstCorner(end - begin + 1, 0);
        for (size_t f = begin; f < end; ++f) {
            const size_t patch = parametrization.faceIndex2patchIndex[f];
            const size_t corners = patch == noPatch ? 0 : faces[f].size();
            firstCorner[f - begin + 1] = firstCorner[f - begin] + corners;
            if (patch != noPatch) patchedFaces.emplace_back(patch, f);
        }
        std::stable_sort(patchedFaces.begin(), patchedFaces.end(),
                         [](const auto& l, const auto& r) { return l.first < r.first; });
        std::vector<cv::Point2f> projected(firstCorner.back());
        std::vector<cv::Point3f> points;
        std::vector<cv::Point2f> projections;
        for (size_t i = 0; i < patchedFaces.size();) {
            const size_t patch = patchedFaces[i].first;
            size_t j = i;
            points.clear();
            for (; j < patchedFaces.size() && patchedFaces[j].first == patch; ++j) {
                for (size_t index : faces[patchedFaces[j].second]) points.push_back(mesh_->vertices[index]);
            }
            if (!points.empty()) {
                parametrization.patches[patch].pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(
                    points, parametrization.camera, projections, nullptr);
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
            std::vector<cv::Point2d>& list = (*uvMapping_)[f];
            if (patchIndex == noPatch) {
                if (f < parametrization.uvMapping.size()) list = parametrization.uvMapping[f];
                list.resize(faces[f].size(), fallback);
                continue;
            }
            const Patch& patch = parametrization.patches[patchIndex];
            const int columns = patch.image.cols, rows = patch.image.rows;
            const float lastColumn = static_cast<float>(columns) + -1.0f, lastRow = static_cast<float>(rows) + -1.0f;
            list.reserve(faces[f].size());
            for (size_t k = 0; k < faces[f].size(); ++k) {
                const cv::Point2f d = projected[firstCorner[f - begin] + k] - patch.imageOffset;
                if (d.x >= 0.f && d.y >= 0.f && d.x <= lastColumn && d.y <= lastRow) {
                    list.emplace_back(d.x + static_cast<float>(patch.textureOffset.x),
                                      d.y + static_cast<float>(patch.textureOffset.y));
                    continue;
                }
                LOG(WARNING) << "projected vertex is outside of its texture patch: " << "[" << d.x << ", " << d.y
                             << "]" << " " << "[" << columns << " x " << rows << "]";
                list.assign(faces[f].size(), fallback);
                (*faceIndex2patchIndex_)[f] = noPatch;
                break;
            }
        }
    }

private:
    const vorlune::Mesh* mesh_;
    const std::vector<std::vector<size_t>>* faces_;
    const PatchBasedParametrization* parametrization_;
    std::vector<std::vector<cv::Point2d>>* uvMapping_;
    std::vector<size_t>* faceIndex2patchIndex_;
};

}  // namespace

namespace vorlune {

void Mesh::fillUvMapping() {
    throwIfCancelRequested();
    VORLUNE_CV_ASSERT_MSG(parametrization.faceIndex2patchIndex.size() == faces.size(),
                          "parametrization.faceIndex2patchIndex.size() == faces.size()");
    VORLUNE_CHECK_LE(faces.size(), static_cast<size_t>(INT_MAX)) << "(faces in one parallel loop)";
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t patch = parametrization.faceIndex2patchIndex[f];
        if (patch == noPatch) continue;
        VORLUNE_CHECK_LT(patch, parametrization.patches.size()) << "(patch of face " << f << ")";
    }
    detail::checkFaceIndices(faces, vertices.size());

    // Filled aside and committed whole, so a stripe that throws changes nothing.
    std::vector<std::vector<cv::Point2d>> uvMapping(faces.size());
    std::vector<size_t> faceIndex2patchIndex = parametrization.faceIndex2patchIndex;
    FillUvMappingLoopBody body(this, &faces, &parametrization, &uvMapping, &faceIndex2patchIndex);
    // Stripes of a few thousand faces keep every thread busy and let each batch its projections.
    const double stripes = std::max(1.0, static_cast<double>(faces.size()) / 2048.0);
    cv::parallel_for_(cv::Range(0, static_cast<int>(faces.size())), body, stripes, true);
    parametrization.uvMapping.swap(uvMapping);
    parametrization.faceIndex2patchIndex.swap(faceIndex2patchIndex);
    throwIfCancelRequested();
}

}  // namespace vorlune
