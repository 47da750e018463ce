/*
 * Models a pinhole camera as a 3x3 intrinsic matrix K, distortion coefficients D, an image size
 * and an optional pose, with the pose's inverse and inverse rotation cached by setPoseAndDerived
 * whenever the pose changes. projectPoints composes an object pose with the camera pose (only when
 * extrinsics are set) and hands the result to cv::projectPoints. reprojectPoints runs the other
 * way, turning pixels into rays through the inverse of K and the cached inverse rotation, and
 * reprojectPointsOnTable intersects those rays with a plane. Copy construction and assignment
 * clone K, D and the cached inverse rotation. write stores the camera as a "camera" map in a
 * cv::FileStorage, and read validates such a map and builds a complete new state before replacing
 * this one.
 */
#include "ondrel/core/pinholeCamera.hpp"

#include <cmath>
#include <limits>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>

#include "ondrel/core/poseVectors.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/conversions.hpp"
#include "ondrel/utils/storageText.hpp"
#include "ondrel/utils/storedMatrix.hpp"

namespace {

// Tolerance of the ray operations: a single-precision constant, compared after widening.
const float eps = 1e-4f;
// A pose within this tolerance of identity counts as no pose, so areExtrinsicsSet stays false and
// projectPoints skips composing with it.
const double extrinsicsTolerance = 1e-15;

// Distortion lengths that read accepts: none at all, or one of the coefficient counts
// cv::projectPoints understands.
bool isSupportedCoefficientCount(size_t count) {
    return count == 0 || count == 4 || count == 5 || count == 8 || count == 12 || count == 14;
}

}  // namespace

// K is converted to double when it is not single-channel double; otherwise only the matrix header
// is kept, so this camera and the caller share K's data. An empty D becomes five zero
// coefficients. setPoseAndDerived then fills the pose, its inverse, the inverse rotation and
// areExtrinsicsSet.
PinholeCamera::PinholeCamera(const cv::Mat& K, const cv::Mat& D, const PoseRT& extrinsics,
                             const cv::Size& size)
    : imageSize(size), areExtrinsicsSet(false) {
    if (K.type() != CV_64FC1) {
        K.convertTo(cameraMatrix, CV_64F);
    } else {
        cameraMatrix = K;
    }
    distCoeffs = D.empty() ? cv::Mat(cv::Mat::zeros(5, 1, CV_32F)) : D;
    setPoseAndDerived(extrinsics);
}

// Builds a distortion-free camera from a field of view: fx and fy both take the focal length
// fov2focal returns for the angle and the image width, and the principal point sits at the pixel
// centre. Among the pose caches only inverseRotation is set, to identity.
PinholeCamera::PinholeCamera(float fieldOfViewDegrees, const cv::Size& size)
    : imageSize(size), areExtrinsicsSet(false) {
    const float f = fov2focal(fieldOfViewDegrees, size.width);
    // Centre of pixels 0 to width - 1; e.g. a width of 640 gives cx = 319.5.
    const float cx = static_cast<float>((size.width - 1) * 0.5);
    const float cy = static_cast<float>((size.height - 1) * 0.5);
    setIntrinsicParameters(f, f, cx, cy);
    distCoeffs = cv::Mat::zeros(5, 1, CV_32F);
    inverseRotation = cv::Mat::eye(4, 4, CV_64F);
}

// Starts from a 0x0 size and an identity inverse rotation, then read replaces the state from the
// file.
PinholeCamera::PinholeCamera(const std::string& path)
    : imageSize(0, 0), inverseRotation(cv::Mat::eye(4, 4, CV_64F)), areExtrinsicsSet(false) {
    read(path);
}

// Members start in a defined state so that assignment can then clone everything from other.
PinholeCamera::PinholeCamera(const PinholeCamera& other) : imageSize(0, 0), areExtrinsicsSet(false) {
    *this = other;
}

