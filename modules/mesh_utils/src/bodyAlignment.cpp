#include "ondrel/mesh_utils/bodyAlignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

size_t quantilePosition(float factor, int32_t last) {
    const float position = std::nearbyint(factor * static_cast<float>(last));
    return static_cast<size_t>(std::clamp(position, 0.f, static_cast<float>(last)));
}

// Unsigned keys that order floats as numbers do, with every NaN after every number. -0 comes
// just before +0; the two compare equal as floats, so either serves as a threshold.
uint32_t orderKey(float value) {
    if (std::isnan(value)) return UINT32_MAX;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float valueOfKey(uint32_t key) {
    const uint32_t bits = (key & 0x80000000u) ? key & 0x7fffffffu : ~key;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The value at one position of an array sorted with NaN last, found in linear time without
// copying the array: its keys are counted by their top 16 bits while the array is being filled
// (`add`), and only the keys of the bucket that holds the position are then selected exactly.
// Clustered values that share one bucket make that last step slower, never the result different.
class OrderStatistic {
public:
    void reset() { counts_.assign(buckets, 0); }
    void add(float value) { ++counts_[orderKey(value) >> 16]; }
    float valueAt(const std::vector<float>& values, size_t position) {
        uint32_t bucket = 0;
        size_t below = 0;
        while (below + counts_[bucket] <= position) below += counts_[bucket++];
        keys_.clear();
        keys_.reserve(counts_[bucket]);
        for (float value : values) {
            const uint32_t key = orderKey(value);
            if (key >> 16 == bucket) keys_.push_back(key);
        }
        const auto nth = keys_.begin() + static_cast<std::ptrdiff_t>(position - below);
        std::nth_element(keys_.begin(), nth, keys_.end());
        return valueOfKey(*nth);
    }

private:
    static constexpr size_t buckets = size_t(1) << 16;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> keys_;
};

// Writes the vertices whose flag is set, in vertex order, as the rows of `samples` (sized for all
// vertices) and returns the matrix of those rows.
template <class Selected>
cv::Mat selectedRows(const std::vector<cv::Point3f>& vertices, Selected selected, cv::Mat& samples) {
    double* row = samples.ptr<double>();
    for (size_t i = 0; i < vertices.size(); ++i)
        if (selected(i)) {
            row[0] = vertices[i].x;
            row[1] = vertices[i].y;
            row[2] = vertices[i].z;
            row += 3;
        }
    const int count = static_cast<int>((row - samples.ptr<double>()) / 3);
    return count == 0 ? cv::Mat(0, 3, CV_64F) : samples.rowRange(0, count);
}

}  // namespace

PoseRT computeBodyPose(const std::vector<cv::Point3f>& vertices, AlignBodyType type) {
    if (type == ALIGN_BODY_NONE) return PoseRT();
    cv::Matx33d rotation = cv::Matx33d::zeros();
    const cv::Point3f center = vertices.empty() ? cv::Point3f() : centroidOf(vertices);
    if (type == ALIGN_BODY_MAIN_AXIS || type == ALIGN_BODY_PRINCIPAL_AXES) {
        if (vertices.size() < 3) throw std::invalid_argument("computeBodyPose: fewer than three vertices");
        for (const cv::Point3f& v : vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                throw std::invalid_argument("computeBodyPose: a vertex coordinate is not finite");
        VORLUNE_CHECK_LE(vertices.size(), static_cast<size_t>(INT32_MAX)) << "(vertices in one analysis)";

        const int32_t last = static_cast<int32_t>(vertices.size() - 1);
        const size_t low = quantilePosition(0.05f, last), radial = quantilePosition(0.9f, last);
        // One matrix for every round: a round's selection is written into its first rows.
        cv::Mat samples(static_cast<int>(vertices.size()), 3, CV_64F);
        cv::Mat selection = selectedRows(vertices, [](size_t) { return true; }, samples);
        std::vector<float> projections(vertices.size()), distances(vertices.size());
        OrderStatistic projectionOrder, distanceOrder;
        cv::Point3f previousAxis(NAN, NAN, NAN);
        for (int iteration = 0; iteration < iterations; ++iteration) {
            const cv::PCA pca(selection, cv::noArray(), cv::PCA::DATA_AS_ROW, 3);
            cv::Point3f axis = eigenvector(pca, 0);
            if (axis.y > 0.f) axis = -axis;  // the solver's sign is arbitrary; keep the one with y <= 0
            // The selection depends only on the axis: an axis equal to the last round's selects the
            // rows this round analysed, so every later round repeats this one and the last can
            // start at once with the same analysis.
            if (axis == previousAxis) iteration = iterations - 1;
            previousAxis = axis;

            if (iteration < iterations - 1) {
                projectionOrder.reset();
                distanceOrder.reset();
                float highest = -INFINITY;
                bool sawNaN = false;
                for (size_t i = 0; i < vertices.size(); ++i) {
                    const cv::Point3f d = vertices[i] - center;
                    const float t = axis.z * d.z + (axis.y * d.y + axis.x * d.x);
                    const float r = lengthOf(d - t * axis);
                    projections[i] = t;
                    distances[i] = r;
                    projectionOrder.add(t);
                    distanceOrder.add(r);
                    highest = std::max(highest, t);
                    sawNaN = sawNaN || std::isnan(t);
                }
                // The top position is the largest projection, or NaN when there is one.
                if (sawNaN) highest = NAN;
                const float lowest = projectionOrder.valueAt(projections, low),
                            farthest = distanceOrder.valueAt(distances, radial);
                selection = selectedRows(
                    vertices,
                    [&](size_t i) {
                        return lowest <= projections[i] && projections[i] <= highest && distances[i] <= farthest;
                    },
                    samples);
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
