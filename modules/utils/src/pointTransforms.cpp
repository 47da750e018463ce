/*
 * Moves planes and points by rigid transforms given as a double R (3x3) and T (3x1), as a PoseRT,
 * or as a Rodrigues vector. The point overloads all end in project3dPointsInternal, which applies
 * R·p + t in single precision. The single-point and scaled overloads wrap the vector ones.
 * transformPlane maps a plane the same way those points move.
 */
#include <utility>

#include <opencv2/calib3d.hpp>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

cv::Vec4f transformPlane(const cv::Vec4f& plane, const cv::Mat& R, const cv::Mat& T) {
    VORLUNE_CV_ASSERT_MSG(R.size() == cv::Size(3, 3) && R.type() == CV_64FC1,
                          "R.size() == Size(3,3) && R.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(T.size() == cv::Size(1, 3) && T.type() == CV_64FC1,
                          "T.size() == Size(1,3) && T.type() == " VELMORA_F64C1_TEXT);
    const double n[3] = {plane[0], plane[1], plane[2]};
    double m[3];
    for (int i = 0; i < 3; ++i) {
        const double* row = R.ptr<double>(i);
        m[i] = row[0] * n[0] + row[1] * n[1] + row[2] * n[2];
    }
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const double inverseLength = 1.0 / length;
    const double offset = T.at<double>(0) * m[0] + T.at<double>(1) * m[1] + T.at<double>(2) * m[2];
    // d is divided by the same length as the normal so a non-unit normal still gives the same plane.
    return cv::Vec4f(static_cast<float>(m[0] * inverseLength), static_cast<float>(m[1] * inverseLength),
                     static_cast<float>(m[2] * inverseLength),
                     static_cast<float>((plane[3] - offset) * inverseLength));
}

// Uses the same R and T that project3dPoints takes from this pose.
cv::Vec4f transformPlane(const cv::Vec4f& plane, const PoseRT& pose) {
    return transformPlane(plane, pose.getRotationMatrix(CV_64F), pose.getTvec());
}

void rotateVertices(std::vector<cv::Point3f>& vertices, const cv::Mat& rvec) {
    PoseRT rotation;
    rotation.setRvec(rvec);
    std::vector<cv::Point3f> rotated;
    // The points move by the inverse of the pose that holds the rotation rvec.
    project3dPoints(vertices, rotation.inv(), rotated);
    vertices = std::move(rotated);
}

void rotateVertex(cv::Point3f& vertex, const cv::Mat& rvec) {
    std::vector<cv::Point3f> vertices(1, vertex);
    rotateVertices(vertices, rvec);
    vertex = vertices[0];
}

void project3dPointsInternal(const std::vector<cv::Point3f>& points, const cv::Mat& R, const cv::Mat& tvec,
                             std::vector<cv::Point3f>& out) {
    VORLUNE_CV_ASSERT_MSG(R.type() == CV_64FC1, "R.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(tvec.type() == CV_64FC1, "tvec.type() == " VELMORA_F64C1_TEXT);
    // The loop reads nine rotation and three translation entries.
    VORLUNE_CV_ASSERT_MSG(R.rows == 3 && R.cols == 3 && tvec.rows == 3 && tvec.cols == 1,
                          "R.rows == 3 && R.cols == 3 && tvec.rows == 3 && tvec.cols == 1");
    // cv::Mat(r, false) wraps the Matx storage without copying, so convertTo writes the float
    // values straight into r and t.
    cv::Matx33f r;
    cv::Matx31f t;
    R.convertTo(cv::Mat(r, false), CV_32F);
    tvec.convertTo(cv::Mat(t, false), CV_32F);

    // Built aside so that `out` may be the input vector.
    std::vector<cv::Point3f> moved(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Point3f& p = points[i];
        // Computed in float, so the results carry single precision.
        moved[i].x = ((r(0, 0) * p.x + r(0, 1) * p.y) + r(0, 2) * p.z) + t(0);
        moved[i].y = ((r(1, 0) * p.x + r(1, 1) * p.y) + r(1, 2) * p.z) + t(1);
        moved[i].z = ((r(2, 0) * p.x + r(2, 1) * p.y) + r(2, 2) * p.z) + t(2);
    }
    out.swap(moved);
}

void project3dPoints(const std::vector<cv::Point3f>& points, const PoseRT& pose, std::vector<cv::Point3f>& out) {
    project3dPointsInternal(points, pose.getRotationMatrix(CV_64F), pose.getTvec(), out);
}

void project3dPoints(const cv::Point3f& point, const PoseRT& pose, cv::Point3f& out) {
    std::vector<cv::Point3f> moved;
    project3dPoints(std::vector<cv::Point3f>(1, point), pose, moved);
    out = moved[0];
}

void project3dPoints(const std::vector<cv::Point3f>& points, float scale, const PoseRT& pose,
                     std::vector<cv::Point3f>& out) {
    std::vector<cv::Point3f> scaled(points.size());
    for (size_t i = 0; i < points.size(); ++i) scaled[i] = points[i] * scale;
    project3dPoints(scaled, pose, out);
}

void project3dPoints(cv::Point3f& point, float scale, const PoseRT& pose, cv::Point3f& out) {
    std::vector<cv::Point3f> moved;
    project3dPoints(std::vector<cv::Point3f>(1, point), scale, pose, moved);
    out = moved[0];
}

void project3dPoints(const std::vector<cv::Point3f>& points, const cv::Mat& rvec, const cv::Mat& tvec,
                     std::vector<cv::Point3f>& out) {
    cv::Mat R(3, 3, CV_64FC1);
    // Turns the rotation vector into the 3x3 double matrix that the internal routine requires.
    cv::Rodrigues(rvec, R);
    project3dPointsInternal(points, R, tvec, out);
}

void transformPoint(const cv::Mat& M, const cv::Point3d& point, cv::Point3d& out) {
    const std::vector<cv::Point3d> source(1, point);
    std::vector<cv::Point3d> transformed;
    // M is a 4x4 homogeneous matrix, and the result is divided by its fourth coordinate.
    cv::perspectiveTransform(source, transformed, M);
    out = transformed[0];
}