PinholeCamera& PinholeCamera::operator=(const PinholeCamera& other) {
    if (this == &other) {
        return *this;
    }
    // clone, not copyTo: copyTo would write into a K or D still shared with whoever built this
    // camera instead of giving the copy its own data.
    cameraMatrix = other.cameraMatrix.clone();
    distCoeffs = other.distCoeffs.clone();
    pose = other.pose;
    imageSize = other.imageSize;
    inversePose = other.inversePose;
    inverseRotation = other.inverseRotation.clone();
    areExtrinsicsSet = other.areExtrinsicsSet;
    return *this;
}

PinholeCamera::~PinholeCamera() = default;

void PinholeCamera::setPoseAndDerived(const PoseRT& newPose) {
    // Everything is computed before anything is assigned, so a pose that cannot be inverted
    // leaves the camera as it was.
    PoseRT newInverse = newPose.inv();
    // The inverse rotation alone, with zero translation, as a 4x4 projective matrix:
    // reprojectPoints uses it to turn camera-frame rays into world axes.
    PoseRT rotationOnly;
    rotationOnly.setRvec(newInverse.getRvec());
    cv::Mat newInverseRotation = rotationOnly.getProjectiveMatrix(CV_64F);
    // Decided before any member changes, together with the inverse, so every cached value matches
    // the pose it came from.
    const bool extrinsics = !newPose.isIdentityPose(extrinsicsTolerance);

    pose = newPose;
    inversePose = newInverse;
    inverseRotation = newInverseRotation;
    areExtrinsicsSet = extrinsics;
}

