#include <cmath>

#include "ondrel/core/pose.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

// The in-plane shift fades to nothing at this distance from the middle plane.
const float shiftFadeDistance = 0.1f;
// The normal correction fades to nothing at this many gap widths from the local plane.
const float gapWidthFactor = 5.0f;

// min(value, 1) where a NaN value counts as 1 (std::min would pass the NaN on).
float atMostOne(float value) { return value < 1.0f ? value : 1.0f; }

cv::Point3f unitVector(const cv::Point3f& v) {
    const double length = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                                    static_cast<double>(v.z) * v.z);
    return cv::Point3f(static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                       static_cast<float>(v.z / length));
}

}  // namespace

void PlaneCut::init(const std::vector<PoseRT>& poses, const cv::Vec4f& plane) {
    VORLUNE_CHECK_EQ(poses.size(), partsCount) << "Wrong data format!";

    // Built on a scratch cut and committed at the end, so a refused plane leaves this cut as it was.
    PlaneCut next;
    const PoseRT inverses[partsCount] = {poses[0].inv(), poses[1].inv()};
    next.localPlanes.resize(partsCount);
    for (size_t k = 0; k < partsCount; ++k) {
        next.localPlanes[k] = transformPlane(plane, inverses[k]);
    }

    // Three samples of the separating plane: the foot of the perpendicular from the origin and
    // one unit step along each in-plane axis.
    const cv::Point3f normal = getPlaneNormal(plane, true);
    const cv::Point3f foot = normal * (-plane[3]);
    cv::Point3f axis1;
    cv::Point3f axis2;
    getPlanarBasis(normal, axis1, axis2);
    const std::vector<cv::Point3f> samples = {foot, foot + axis1, foot + axis2};
    std::vector<cv::Point3f> local0;
    std::vector<cv::Point3f> local1;
    project3dPoints(samples, inverses[0], local0);
    project3dPoints(samples, inverses[1], local1);
    cv::Point3f middles[3];
    for (int j = 0; j < 3; ++j) {
        middles[j] = (local0[j] + local1[j]) * 0.5f;
    }

    next.middlePoint = middles[0];
    next.middleNormal = unitVector((middles[1] - middles[0]).cross(middles[2] - middles[0]));

    next.distanceCoeffs.resize(partsCount);
    float coeff = getPlaneNormal(next.localPlanes[0], true).dot(next.middleNormal);
    if (coeff < 0) {
        next.middleNormal = -next.middleNormal;
        coeff = -coeff;
    }
    VORLUNE_CHECK_GT(coeff, 0.0f) << "Wrong transform!";
    next.distanceCoeffs[0] = 1.0f / coeff;
    coeff = getPlaneNormal(next.localPlanes[1], true).dot(next.middleNormal);
    VORLUNE_CHECK_GT(coeff, 0.0f) << "Wrong transform!";
    next.distanceCoeffs[1] = 1.0f / coeff;

    const cv::Point3f& n = next.middleNormal;
    next.middlePlane = cv::Vec4f(n.x, n.y, n.z, -n.dot(next.middlePoint));
    getPlanarBasis(n, next.basisU, next.basisV);

    // Fit the affine field (1, u, v) * X that moves each part-0 sample, along the middle plane,
    // to the midpoint of its two images.
    cv::Mat planar(3, 3, CV_32F);
    cv::Mat shifts(3, 3, CV_32F);
    for (int j = 0; j < 3; ++j) {
        const cv::Point3f r = local0[j] - next.middlePoint;
        planar.at<float>(j, 0) = 1.0f;
        planar.at<float>(j, 1) = next.basisU.dot(r);
        planar.at<float>(j, 2) = next.basisV.dot(r);
        const cv::Point3f d = middles[j] - local0[j];
        const cv::Point3f inPlane = d - n * d.dot(n);
        shifts.at<float>(j, 0) = inPlane.x;
        shifts.at<float>(j, 1) = inPlane.y;
        shifts.at<float>(j, 2) = inPlane.z;
    }
    const bool status = cv::solve(planar, shifts, next.shiftMatrix, cv::DECOMP_LU);
    VORLUNE_CHECK(status) << "Wrong plane transform!";

    *this = next;
}

void PlaneCut::checkBuilt(size_t index) const {
    VORLUNE_CHECK(localPlanes.size() == partsCount && distanceCoeffs.size() == partsCount &&
                  shiftMatrix.rows == 3 && shiftMatrix.cols == 3 && shiftMatrix.type() == CV_32FC1)
        << "plane cut used before init";
    VORLUNE_CHECK_LT(index, partsCount);
}

cv::Point3f PlaneCut::getPlaneShift(const cv::Point3f& point, float distance) const {
    checkBuilt(0);
    const cv::Point3f r = point - middlePoint;
    const float u = basisU.dot(r);
    const float v = basisV.dot(r);
    // (1, u, v) times the 3x3 matrix, summed in single precision in the order the image library's
    // product uses, without a matrix allocation per point.
    float shift[3];
    for (int k = 0; k < 3; ++k) {
        shift[k] = (shiftMatrix.at<float>(0, k) + u * shiftMatrix.at<float>(1, k)) + v * shiftMatrix.at<float>(2, k);
    }
    const float side = distance > 0 ? 1.0f : -1.0f;
    const float fade = 1.0f - atMostOne(std::fabs(distance) / shiftFadeDistance);
    const float weight = side * (fade * fade);
    return cv::Point3f(weight * shift[0], weight * shift[1], weight * shift[2]);
}

cv::Point3f PlaneCut::wrapPoint(const cv::Point3f& point, size_t index) const {
    checkBuilt(index);
    const float a = distFromPointToPlane(point, middlePlane);
    const float dd = distFromPointToPlane(point, localPlanes[index]) * distanceCoeffs[index];
    float correction = 0.0f;
    // Only where the middle plane lies beyond the local plane, as seen from the point.
    if (a / dd > 1.0f) {
        const float gap = a - dd;
        const float fade = 1.0f - atMostOne(dd / (gapWidthFactor * gap));
        correction = -(fade * fade) * gap;
    }
    return point + middleNormal * correction + getPlaneShift(point, a + correction);
}

cv::Point3f PlaneCut::unwrapPoint(const cv::Point3f& point, size_t& index) const {
    checkBuilt(0);
    const float a = distFromPointToPlane(point, middlePlane);
    const size_t part = a > 0 ? 0 : 1;
    cv::Point3f p = point - getPlaneShift(point, a);
    const float dd = distFromPointToPlane(p, localPlanes[part]) * distanceCoeffs[part];
    if (!(a / dd <= 1.0f)) {
        // Solves the quadratic fade of wrapPoint for the distance before the correction.
        const float x = gapWidthFactor * (a - dd);
        const float t = dd / x;
        if (t < 1.0f) {
            const float s = (1.0f - t) + 2.5f;
            const float h = x * (s - std::sqrt(5.0f * (s - 1.25f)));
            p += middleNormal * h;
        }
    }
    index = part;
    return p;
}
