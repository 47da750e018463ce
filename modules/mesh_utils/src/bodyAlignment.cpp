#include "ondrel/mesh_utils/bodyAlignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "ondrel/utils/check.hpp"

namespace {

constexpr int iterations = 100;

cv::Point3f centroidOf(const std::vector<cv::Point3f>& vertices) {
    float x = 0.f, y = 0.f, z = 0.f;
    for (const cv::Point3f& v : vertices) {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    const float inverse = 1.f / static_cast<float>(vertices.size());
    return {x * inverse, y * inverse, z * inverse};
}

float lengthOf(const cv::Point3f& p) {
    return static_cast<float>(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
}

cv::Point3f normalized(const cv::Point3f& p) { return p * (1.f / lengthOf(p)); }

cv::Point3f eigenvector(const cv::PCA& pca, int row) {
    return {static_cast<float>(pca.eigenvectors.at<double>(row, 0)),
            static_cast<float>(pca.eigenvectors.at<double>(row, 1)),
            static_cast<float>(pca.eigenvectors.at<double>(row, 2))};
}

// Orders NaN after every number, so a NaN cannot break the partial selection.
bool lessNaNLast(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

float valueAtPosition(std::vector<float> values, size_t position) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(position), values.end(),
                     lessNaNLast);
    return values[position];
}

size_t quantilePosition(float factor, int32_t last) {
    const float position = std::nearbyint(factor * static_cast<float>(last));
    return static_cast<size_t>(std::clamp(position, 0.f, static_cast<float>(last)));
}

}  // namespace

PoseRT computeBodyPose(const std::vector<cv::Point3f>& vertices, AlignBodyType type) {
    if (type == ALIGN_BODY_NONE) return PoseRT();
    cv::Matx33d rotation = cv::Matx33d::zeros();
    if (type == ALIGN_BODY_MAIN_AXIS || type == ALIGN_BODY_PRINCIPAL_AXES) {
        if (vertices.size() < 3) throw std::invalid_argument("computeBodyPose: fewer than three vertices");
        for (const cv::Point3f& v : vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                throw std::invalid_argument("computeBodyPose: a vertex coordinate is not finite");

        const int32_t last = static_cast<int32_t>(vertices.size() - 1);
        const size_t low = quantilePosition(0.05f, last), top = quantilePosition(1.f, last),
                     radial = quantilePosition(0.9f, last);
        std::vector<char> selected(vertices.size(), 1);
        std::vector<float> projections(vertices.size()), distances(vertices.size());
        for (int iteration = 0; iteration < iterations; ++iteration) {
            cv::Mat samples(0, 3, CV_64F);
            samples.reserve(vertices.size());
            for (size_t i = 0; i < vertices.size(); ++i)
                if (selected[i]) {
                    const cv::Matx13d row(vertices[i].x, vertices[i].y, vertices[i].z);
                    samples.push_back(cv::Mat(row));
                }
            const cv::PCA pca(samples, cv::noArray(), cv::PCA::DATA_AS_ROW, 3);
            cv::Point3f axis = eigenvector(pca, 0);
            if (axis.y > 0.f) axis = -axis;  // the solver's sign is arbitrary; keep the one with y <= 0

            if (iteration < iterations - 1) {
                const cv::Point3f center = centroidOf(vertices);
                for (size_t i = 0; i < vertices.size(); ++i) {
                    const cv::Point3f d = vertices[i] - center;
                    projections[i] = axis.z * d.z + (axis.y * d.y + axis.x * d.x);
                    distances[i] = lengthOf(d - projections[i] * axis);
                }
                const float lowest = valueAtPosition(projections, low), highest = valueAtPosition(projections, top),
                            farthest = valueAtPosition(distances, radial);
                for (size_t i = 0; i < vertices.size(); ++i)
                    selected[i] = lowest <= projections[i] && projections[i] <= highest && distances[i] <= farthest;
                continue;
            }

            const cv::Point3f mainAxis = normalized(axis);
            cv::Point3f first, third;
            if (type == ALIGN_BODY_MAIN_AXIS) {
                const float k = (mainAxis.x + 0.f * mainAxis.y + 0.f * mainAxis.z) / mainAxis.dot(mainAxis);
                first = normalized(cv::Point3f(1.f, 0.f, 0.f) - k * mainAxis);
                third = normalized(cv::Point3f(0.f, -mainAxis.z, mainAxis.y));
            } else {
                VORLUNE_CHECK_EQ(pca.eigenvectors.rows, 3) << "(the last selection spans no third axis)";
                cv::Point3f thin = eigenvector(pca, 2);
                if (thin.z > 0.f) thin = -thin;
                third = normalized(thin);
                first = normalized(mainAxis.cross(third));
            }
            rotation = cv::Matx33d(first.x, first.y, first.z, mainAxis.x, mainAxis.y, mainAxis.z, third.x, third.y,
                                   third.z);
        }
    }
    const cv::Point3f center = vertices.empty() ? cv::Point3f() : centroidOf(vertices);
    PoseRT toCenter;
    toCenter.setTvec(-double(center.x), -double(center.y), -double(center.z));
    PoseRT turn;
    turn.setRotation(cv::Mat(rotation));
    return turn * toCenter;
}

void findModelSize(const std::vector<cv::Point3f>& vertices, cv::Point3f& size) {
    if (vertices.empty()) {
        size = cv::Point3f(0.f, 0.f, 0.f);
        return;
    }
    cv::Point3f lowest = vertices.front(), highest = vertices.front();
    for (const cv::Point3f& v : vertices) {
        lowest = cv::Point3f(std::min(lowest.x, v.x), std::min(lowest.y, v.y), std::min(lowest.z, v.z));
        highest = cv::Point3f(std::max(highest.x, v.x), std::max(highest.y, v.y), std::max(highest.z, v.z));
    }
    size = highest - lowest;
}