void PinholeCamera::setIntrinsicParameters(double fx, double fy, double cx, double cy) {
    // Replaces K with a fresh double matrix [fx 0 cx; 0 fy cy; 0 0 1] rather than writing into a K
    // that may be shared.
    cameraMatrix = (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

// Any output pointer may be null and that value is then skipped; K must be a 3x3 double matrix or
// the asserts fail.
void PinholeCamera::getIntrinsicParameters(double* fx, double* fy, double* cx, double* cy) const {
    VORLUNE_CV_ASSERT_MSG(cameraMatrix.type() == CV_64FC1,
                          "cameraMatrix.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(cameraMatrix.rows == 3 && cameraMatrix.cols == 3,
                          "cameraMatrix.rows == 3 && cameraMatrix.cols == 3");
    if (fx) *fx = cameraMatrix.at<double>(0, 0);
    if (fy) *fy = cameraMatrix.at<double>(1, 1);
    if (cx) *cx = cameraMatrix.at<double>(0, 2);
    if (cy) *cy = cameraMatrix.at<double>(1, 2);
}

void PinholeCamera::projectPoints(const std::vector<cv::Point3f>& objectPoints, const PoseRT& objectPose,
                                  std::vector<cv::Point2f>& projectedPoints, cv::OutputArray jacobian) const {
    // Cleared first, so an empty input leaves an empty output after the error is logged.
    projectedPoints.clear();
    if (objectPoints.empty()) {
        LOG(ERROR) << "Trying to project an empty vector of points";
        return;
    }
    // The object pose applies first, then the camera's own pose.
    PoseRT composed;
    const PoseRT* used = &objectPose;
    // Without extrinsics the object pose is used alone and no composition is done.
    if (areExtrinsicsSet) {
        composed = pose * objectPose;
        used = &composed;
    }
    // The input is only read: the N x 1 three-channel view never writes through.
    const cv::Mat points(static_cast<int>(objectPoints.size()), 1, CV_32FC3,
                         const_cast<cv::Point3f*>(objectPoints.data()));
    cv::projectPoints(points, used->getRvec(), used->getTvec(), cameraMatrix, distCoeffs, projectedPoints,
                      jacobian, 0);
}

// Single-point form: the one-element list always yields exactly one projection, which at(0)
// returns.
cv::Point2f PinholeCamera::projectPoints(const cv::Point3f& objectPoint, const PoseRT& objectPose,
                                         cv::OutputArray jacobian) const {
    std::vector<cv::Point2f> projected;
    projectPoints(std::vector<cv::Point3f>{objectPoint}, objectPose, projected, jacobian);
    return projected.at(0);
}

// Turns pixels into ray directions with origin set to the camera centre, the inverse pose's
// translation. Each pixel (u, v) becomes (u, v, 1) multiplied by the transpose of K^-1, which is
// K^-1 applied to the column vector and gives a camera-frame ray with z = 1; the cached inverse
// rotation then turns it into world axes. K is inverted in single precision.
void PinholeCamera::reprojectPoints(const std::vector<cv::Point2f>& imagePoints, std::vector<cv::Point3f>& rays,
                                    cv::Point3f& origin) const {
    // Lens distortion is not undone here, so the coefficients must be close to zero.
    VORLUNE_CV_ASSERT_MSG(cv::norm(distCoeffs) < eps, "norm(distCoeffs) < eps");
    VORLUNE_CV_ASSERT_MSG(vorlune::detail::isPoseVector(inversePose.tvec), "isPoseVector(inversePose.tvec)");

    cv::Mat homogeneous;
    cv::convertPointsToHomogeneous(imagePoints, homogeneous);
    cv::Mat singleK;
    cameraMatrix.convertTo(singleK, CV_32F);
    const cv::Mat inverseK = singleK.inv();
    // Example: fx = 500 and cx = 320 map u = 820 to x = (820 - 320) / 500 = 1 on the z = 1 plane.
    const cv::Mat reprojectedRaysMat = homogeneous.reshape(1) * inverseK.t();
    VORLUNE_CV_ASSERT_MSG(reprojectedRaysMat.type() == CV_32FC1,
                          "reprojectedRaysMat.type() == " VELMORA_F32C1_TEXT);

    // The last row of inverseRotation is (0, 0, 0, 1): a pure rotation, no division.
    cv::Mat rotated;
    cv::perspectiveTransform(reprojectedRaysMat.reshape(3), rotated, inverseRotation);

    const cv::Mat inverseT = inversePose.getTvec();
    origin = cv::Point3f(static_cast<float>(inverseT.at<double>(0)), static_cast<float>(inverseT.at<double>(1)),
                         static_cast<float>(inverseT.at<double>(2)));
    // rotated holds three-channel float points, one ray per input pixel and in the same order.
    rays.assign(rotated.begin<cv::Point3f>(), rotated.end<cv::Point3f>());
}

// Camera-frame variant: it requires that no extrinsics are set, so the asserts after the call
// expect a zero origin and every ray still at z = 1 within eps.
void PinholeCamera::reprojectPoints(const std::vector<cv::Point2f>& imagePoints,
                                    std::vector<cv::Point3f>& rays) const {
    VORLUNE_CV_ASSERT_MSG(cv::norm(distCoeffs) < eps, "norm(distCoeffs) < eps");
    VORLUNE_CV_ASSERT_MSG(!areExtrinsicsSet, "!areExtrinsicsSet");
    cv::Point3f origin;
    reprojectPoints(imagePoints, rays, origin);
    VORLUNE_CV_ASSERT_MSG(cv::norm(origin) < eps, "norm(origin) < eps");
    for (size_t i = 0; i < rays.size(); ++i) {
        VORLUNE_CV_ASSERT_MSG(std::fabs(rays[i].z - 1.0) < eps, "fabs(rays[i].z - 1.0) < eps");
    }
}

cv::Point3f PinholeCamera::reprojectPoints(const cv::Point2f& imagePoint) const {
    std::vector<cv::Point3f> rays;
    reprojectPoints(std::vector<cv::Point2f>{imagePoint}, rays);
    return rays.at(0);
}

// Intersects each pixel's camera-frame ray with the plane a*x + b*y + c*z + d = 0. A point on ray
// r is s*r, so s = -d / (a*r.x + b*r.y + c*r.z). Example: plane (0, 0, 1, -2), which is z = 2, and
// ray (0.1, 0.2, 1) give a denominator of 1, s = 2 and the point (0.2, 0.4, 2). A NaN plane
// coefficient, or a ray nearly parallel to the plane, yields NaN points, so the output always has
// one point per input.
void PinholeCamera::reprojectPointsOnTable(const std::vector<cv::Point2f>& imagePoints, const cv::Vec4f& plane,
                                           std::vector<cv::Point3f>& points) const {
    if (imagePoints.empty()) {
        points.clear();
        return;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cv::Point3f nanPoint(nan, nan, nan);
    if (std::isnan(plane[0]) || std::isnan(plane[1]) || std::isnan(plane[2]) || std::isnan(plane[3])) {
        points.assign(imagePoints.size(), nanPoint);
        return;
    }

    std::vector<cv::Point3f> rays;
    reprojectPoints(imagePoints, rays);
    points.clear();
    points.reserve(rays.size());
    for (const cv::Point3f& ray : rays) {
        const double denominator = (plane[0] * ray.x + plane[1] * ray.y) + plane[2] * ray.z;
        if (std::fabs(denominator) < eps) {
            points.push_back(nanPoint);
            continue;
        }
        VORLUNE_CV_ASSERT_MSG(std::fabs(denominator) > eps, "fabs(denominator) > eps");
        const double s = -static_cast<double>(plane[3]) / denominator;
        points.emplace_back(static_cast<float>(ray.x * s), static_cast<float>(ray.y * s),
                            static_cast<float>(ray.z * s));
    }
}

cv::Point3f PinholeCamera::reprojectPointsOnTable(const cv::Point2f& imagePoint, const cv::Vec4f& plane) const {
    std::vector<cv::Point3f> points;
    reprojectPointsOnTable(std::vector<cv::Point2f>{imagePoint}, plane, points);
    return points.at(0);
}

// Scales K to a new image size: the first row (fx, skew, cx) by the width ratio and the second row
// (fy, cy) by the height ratio; e.g. going from 640x480 to 320x240 halves fx, cx, fy and cy. An
// unchanged size returns before any check.
void PinholeCamera::resize(const cv::Size& newSize) {
    if (newSize == imageSize) {
        return;
    }
    // The old size must be positive to form the ratios, which refuses the 0x0 size a camera file
    // without K reads as.
    VORLUNE_CHECK(imageSize.width > 0 && imageSize.height > 0);
    VORLUNE_CV_ASSERT_MSG(cameraMatrix.rows == 3 && cameraMatrix.cols == 3,
                          "cameraMatrix.rows == 3 && cameraMatrix.cols == 3");
    const double widthRatio = static_cast<double>(newSize.width) / imageSize.width;
    const double heightRatio = static_cast<double>(newSize.height) / imageSize.height;
    // Written into K's own buffer: a K shared with the caller sees the new values.
    cv::Mat row0 = cameraMatrix.row(0);
    // convertTo with the same depth (-1) multiplies each element by the ratio, writing into the
    // row view in place.
    row0.convertTo(row0, -1, widthRatio);
    cv::Mat row1 = cameraMatrix.row(1);
    row1.convertTo(row1, -1, heightRatio);
    imageSize = newSize;
}

// Throws an OpenCV error naming the path when the file cannot be opened for writing.
void PinholeCamera::write(const std::string& path) const {
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    if (!fs.isOpened()) {
        CV_Error(cv::Error::StsBadArg, "Cannot open pinhole camera file: " + path);
    }
    write(fs);
    fs.release();
}

// Writes a "camera" map holding K, D, width, height and a nested "pose" map of rvec and tvec, the
// layout read expects; the cached inverses are not stored because read rebuilds them from the
// pose.
void PinholeCamera::write(cv::FileStorage& fs) const {
    fs << "camera" << "{";
    fs << "K" << cameraMatrix;
    fs << "D" << distCoeffs;
    fs << "width" << imageSize.width;
    fs << "height" << imageSize.height;
    fs << "pose" << "{";
    fs << "rvec" << pose.getRvec();
    fs << "tvec" << pose.getTvec();
    fs << "}";
    fs << "}";
}

// A false return from openStorageForReading becomes an OpenCV error naming the path.
void PinholeCamera::read(const std::string& path) {
    cv::FileStorage fs;
    if (!vorlune::openStorageForReading(path, fs)) {
        CV_Error(cv::Error::StsBadArg, "Cannot open pinhole camera file: " + path);
    }
    read(fs.root());
    fs.release();
}

void PinholeCamera::read(const cv::FileNode& node) {
    VORLUNE_CHECK(node.isMap()) << "camera file: the document is not a map";
    const cv::FileNode cameraNode = node["camera"];
    VORLUNE_CHECK(cameraNode.isMap()) << "camera file: no \"camera\" map";

    const cv::Mat storedK = vorlune::detail::readStoredMatrix(cameraNode["K"], "camera file: \"K\"");
    const cv::Mat storedD = vorlune::detail::readStoredMatrix(cameraNode["D"], "camera file: \"D\"");
    int width = 0;
    int height = 0;
    // A missing width or height reads as 0.
    cv::read(cameraNode["width"], width, 0);
    cv::read(cameraNode["height"], height, 0);

    // A file without K describes no camera yet: it reads as empty K and D and size 0x0. An empty
    // K (the default camera writes one) reads back as it was written. Otherwise K must be usable by
    // the projection and D must be a coefficient list cv::projectPoints accepts.
    const bool noK = cameraNode["K"].empty();
    const bool validK =
        storedK.empty() || (storedK.dims == 2 && storedK.rows == 3 && storedK.cols == 3 && storedK.channels() == 1);
    VORLUNE_CHECK(validK) << "camera file: \"K\" must be a 3x3 matrix, got " << storedK.rows << "x" << storedK.cols
                          << " with " << storedK.channels() << " channel(s)";
    const bool validD = storedD.empty() || (storedD.dims == 2 && (storedD.rows == 1 || storedD.cols == 1) &&
                                            (storedD.depth() == CV_32F || storedD.depth() == CV_64F) &&
                                            isSupportedCoefficientCount(storedD.total() * storedD.channels()));
    VORLUNE_CHECK(validD) << "camera file: \"D\" must be a float or double row or column of 0, 4, 5, 8, 12 or 14 "
                             "coefficients, got "
                          << storedD.rows << "x" << storedD.cols << " of type " << storedD.type();
    // K is held in double, as getIntrinsicParameters asserts; an empty K stays empty.
    cv::Mat doubleK;
    if (!storedK.empty()) storedK.convertTo(doubleK, CV_64F);

    // Build the whole new state first so a failure leaves this camera untouched.
    PinholeCamera next(*this);
    const cv::FileNode poseNode = cameraNode["pose"];
    if (!poseNode.empty()) {
        VORLUNE_CHECK(poseNode.isMap()) << "camera file: \"pose\" is not a map";
        const cv::Mat rvec = vorlune::detail::readStoredMatrix(poseNode["rvec"], "camera file: \"rvec\"");
        const cv::Mat tvec = vorlune::detail::readStoredMatrix(poseNode["tvec"], "camera file: \"tvec\"");
        if (!rvec.empty() && !tvec.empty()) {
            cv::Mat doubleRvec;
            cv::Mat doubleTvec;
            rvec.convertTo(doubleRvec, CV_64F);
            tvec.convertTo(doubleTvec, CV_64F);
            // rvec and tvec are widened to double first; setPoseAndDerived then refreshes the
            // cached inverse pose and inverse rotation.
            next.setPoseAndDerived(PoseRT(doubleRvec, doubleTvec));
        }
    }
    next.cameraMatrix = doubleK;
    // With no K key, D and the size are dropped too; otherwise D is kept exactly as read, in float
    // or double.
    next.distCoeffs = noK ? cv::Mat() : storedD;
    next.imageSize = noK ? cv::Size(0, 0) : cv::Size(width, height);
    *this = next;
}

// Prints K, D and the image size; the pose is not printed.
std::ostream& operator<<(std::ostream& os, const PinholeCamera& camera) {
    os << "cameraMatrix:" << std::endl;
    os << camera.cameraMatrix << std::endl;
    os << "distCoeffs:" << std::endl;
    os << camera.distCoeffs << std::endl;
    os << "imageSize:" << std::endl;
    os << "[" << camera.imageSize.width << " x " << camera.imageSize.height << "]" << std::endl;
    return os;
}
