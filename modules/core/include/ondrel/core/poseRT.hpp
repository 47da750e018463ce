#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Rigid pose x' = R·x + t, held as a rotation vector (axis times angle in radians, the Rodrigues
// form) and a translation, both 3x1 CV_64FC1. Copies are deep; getRvec/getTvec share the data;
// a * b applies b first, then a. Assertion failures raise cv::Exception (-215); failed file
// checks raise vorlune::CheckFailedException.
class VELMORA_EXPORT PoseRT {
public:
    // The identity pose: both vectors zero.
    PoseRT();
    // From a 4x4 projective matrix [R t; 0 0 0 1] (double or single; the last row is not read).
    // Refuses empty, non-4x4 and non-orthogonal rotation blocks (cv::Exception).
    explicit PoseRT(const cv::Mat& projectiveMatrix);
    // From a 3x3 rotation matrix or a 3x1 rotation vector and a 3x1 translation of any depth
    // (converted to double). Refuses multi-channel or empty input, a translation that is not 3x1,
    // a non-orthogonal 3x3 rotation and any other rotation shape ("false").
    PoseRT(const cv::Mat& rotation, const cv::Mat& translation);
    PoseRT(const PoseRT& other);
    PoseRT& operator=(const PoseRT& other);
    ~PoseRT() = default;

    // Headers sharing the pose's data: writing through them changes the pose.
    cv::Mat getRvec() const;
    cv::Mat getTvec() const;
    // New 3x3 rotation matrix, converted to the depth of `type` when that differs from double.
    cv::Mat getRotationMatrix(int type) const;
    // New 4x4 projective matrix [R t; 0 0 0 1], converted to the depth of `type` unless CV_64F.
    // Raises the type assertions of createProjectiveMatrix when a member is not double.
    cv::Mat getProjectiveMatrix(int type) const;
    // New 4x1 double unit quaternion (x, y, z, w); (0, 0, 0, 1) for angles below 1e-7. Refuses
    // an rvec that is not 3x1 double (cv::Exception -215 "isPoseVector(rvec)").
    cv::Mat getQuaternion() const;
    // New 3x1 double Euler angles (x, y, z) with R = Rz(z)·Ry(y)·Rx(x), each rounded to single
    // precision; z = 0 in the gimbal-lock case.
    cv::Mat getEuler() const;

    // Set one member from a 3x1 double or single matrix; other shapes and types are refused
    // (cv::Exception) and leave the pose unchanged. Double input replaces the buffer, single
    // input is converted into the existing one.
    void setRvec(const cv::Mat& rvec);
    void setTvec(const cv::Mat& tvec);
    // Set one member to a new 3x1 double (x, y, z); never fails.
    void setRvec(double x, double y, double z);
    void setTvec(double x, double y, double z);
    // Both members from a 4x4 projective matrix, written into the existing buffers. Refuses an
    // empty matrix, a non-4x4 one and a non-orthogonal rotation block (cv::Exception).
    void setProjectiveMatrix(const cv::Mat& rt);
    // Rotation from a 3x3 CV_64FC1 orthogonal matrix; anything else is refused (cv::Exception).
    void setRotation(const cv::Mat& rotation);
    // Rotation from the quaternion (x, y, z, w), scalar last; it is not normalised. |w| > 1 and
    // w = ±1 give the zero rotation. Never fails.
    void setQuaternion(double x, double y, double z, double w);

    // Composition: (a * b)(x) = a(b(x)).
    PoseRT operator*(const PoseRT& other) const;
    // The inverse transform (rotation vector of length at most pi).
    PoseRT inv() const;

    // Relative motion a·b⁻¹ (re-expressed through C when C is not empty) as its rotation angle in
    // radians and translation length. C must be rigid, possibly uniformly scaled (cv::Exception).
    static void computeDistance(const PoseRT& first, const PoseRT& second, double& rotationDistance,
                                double& translationDistance, const cv::Mat& frameTransform = cv::Mat());
    // Motion a⁻¹·b as rotation angle and translation length (|t_b - t_a| whatever the rotations).
    static void computeObjectDistance(const PoseRT& first, const PoseRT& second, double& rotationDistance,
                                      double& translationDistance);
    // Rotation by |angle| about a random axis, translation of |length| in a random direction,
    // drawn from the C library's rand (four draws, never seeded here).
    static PoseRT generateRandomPose(double angle, double length);
    // Mean translation and the rotation nearest to the mean rotation matrix (always a proper
    // rotation). An empty vector gives the identity.
    static void computeMeanPose(const std::vector<PoseRT>& poses, PoseRT& meanPose);

    // This motion re-expressed through the 4x4 transform C: C·P·C⁻¹. C must be rigid, possibly
    // uniformly scaled (cv::Exception otherwise).
    PoseRT obj2cam(const cv::Mat& frameTransform) const;
    PoseRT obj2cam(const PoseRT& frameTransform) const;
    // Copy with the second component of both vectors negated. Refuses members that are not 3x1
    // double (cv::Exception -215 "isPoseVector(rvec)" or "isPoseVector(tvec)").
    PoseRT invertYDirection() const;
    // True when |rvec| < eps and |tvec| < eps (strictly); eps <= 0 always gives false.
    bool isIdentityPose(double eps) const;

    // Write "rvec" then "tvec" to a new file (YAML, XML or JSON by the file name). Throws
    // vorlune::CheckFailedException when the file cannot be opened.
    void write(const std::string& path) const;
    // Write "rvec" then "tvec" into the storage's current map; a closed storage gets nothing.
    void write(cv::FileStorage& storage) const;
    // Read a pose file: a "pose" 4x4 entry takes precedence over "rvec"/"tvec", which must hold
    // three elements each (stored as 3x1 double). On any failure the pose keeps its old values;
    // an unreadable path or missing entries throw vorlune::CheckFailedException, bad matrices
    // cv::Exception.
    void read(const std::string& path);
    void read(const cv::FileNode& node);

    cv::Mat rvec;
    cv::Mat tvec;
};

// Writes rvec, one blank, then tvec in the image library's default matrix format; no line end.
VELMORA_EXPORT std::ostream& operator<<(std::ostream& stream, const PoseRT& pose);
