#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

// Pinhole camera: intrinsic matrix K, lens distortion, image size and an optional extrinsic pose
// (world -> camera). Value class; copies own their matrices.
//
// Thread safety: every const member only reads the camera, so any number of threads may project
// through one camera at once, provided nothing modifies it meanwhile.
class VELMORA_EXPORT PinholeCamera {
public:
    // K is held as double (shared with the caller when it already is CV_64FC1, else a converted
    // copy; an empty K stays empty). An empty D becomes 5x1 CV_32F zeros, a non-empty D is shared.
    // The pose sets the extrinsics and the derived inverse pose, inverse rotation and flag.
    PinholeCamera(const cv::Mat& cameraMatrix, const cv::Mat& distCoeffs, const PoseRT& pose,
                  const cv::Size& imageSize);

    // Camera with square pixels whose horizontal field of view (degrees) spans the image width,
    // principal point at the image centre ((size - 1) / 2), no distortion and no extrinsics.
    PinholeCamera(float fieldOfViewDegrees, const cv::Size& imageSize);

    // Reads a camera file (see read). Throws cv::Exception -5 when the file cannot be opened and
    // vorlune::CheckFailedException when its content is not a usable camera.
    explicit PinholeCamera(const std::string& path);

    // Copies own their matrices: nothing is shared with the source.
    PinholeCamera(const PinholeCamera& other);
    PinholeCamera& operator=(const PinholeCamera& other);
    ~PinholeCamera();

    // K becomes a new 3x3 double matrix [fx 0 cx; 0 fy cy; 0 0 1]; nothing else changes.
    void setIntrinsicParameters(double fx, double fy, double cx, double cy);

    // Writes K(0,0), K(1,1), K(0,2), K(1,2) to the non-null outputs. Throws cv::Exception -215
    // unless K is a 3x3 CV_64FC1 matrix.
    void getIntrinsicParameters(double* fx, double* fy, double* cx, double* cy) const;

    // Projects objectPoints, moved first by objectPose and then by the camera pose (when the
    // camera has extrinsics), through K and D with cv::projectPoints. projectedPoints is
    // replaced; jacobian receives cv::projectPoints' derivatives (cv::noArray() for none).
    // No points: logs an ERROR and returns an empty result. Errors of cv::projectPoints (K not
    // 3x3, bad D) propagate as cv::Exception.
    void projectPoints(const std::vector<cv::Point3f>& objectPoints, const PoseRT& objectPose,
                       std::vector<cv::Point2f>& projectedPoints, cv::OutputArray jacobian) const;
    // One point through the vector form.
    cv::Point2f projectPoints(const cv::Point3f& objectPoint, const PoseRT& objectPose,
                              cv::OutputArray jacobian) const;

    // World-oriented rays K^-1 (u, v, 1) rotated by the inverse camera rotation (not normalised),
    // one per image point, and the camera centre in world coordinates as origin. Requires no
    // distortion (cv::Exception -215 "norm(distCoeffs) < eps") and an inverse pose whose
    // translation is 3x1 double (-215 "isPoseVector(inversePose.tvec)"); an empty input throws
    // from cv::convertPointsToHomogeneous.
    void reprojectPoints(const std::vector<cv::Point2f>& imagePoints, std::vector<cv::Point3f>& rays,
                         cv::Point3f& origin) const;
    // Camera-frame rays with z = 1. Requires no distortion and no extrinsics (cv::Exception -215).
    void reprojectPoints(const std::vector<cv::Point2f>& imagePoints, std::vector<cv::Point3f>& rays) const;
    // One point through the two-argument form.
    cv::Point3f reprojectPoints(const cv::Point2f& imagePoint) const;

    // Intersects the camera-frame ray of every image point with the plane a*X + b*Y + c*Z + d = 0
    // (camera coordinates). points is replaced by one point per image point, in order; a ray
    // parallel to the plane (|denominator| < 1e-4) gives (NaN, NaN, NaN), and so does every point
    // when a plane coefficient is NaN. Otherwise the two-argument reprojectPoints' requirements
    // apply (cv::Exception -215). No image points: points is cleared.
    void reprojectPointsOnTable(const std::vector<cv::Point2f>& imagePoints, const cv::Vec4f& plane,
                                std::vector<cv::Point3f>& points) const;
    // One point through the vector form.
    cv::Point3f reprojectPointsOnTable(const cv::Point2f& imagePoint, const cv::Vec4f& plane) const;

    // Scales row 0 of K by newWidth / width and row 1 by newHeight / height, in K's own data
    // (a K shared with the caller changes there too), and sets imageSize. Same size: no-op.
    // Throws vorlune::CheckFailedException when the current size is not positive and
    // cv::Exception -215 when K is not 3x3; the camera is then unchanged.
    void resize(const cv::Size& newSize);

    // Writes the "camera" map (K, D, width, height, pose: rvec, tvec) into a storage; the format
    // (YAML, XML, JSON) follows the file name. Throws cv::Exception -5 "Cannot open pinhole
    // camera file: <path>" when the file cannot be opened.
    void write(const std::string& path) const;
    void write(cv::FileStorage& fs) const;

    // Reads the "camera" map below the given node (the storage's root). K must be 3x3 (it is
    // converted to double) and D must hold 0, 4, 5, 8, 12 or 14 coefficients; a file without K
    // reads as empty K and D and size 0x0, and an empty K (as the default camera writes) reads
    // back with the D and size stored beside it, so what write gives reads back. A pose is taken
    // only when both "rvec" and "tvec" are present. Any failure throws (cv::Exception -5 for an
    // unopenable path, vorlune::CheckFailedException for bad content) and leaves the camera as
    // it was.
    void read(const std::string& path);
    void read(const cv::FileNode& node);

    cv::Mat cameraMatrix;    // K, 3x3
    cv::Mat distCoeffs;      // k1, k2, p1, p2[, k3, ...]
    cv::Size imageSize;
    PoseRT pose;             // world -> camera
    PoseRT inversePose;      // camera -> world; its translation is the camera centre
    cv::Mat inverseRotation; // 4x4 CV_64F [R^T 0; 0 0 0 1]
    bool areExtrinsicsSet;   // pose differs from the identity (tolerance 1e-15)

private:
    void setPoseAndDerived(const PoseRT& newPose);
};

// Prints K, D and the image size ("[w x h]"), one item per line; the poses are not printed.
VELMORA_EXPORT std::ostream& operator<<(std::ostream& os, const PinholeCamera& camera);
