/*
 * Geometry on planes held as Vec4f (a, b, c, d) for the plane a·x + b·y + c·z + d = 0: distances,
 * normals, in-plane bases, the meeting point of three planes and the meeting line of two,
 * projections onto lines and planes, and triangle area and normal. The anonymous-namespace helpers
 * do the vector arithmetic for the public functions. Distances are true distances only when (a, b,
 * c) has unit length.
 */
#include <cmath>
#include <limits>
#include <utility>

#include <glog/logging.h>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"
#include "ondrel/utils/operations.hpp"

using cv::norm;
using cv::Point3f;
using std::fabs;

namespace {

// Length in double, scaled by the reciprocal computed once, rounded back to single precision.
Point3f normalized(const Point3f& v) {
    // A zero vector gives an infinite reciprocal and NaN components.
    const double inverseLength = 1.0 / norm(v);
    return Point3f(static_cast<float>(v.x * inverseLength), static_cast<float>(v.y * inverseLength),
                   static_cast<float>(v.z * inverseLength));
}

Point3f cross(const Point3f& a, const Point3f& b) {
    return Point3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const Point3f& a, const Point3f& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

}  // namespace

// Equals the signed distance only for a unit normal. Example: plane (0, 0, 1, -2) and point (0, 0,
// 5) give 3.
float distFromPointToPlane(const Point3f& point, const cv::Vec4f& plane) {
    return ((plane[0] * point.x + plane[1] * point.y) + plane[2] * point.z) + plane[3];
}

Point3f getPlaneNormal(const cv::Vec4f& plane, bool normalize) {
    const Point3f n(plane[0], plane[1], plane[2]);
    if (!normalize) return n;
    // A normal shorter than 1e-6 is logged and returned unscaled rather than divided by a
    // near-zero length.
    if (norm(n) > static_cast<double>(1e-6f)) return normalized(n);
    LOG(INFO) << "zero plane normal:" << "[" << n.x << ", " << n.y << ", " << n.z << "]";
    return n;
}

void getPlanarBasis(Point3f n, Point3f& u, Point3f& v) {
    // a and b are both perpendicular to n and vanish together only when n does, and the longer one
    // is kept. Example: n = (0, 0, 1) gives u = (0.707, 0.707, 0) and v = (-0.707, 0.707, 0).
    const Point3f a(n.z, n.z, -n.x - n.y);
    const Point3f b(n.y, -n.x - n.z, n.y);
    u = norm(a) > norm(b) ? normalized(a) : normalized(b);
    v = normalized(cross(n, u));
    const float tolerance = 0.001f;
    // Failed checks are only logged; u and v are still returned.
    if (fabs(dot(u, n)) > tolerance || fabs(dot(n, v)) > tolerance || fabs(dot(u, v)) > tolerance) {
        LOG(ERROR) << "Incorrect basis: [" << n.x << ", " << n.y << ", " << n.z << "] [" << u.x << ", " << u.y << ", "
                   << u.z << "] [" << v.x << ", " << v.y << ", " << v.z << "]";
    }
}

// LU solve of the three plane equations; linearly dependent normals make the solve fail and give
// NaN. Example: (1, 0, 0, -1), (0, 1, 0, -2) and (0, 0, 1, -3) meet at (1, 2, 3).
Point3f intersectPlanes(const cv::Vec4f& p1, const cv::Vec4f& p2, const cv::Vec4f& p3) {
    // The raw coefficients describe each plane whatever the length of its normal.
    const cv::Matx33d A(p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2]);
    const cv::Matx31d b(-static_cast<double>(p1[3]), -static_cast<double>(p2[3]), -static_cast<double>(p3[3]));
    cv::Matx31d x;
    if (!cv::solve(A, b, x, cv::DECOMP_LU)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return Point3f(nan, nan, nan);
    }
    return Point3f(static_cast<float>(x(0)), static_cast<float>(x(1)), static_cast<float>(x(2)));
}

