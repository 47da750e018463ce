/*
 * Measures a contour as an open polyline, without a closing segment, and moves its interior
 * vertices so that their arc-length fractions match those of a reference copy; the first and last
 * vertices stay where they are.
 */
#include <algorithm>
#include <cmath>

#include "ondrel/mesh_utils/holeBorders.hpp"
#include "ondrel/utils/check.hpp"

namespace {

void checkContour(const std::vector<size_t>& contour, size_t vertexCount) {
    for (size_t k = 0; k < contour.size(); ++k)
        VORLUNE_CHECK_LT(contour[k], vertexCount) << "(contour position " << k << ")";
}

}  // namespace

// scales[k] is the length from contour[0] to contour[k] over the total; lengths 1 then 3 give 0,
// 0.25, 1. A contour of zero total length gives NaN after position 0.
std::vector<float> getScales(const std::vector<size_t>& contour, const std::vector<cv::Point3f>& vertices) {
    checkContour(contour, vertices.size());
    if (contour.empty()) return {};
    std::vector<float> lengths(contour.size(), 0.f);
    float total = 0.f;
    for (size_t k = 1; k < contour.size(); ++k) {
        lengths[k] = static_cast<float>(cv::norm(vertices[contour[k]] - vertices[contour[k - 1]]));
        total += lengths[k];
    }
    std::vector<float> scales(contour.size(), 0.f);
    float travelled = 0.f;
    for (size_t k = 1; k < contour.size(); ++k) {
        travelled += lengths[k];
        scales[k] = travelled / total;
    }
    return scales;
}

void refindAlongContour(const std::vector<size_t>& contour, const std::vector<cv::Point3f>& referenceVertices,
                        std::vector<cv::Point3f>& vertices) {
    checkContour(contour, referenceVertices.size());
    checkContour(contour, vertices.size());
    const size_t n = contour.size();
    if (n < 3) return;
    const std::vector<float> wanted = getScales(contour, referenceVertices);
    const std::vector<float> current = getScales(contour, vertices);
    std::vector<cv::Point3f> moved(n);
    // Each interior reference fraction s is located on the current polyline and the vertex placed
    // by linear interpolation; current 0, 0.25, 1 with s = 0.5 give j = 1 and h = 2/3, so 2/3 of
    // vertex 1 plus 1/3 of vertex 2.
    for (size_t i = 1; i + 1 < n; ++i) {
        const float s = wanted[i];
        // The first j with current[j] <= s < current[j + 1]: positions are non-decreasing.
        const size_t j = static_cast<size_t>(std::upper_bound(current.begin() + 1, current.end(), s) -
                                             current.begin()) - 1;
        // Fails for a NaN fraction or when s is at or beyond the last current fraction.
        const bool flag = j + 1 < n && current[j] <= s && s < current[j + 1];
        VORLUNE_CHECK(flag);
        const float h = (current[j + 1] - s) / (current[j + 1] - current[j]);
        moved[i] = vertices[contour[j]] * h + vertices[contour[j + 1]] * (1.f - h);
    }
    // Written only after every position is computed, because the interpolation reads the current
    // vertices.
    for (size_t i = 1; i + 1 < n; ++i) vertices[contour[i]] = moved[i];
}
