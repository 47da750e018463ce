/*
 * Holds a rigid transform as a 3x1 double rotation vector (axis times angle, in radians) and a 3x1
 * double translation, and converts it to and from rotation matrices, projective matrices,
 * quaternions and Euler angles. Setters and constructors check shape and type and turn single
 * precision into double, so the other methods can read both members with at<double>. Copies clone
 * both matrices, so two poses never share storage. Composition goes through the calibration
 * module's composeRT, and inversion and construction from a matrix go through the projective
 * matrix.
 */
#include "ondrel/core/poseRT.hpp"

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "ondrel/core/poseVectors.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

const int dim = 3;

cv::Mat vector3(double x, double y, double z) { return (cv::Mat_<double>(3, 1) << x, y, z); }

}  // namespace

PoseRT::PoseRT() : rvec(cv::Mat::zeros(3, 1, CV_64FC1)), tvec(cv::Mat::zeros(3, 1, CV_64FC1)) {}

PoseRT::PoseRT(const cv::Mat& projectiveMatrix) { setProjectiveMatrix(projectiveMatrix); }

// Takes either a 3x3 rotation matrix, turned into a rotation vector, or a 3x1 rotation vector,
// plus a 3x1 translation; any depth is converted to double first, so the type asserts only catch
// multi-channel input.
PoseRT::PoseRT(const cv::Mat& rotationInput, const cv::Mat& translationInput) {
    cv::Mat rotation, translation;
    rotationInput.convertTo(rotation, CV_64F);
    translationInput.convertTo(translation, CV_64F);
    VORLUNE_CV_ASSERT_MSG(rotation.type() == CV_64FC1, "rotation.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(translation.type() == CV_64FC1, "translation.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(translation.rows == dim && translation.cols == 1,
                          "translation.rows == dim && translation.cols == 1");
    tvec = translation.clone();
    if (rotation.rows == 3 && rotation.cols == 3) {
        VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(rotation), "isRotationMatrixOrthogonal(rotation)");
        cv::Rodrigues(rotation, rvec);
    } else if (rotation.rows == 3 && rotation.cols == 1) {
        rvec = rotation.clone();
    } else {
        VORLUNE_CV_ASSERT_MSG(false, "false");
    }
}

// Cloning matters because cv::Mat copies share data; a plain copy would let a change to one pose's
// vectors show up in the other.
PoseRT::PoseRT(const PoseRT& other) : rvec(other.rvec.clone()), tvec(other.tvec.clone()) {}

PoseRT& PoseRT::operator=(const PoseRT& other) {
    if (this != &other) {
        rvec = other.rvec.clone();
        tvec = other.tvec.clone();
    }
    return *this;
}

// Returns a header over the member's data, not a copy, so writing into the result changes this
// pose.
cv::Mat PoseRT::getRvec() const { return rvec; }

cv::Mat PoseRT::getTvec() const { return tvec; }

cv::Mat PoseRT::getRotationMatrix(int type) const {
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    if (type != R.type()) {
        cv::Mat converted;
        R.convertTo(converted, CV_MAT_DEPTH(type));
        return converted;
    }
    return R;
}

cv::Mat PoseRT::getProjectiveMatrix(int type) const {
    cv::Mat P;
    createProjectiveMatrix(rvec, tvec, P);
    if (type != CV_64F) {
        cv::Mat converted;
        P.convertTo(converted, CV_MAT_DEPTH(type));
        return converted;
    }
    return P;
}

// Returns (x, y, z, w) with w last. For rvec (0, 0, π) the angle is π and s is 1, so q = (0, 0, 1,
// 0); angles below 1e-7 give the identity (0, 0, 0, 1) instead of dividing by a near-zero angle.
cv::Mat PoseRT::getQuaternion() const {
    VORLUNE_CV_ASSERT_MSG(vorlune::detail::isPoseVector(rvec), "isPoseVector(rvec)");
    cv::Mat quaternion(4, 1, CV_64FC1);
    double* q = quaternion.ptr<double>();
    const double angle = cv::norm(rvec, cv::NORM_L2);
    if (std::fabs(angle) < 1e-7) {
        q[0] = 0.0;
        q[1] = 0.0;
        q[2] = 0.0;
        q[3] = 1.0;
        return quaternion;
    }
    const double s = std::sin(0.5 * angle);
    q[0] = rvec.at<double>(0) * s / angle;
    q[1] = rvec.at<double>(1) * s / angle;
    q[2] = rvec.at<double>(2) * s / angle;
    q[3] = std::cos(0.5 * angle);
    return quaternion;
}