void intersectPlanes(const cv::Vec4f& plane_1, const cv::Vec4f& plane_2, Point3f& linePoint, Point3f& lineDirection) {
    const Point3f n1 = getPlaneNormal(plane_1, true);
    const Point3f n2 = getPlaneNormal(plane_2, true);
    const Point3f direction = cross(n1, n2);
    // The 2x2 determinant over the other two axes i and j is proportional to direction[k]. Fixing
    // coordinate k at zero where that component is largest therefore keeps the solve best
    // conditioned. Parallel planes make every such determinant zero, and the check below fails.
    const int k = argmax(fabs(direction.x), fabs(direction.y), fabs(direction.z));
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;

    const cv::Mat A = (cv::Mat_<double>(2, 2) << plane_1[i], plane_1[j], plane_2[i], plane_2[j]);
    const cv::Mat b = (cv::Mat_<double>(2, 1) << -static_cast<double>(plane_1[3]), -static_cast<double>(plane_2[3]));
    cv::Mat x_cropped;
    const bool planesMeet = cv::solve(A, b, x_cropped, cv::DECOMP_LU);
    VORLUNE_CHECK(planesMeet) << "the planes are parallel";
    VORLUNE_CHECK(x_cropped.type() == CV_64FC1);
    cv::Mat x = cv::Mat::zeros(3, 1, CV_64FC1);
    x.at<double>(i) = x_cropped.at<double>(0);
    x.at<double>(j) = x_cropped.at<double>(1);
    VORLUNE_CHECK(x.type() == CV_64FC1);

    const Point3f point(static_cast<float>(x.at<double>(0)), static_cast<float>(x.at<double>(1)),
                        static_cast<float>(x.at<double>(2)));
    const double eps = 1e-4;
    // Residuals use the raw coefficients, so non-unit normals scale them. The returned direction's
    // length is the sine of the angle between the planes, not 1.
    VORLUNE_CHECK_LT(fabs(distFromPointToPlane(point, plane_1)), eps);
    VORLUNE_CHECK_LT(fabs(distFromPointToPlane(point, plane_2)), eps);
    linePoint = point;
    lineDirection = direction;
}

void projectPointsToLine(const std::vector<Point3f>& points, Point3f linePoint, Point3f lineTangentVector,
                         std::vector<Point3f>& out) {
    VORLUNE_CHECK_GT(norm(lineTangentVector), 1e-8);
    const Point3f t = normalized(lineTangentVector);
    const Point3f& P = linePoint;
    std::vector<Point3f> projected(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3f& p = points[i];
        // s is the signed distance along the unit tangent, and the result is P + s·t. Example: P
        // at the origin, tangent (0, 0, 2) and point (1, 2, 3) give s = 3 and (0, 0, 3).
        const float s = ((p.x - P.x) * t.x + (p.y - P.y) * t.y) + (p.z - P.z) * t.z;
        projected[i] = Point3f(t.x * s + P.x, t.y * s + P.y, t.z * s + P.z);
    }
    out.swap(projected);
}

void projectPointsToPlane(const std::vector<Point3f>& points, const cv::Vec4f& plane, std::vector<Point3f>& out) {
    const float eps = 1e-6f;
    using cv::Point3f;
    // The step below is the signed distance only for a unit normal. Example: plane (0, 0, 1, -1)
    // moves (2, 3, 5) by s = -4 to (2, 3, 1).
    VORLUNE_CHECK_LT(fabs(norm(Point3f(plane[0], plane[1], plane[2])) - 1.0), eps);
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    const Point3f n = getPlaneNormal(plane, true);
    std::vector<Point3f> projected;
    projected.reserve(points.size());
    for (const Point3f& p : points) {
        const float s = -(a * p.x) - b * p.y - c * p.z - d;
        projected.emplace_back(s * n.x + p.x, s * n.y + p.y, s * n.z + p.z);
    }
    for (const Point3f& q : projected) {
        const float residual = ((a * q.x + b * q.y) + c * q.z) + d;
        // Residuals over 1e-6 are logged, not rejected.
        if (fabs(residual) > 1e-6f) LOG(ERROR) << residual;
    }
    out.swap(projected);
}

Point3f projectPointsToPlane(Point3f point, const cv::Vec4f& plane) {
    std::vector<Point3f> projected;
    projectPointsToPlane(std::vector<Point3f>(1, point), plane, projected);
    return projected[0];
}

// Half the absolute 2D cross product of the edges. Example: (0, 0), (2, 0) and (0, 2) give 0.5 ·
// |0 - (-4)| = 2.
float calcTriangleArea(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c) {
    return 0.5f * fabs((b.y - a.y) * (a.x - c.x) - (c.y - a.y) * (a.x - b.x));
}

// Unnormalised (p1 - p0) × (p2 - p0): its length is twice the area, and its direction follows the
// right-hand rule for the order p0, p1, p2.
Point3f triangleNormal(const Point3f& p0, const Point3f& p1, const Point3f& p2) {
    const Point3f e1 = p1 - p0;
    const Point3f e2 = p2 - p0;
    return Point3f(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e2.z * e1.x, e1.x * e2.y - e2.x * e1.y);
}
