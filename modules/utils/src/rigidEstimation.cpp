/*
 * Least-squares rigid alignment of corresponding 3D points. estimateRotation finds R from the SVD
 * of the cross-covariance of centred sets. estimatePose adds the centroids to get t and can report
 * mean errors. getPoseFromCorrespondingVectors builds the rotation that turns one direction into
 * another.
 */
#include <algorithm>
#include <cmath>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

cv::Mat estimateRotation(const std::vector<cv::Point3f>& points_1, const std::vector<cv::Point3f>& points_2) {
    const int dim = 3;
    VORLUNE_CV_ASSERT_MSG(points_1.size() == points_2.size(), "points_1.size() == points_2.size()");
    VORLUNE_CV_ASSERT_MSG(!points_1.empty(), "!points_1.empty()");
    // reshape(1) views the points as an N x 3 single-channel matrix over the vectors' data.
    const cv::Mat pointsMat_1 = cv::Mat(points_1).reshape(1);
    const cv::Mat pointsMat_2 = cv::Mat(points_2).reshape(1);
    VORLUNE_CV_ASSERT_MSG(pointsMat_1.cols == dim && pointsMat_2.cols == dim,
                          "pointsMat_1.cols == dim && pointsMat_2.cols == dim");

    // H = Σ p1·p2ᵀ over the pairs, computed in float and then converted to double for the SVD.
    const cv::Mat crossCovariance = pointsMat_1.t() * pointsMat_2;
    cv::Mat H;
    crossCovariance.convertTo(H, CV_64F);
    cv::Mat w, u, vt;
    cv::SVD::compute(H, w, u, vt, cv::SVD::MODIFY_A);
    VORLUNE_CV_ASSERT_MSG(u.rows == dim && u.cols == dim, "u.rows == dim && u.cols == dim");
    VORLUNE_CV_ASSERT_MSG(vt.rows == dim && vt.cols == dim, "vt.rows == dim && vt.cols == dim");
    VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(u), "isRotationMatrixOrthogonal(u)");
    VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(vt), "isRotationMatrixOrthogonal(vt)");

    // R = V·Uᵀ maps points_1 onto points_2 in the least-squares sense, so R·p1 ≈ p2.
    cv::Mat R = vt.t() * u.t();
    if (cv::determinant(R) < 0) {
        // Flip the direction of the smallest singular value: the best proper rotation, never a mirror.
        cv::Mat V = vt.t();
        V.col(2) *= -1.0;
        R = V * u.t();
    }
    VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(R), "isRotationMatrixOrthogonal(R)");
    return R;
}

namespace {

// cv::mean of the points holds the x, y and z means in its first three channels, and these are
// subtracted from a copy.
std::vector<cv::Point3f> centred(const std::vector<cv::Point3f>& points, const cv::Scalar& mean) {
    cv::Mat shifted = cv::Mat(points).clone();
    cv::subtract(shifted, mean, shifted);
    return std::vector<cv::Point3f>(shifted.begin<cv::Point3f>(), shifted.end<cv::Point3f>());
}

// Mean Euclidean distance, computed in double. Callers pass equal, non-empty sizes, which
// estimatePose and estimateRotation assert first.
double meanDistance(const std::vector<cv::Point3f>& from, const std::vector<cv::Point3f>& to) {
    double sum = 0.0;
    for (size_t i = 0; i < from.size(); ++i) {
        const cv::Point3f d = from[i] - to[i];
        sum += std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                         static_cast<double>(d.z) * d.z);
    }
    return sum / static_cast<double>(from.size());
}

}  // namespace

void estimatePose(const std::vector<cv::Point3f>& srcPoints, const std::vector<cv::Point3f>& dstPoints, PoseRT& pose,
                  double* before, double* after) {
    VORLUNE_CV_ASSERT_MSG(!srcPoints.empty(), "!srcPoints.empty()");
    VORLUNE_CV_ASSERT_MSG(!dstPoints.empty(), "!dstPoints.empty()");
    const cv::Scalar cs = cv::mean(cv::Mat(srcPoints));
    const cv::Scalar cd = cv::mean(cv::Mat(dstPoints));
    const cv::Mat R = estimateRotation(centred(srcPoints, cs), centred(dstPoints, cd));
    const cv::Mat csColumn = (cv::Mat_<double>(3, 1) << cs[0], cs[1], cs[2]);
    const cv::Mat cdColumn = (cv::Mat_<double>(3, 1) << cd[0], cd[1], cd[2]);
    const cv::Mat rotatedMean = R * csColumn;
    // t = cd - R·cs sends the source centroid onto the destination centroid. Example: a set and
    // its copy shifted by (1, 0, 0) give R = I, t = (1, 0, 0), before = 1 and after = 0.
    const cv::Mat t = cdColumn - rotatedMean;
    pose = PoseRT(R, t);

    // Mean errors are computed only when a pointer is given.
    if (before || after) {
        std::vector<cv::Point3f> moved;
        project3dPoints(srcPoints, pose, moved);
        if (before) *before = meanDistance(srcPoints, dstPoints);
        if (after) *after = meanDistance(moved, dstPoints);
    }
}

PoseRT getPoseFromCorrespondingVectors(cv::Point3f a, cv::Point3f b) {
    PoseRT pose;
    if (a == b) {
        pose.setRvec(cv::Mat(cv::Mat::zeros(3, 1, CV_64FC1)));
        return pose;
    }
    const double lengthA = cv::norm(a), lengthB = cv::norm(b);
    // No direction to turn from or to.
    if (!(lengthA > 0.0) || !(lengthB > 0.0)) return pose;

    const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    // The cosine is clamped so rounding cannot push acos outside [-1, 1]. Example: a = (1, 0, 0)
    // and b = (0, 1, 0) give axis (0, 0, 1), angle π/2 and rvec (0, 0, 1.5708).
    const double cosine = std::max(-1.0, std::min(1.0, dot / (lengthB * lengthA)));
    const double angle = std::acos(cosine);
    cv::Point3f axis(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    double axisLength = cv::norm(axis);
    if (!(axisLength > 0.0)) {
        // Parallel directions: nothing to turn, or a half turn about any axis perpendicular to a.
        if (cosine > 0.0) return pose;
        cv::Point3f unused;
        // getPlanarBasis gives a unit axis perpendicular to a for the half turn. Example: a = (0,
        // 0, 1) and b = (0, 0, -1) give rvec ≈ (2.22, 2.22, 0).
        getPlanarBasis(a, axis, unused);
        axisLength = cv::norm(axis);
    }
    const double scale = angle / axisLength;
    // Components are rounded to float before they fill the double vector.
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << static_cast<float>(axis.x * scale),
                          static_cast<float>(axis.y * scale), static_cast<float>(axis.z * scale));
    pose.setRvec(rvec);
    return pose;
}
