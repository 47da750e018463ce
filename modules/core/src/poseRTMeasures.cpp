/*
 * Compares, averages, generates and re-expresses rigid poses. Distances are the rotation angle and
 * translation length of a relative pose, found either through projective matrices or through pose
 * composition. The mean pose averages translations directly and rotations as matrices projected
 * back onto a rotation. The frame-change helpers conjugate a pose by a fixed transform.
 */
#include <cmath>
#include <cstdlib>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/core/poseVectors.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

// D is the relative transform with Pa = D·Pb; given a frame transform C it is re-expressed as
// C⁻¹·D·C. The rotation distance is D's rotation angle in radians and the translation distance the
// length of its translation, so identical poses give 0 and 0.
void PoseRT::computeDistance(const PoseRT& first, const PoseRT& second, double& rotationDistance,
                             double& translationDistance, const cv::Mat& frameTransform) {
    const cv::Mat Pa = first.getProjectiveMatrix(CV_64F);
    const cv::Mat Pb = second.getProjectiveMatrix(CV_64F);
    cv::Mat D = Pa * Pb.inv(cv::DECOMP_SVD);
    if (!frameTransform.empty()) {
        const cv::Mat CinvD = frameTransform.inv(cv::DECOMP_SVD) * D;
        D = CinvD * frameTransform;
    }
    cv::Mat r, u;
    getRvecTvec(D, r, u);
    rotationDistance = cv::norm(r, cv::NORM_L2);
    translationDistance = cv::norm(u, cv::NORM_L2);
}

void PoseRT::computeObjectDistance(const PoseRT& first, const PoseRT& second, double& rotationDistance,
                                   double& translationDistance) {
    const PoseRT difference = first.inv() * second;
    rotationDistance = cv::norm(difference.rvec, cv::NORM_L2);
    translationDistance = cv::norm(difference.tvec, cv::NORM_L2);
}

// The rotation vector gets length angle and the translation length length, each along a direction
// built from two random spherical angles; std::rand makes the result depend on the global seed.
PoseRT PoseRT::generateRandomPose(double angle, double length) {
    const auto draw = [] { return std::rand() / 2147483647.0; };
    const double phi1 = draw() * 2 * M_PI;
    const double theta1 = draw() * M_PI;
    PoseRT pose;
    pose.rvec = (cv::Mat_<double>(3, 1) << std::cos(phi1) * std::sin(theta1), std::sin(phi1) * std::sin(theta1),
                 std::cos(theta1));
    pose.rvec *= angle;
    const double phi2 = draw() * 2 * M_PI;
    const double theta2 = draw() * M_PI;
    pose.tvec = (cv::Mat_<double>(3, 1) << std::cos(phi2) * std::sin(theta2), std::sin(phi2) * std::sin(theta2),
                 std::cos(theta2));
    pose.tvec *= length;
    return pose;
}

// Rotation matrices are summed and divided by the count, then SVD gives U·Vᵀ, the rotation closest
// to that average. An empty list yields the identity pose.
void PoseRT::computeMeanPose(const std::vector<PoseRT>& poses, PoseRT& meanPose) {
    // Build into a local so `meanPose` may be an element of `poses`.
    PoseRT mean;
    if (poses.empty()) {
        meanPose = mean;
        return;
    }
    cv::Mat T = cv::Mat::zeros(3, 1, CV_64FC1);
    cv::Mat S = cv::Mat::zeros(3, 3, CV_64FC1);
    for (const PoseRT& pose : poses) {
        cv::add(T, pose.tvec, T);
        cv::add(S, pose.getRotationMatrix(CV_64F), S);
    }
    const double scale = 1.0 / static_cast<double>(poses.size());
    T *= scale;
    S *= scale;
    cv::Mat w, u, vt;
    cv::SVD::compute(S, w, u, vt, cv::SVD::FULL_UV);
    cv::Mat R = u * vt;
    // Widely spread rotations can make U·Vᵀ a reflection; flipping U's last column gives the
    // nearest proper rotation instead.
    if (cv::determinant(R) < 0) {
        u.col(2) *= -1.0;
        R = u * vt;
    }
    mean.tvec = T;
    mean.setRotation(R);
    meanPose = mean;
}

// Returns C·P·C⁻¹, the same motion expressed in the frame given by C.
PoseRT PoseRT::obj2cam(const cv::Mat& frameTransform) const {
    const cv::Mat P = getProjectiveMatrix(CV_64F);
    const cv::Mat CP = frameTransform * P;
    return PoseRT(cv::Mat(CP * frameTransform.inv(cv::DECOMP_SVD)));
}

PoseRT PoseRT::obj2cam(const PoseRT& frameTransform) const {
    return obj2cam(frameTransform.getProjectiveMatrix(CV_64F));
}

PoseRT PoseRT::invertYDirection() const {
    VORLUNE_CV_ASSERT_MSG(vorlune::detail::isPoseVector(rvec), "isPoseVector(rvec)");
    VORLUNE_CV_ASSERT_MSG(vorlune::detail::isPoseVector(tvec), "isPoseVector(tvec)");
    PoseRT result(*this);
    result.tvec.at<double>(1) = -result.tvec.at<double>(1);
    result.rvec.at<double>(1) = -result.rvec.at<double>(1);
    return result;
}

bool PoseRT::isIdentityPose(double eps) const {
    return cv::norm(rvec, cv::NORM_L2) < eps && cv::norm(tvec, cv::NORM_L2) < eps;
}
