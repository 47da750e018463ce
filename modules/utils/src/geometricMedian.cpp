/*
 * Finds the 3D point with the smallest sum of Euclidean distances to the inputs. It starts from
 * the best input point and refines it with averages weighted by inverse distance. Small inputs are
 * answered directly. If the refined point's sum ends up larger, that input point is returned
 * instead.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <glog/logging.h>

#include "ondrel/utils/geometry.hpp"

namespace {

// Coordinate differences in single precision, the rest in double.
double distance(const cv::Point3f& a, const cv::Point3f& b) {
    const cv::Point3f d = a - b;
    return std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y + static_cast<double>(d.z) * d.z);
}

double sumOfDistances(const std::vector<cv::Point3f>& points, const cv::Point3f& y) {
    double sum = 0.0;
    for (const cv::Point3f& p : points) sum += distance(p, y);
    return sum;
}

cv::Point3d roundedTerm(const cv::Point3f& v, double factor) {
    return cv::Point3d(static_cast<float>(v.x * factor), static_cast<float>(v.y * factor),
                       static_cast<float>(v.z * factor));
}

}  // namespace

// Empty input gives NaN coordinates, one point gives itself and two give their midpoint, which
// lies on the segment where every point has the same sum.
cv::Point3f computeGeometricMedian(const std::vector<cv::Point3f>& points, int iterations, float eps) {
    const size_t n = points.size();
    if (n == 0) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return cv::Point3f(nan, nan, nan);
    }
    if (n == 1) return points[0];
    if (n == 2)
        return cv::Point3f((points[0].x + points[1].x) * 0.5f, (points[0].y + points[1].y) * 0.5f,
                           (points[0].z + points[1].z) * 0.5f);

    // The medoid: the input point with the smallest sum of distances. The best sum is kept rounded
    // to single precision, so a later equal sum can replace it.
    float best = FLT_MAX;
    size_t medoidIndex = 0;  // kept when every sum is NaN or beyond FLT_MAX
    for (size_t i = 0; i < n; ++i) {
        const double sum = sumOfDistances(points, points[i]);
        if (static_cast<double>(best) > sum) {
            medoidIndex = i;
            best = static_cast<float>(sum);
        }
    }
    const cv::Point3f medoid = points[medoidIndex];
    cv::Point3f y = medoid;

    const double tau = static_cast<double>(1e-6f);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        cv::Point3d gradient(0, 0, 0), weightedSum(0, 0, 0);
        double weights = 0.0;
        int coincident = 0;
        // Points within tau of y are counted instead of weighted, since their inverse distance
        // would blow up.
        for (const cv::Point3f& p : points) {
            const double d = distance(p, y);
            if (d < tau) {
                ++coincident;
                continue;
            }
            const double inverse = 1.0 / d;
            gradient += roundedTerm(p - y, inverse);
            weights += inverse;
            weightedSum += roundedTerm(p, inverse);
        }
        // r is the length of the summed unit vectors from y toward the other points; below eps, y
        // is taken as converged.
        const double r = cv::norm(gradient);
        cv::Point3f target(0, 0, 0);
        if (weights > tau) {
            const double inverseWeights = 1.0 / weights;
            target = cv::Point3f(static_cast<float>(weightedSum.x * inverseWeights),
                                 static_cast<float>(weightedSum.y * inverseWeights),
                                 static_cast<float>(weightedSum.z * inverseWeights));
        }
        if (static_cast<double>(eps) > r) break;
        // gamma sets the points sitting on y against the pull of the rest. Example: one coincident
        // point and r = 4 give gamma 0.25, so y becomes 0.25*y + 0.75*target. With r = 0.5, gamma
        // is 2 and y stays put. With no coincident points, y moves to target.
        const double gamma = coincident / r;
        const double keep = std::min(1.0, gamma);
        const double move = std::max(0.0, 1.0 - gamma);
        y = cv::Point3f(static_cast<float>(keep * y.x) + static_cast<float>(move * target.x),
                        static_cast<float>(keep * y.y) + static_cast<float>(move * target.y),
                        static_cast<float>(keep * y.z) + static_cast<float>(move * target.z));
    }

    const double finalSum = sumOfDistances(points, y);
    // The tolerance is added in single precision; a refined point worse than the medoid by more
    // than that is logged and the medoid returned.
    if (finalSum > static_cast<double>(best + 1e-6f)) {
        LOG(ERROR) << "geometric median is not optimal: " << finalSum << " " << best;
        return medoid;
    }
    return y;
}