// Decomposes R as Rz·Ry·Rx and returns (x, y, z). When cos y is near zero (sy < 1e-6), x and z
// cannot be separated, so z is fixed at 0 and the remaining rotation goes into x.
cv::Mat PoseRT::getEuler() const {
    const cv::Mat R = getRotationMatrix(CV_64F);
    const auto at = [&R](int i, int j) { return R.at<double>(i, j); };
    const double sy = static_cast<float>(std::sqrt(at(0, 0) * at(0, 0) + at(1, 0) * at(1, 0)));
    double x, y, z;
    if (sy < 1e-6) {
        x = std::atan2(-at(1, 2), at(1, 1));
        y = std::atan2(-at(2, 0), sy);
        z = 0.0;
    } else {
        x = std::atan2(at(2, 1), at(2, 2));
        y = std::atan2(-at(2, 0), sy);
        z = std::atan2(at(1, 0), at(0, 0));
    }
    return vector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void PoseRT::setRvec(const cv::Mat& _rvec) {
    VORLUNE_CV_ASSERT_MSG(_rvec.rows == dim && _rvec.cols == 1, "_rvec.rows == dim && _rvec.cols == 1");
    VORLUNE_CV_ASSERT_MSG(_rvec.type() == CV_64FC1 || _rvec.type() == CV_32FC1,
                          "_rvec.type() == " VELMORA_F64C1_TEXT " || _rvec.type() == " VELMORA_F32C1_TEXT);
    if (_rvec.type() == CV_32FC1)
        _rvec.convertTo(rvec, CV_64F);
    else
        rvec = _rvec.clone();
    VORLUNE_CV_ASSERT_MSG(rvec.type() == CV_64FC1, "rvec.type() == " VELMORA_F64C1_TEXT);
}

void PoseRT::setTvec(const cv::Mat& _tvec) {
    VORLUNE_CV_ASSERT_MSG(_tvec.rows == dim && _tvec.cols == 1, "_tvec.rows == dim && _tvec.cols == 1");
    VORLUNE_CV_ASSERT_MSG(_tvec.type() == CV_64FC1 || _tvec.type() == CV_32FC1,
                          "_tvec.type() == " VELMORA_F64C1_TEXT " || _tvec.type() == " VELMORA_F32C1_TEXT);
    if (_tvec.type() == CV_32FC1)
        _tvec.convertTo(tvec, CV_64F);
    else
        tvec = _tvec.clone();
    VORLUNE_CV_ASSERT_MSG(tvec.type() == CV_64FC1, "tvec.type() == " VELMORA_F64C1_TEXT);
}

void PoseRT::setRvec(double x, double y, double z) { rvec = vector3(x, y, z); }

void PoseRT::setTvec(double x, double y, double z) { tvec = vector3(x, y, z); }

void PoseRT::setProjectiveMatrix(const cv::Mat& rt) {
    VORLUNE_CV_ASSERT_MSG(!rt.empty(), "!rt.empty()");
    getRvecTvec(rt, rvec, tvec);
}

void PoseRT::setRotation(const cv::Mat& rotation) {
    VORLUNE_CV_ASSERT_MSG(rotation.rows == 3 && rotation.cols == 3, "rotation.rows == 3 && rotation.cols == 3");
    VORLUNE_CV_ASSERT_MSG(rotation.type() == CV_64FC1, "rotation.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(rotation), "isRotationMatrixOrthogonal(rotation)");
    cv::Rodrigues(rotation, rvec);
}

// Inverse of getQuaternion: acos(w) is half the angle, and for a unit quaternion its sine is the
// length of (x, y, z), so scaling by angle / s gives axis times angle. For (0, 0, 1, 0): half
// angle π/2, angle π, s 1, so rvec becomes (0, 0, π).
void PoseRT::setQuaternion(double x, double y, double z, double w) {
    const double halfAngle = std::acos(w);
    rvec = vector3(x, y, z);
    const double angle = halfAngle + halfAngle;
    const double s = std::sin(angle * 0.5);
    // A NaN s (|w| > 1) fails the test and gives the zero rotation.
    if (std::fabs(s) > 1e-7)
        rvec *= angle / s;
    else
        rvec *= 0.0;
}

// composeRT applies other first and this second: the result's rotation is R·R_other and its
// translation R·t_other + t.
PoseRT PoseRT::operator*(const PoseRT& other) const {
    PoseRT result;
    cv::composeRT(other.rvec, other.tvec, rvec, tvec, result.rvec, result.tvec);
    return result;
}

PoseRT PoseRT::inv() const {
    const cv::Mat P = getProjectiveMatrix(CV_64F);
    return PoseRT(cv::Mat(P.inv(cv::DECOMP_SVD)));
}
