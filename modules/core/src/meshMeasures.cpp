/*
 * Geometric measures of a mesh: face centres, face planes, barycentric coordinates, projected face
 * masks, centres of mass, centroids, extents along a direction and bounding boxes. Sums are mostly
 * formed in double and narrowed to float only at the end. Face indices read through
 * detail::pointAt throw on a bad index instead of reading out of bounds. getCentroid picks one of
 * three results: the vertex mean, calcCenterOfMass for watertight meshes, or a weighted average of
 * triangle centres. computeBoundingBox builds its box and corners on computeBBox.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

// Squares are taken in double, so a component near 1e20f does not overflow as it would in float.
double lengthInDouble(const cv::Point3f& v) {
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The list must be non-empty; with zero vertices the scale is infinite and the sum is 0, which
// gives NaN. getCentroid asserts non-emptiness before it gets here.
cv::Point3f vertexMean(const std::vector<cv::Point3f>& vertices) {
    cv::Point3d sum(0.0, 0.0, 0.0);
    for (const cv::Point3f& v : vertices) sum += cv::Point3d(v.x, v.y, v.z);
    const double scale = 1.0 / static_cast<double>(vertices.size());
    return cv::Point3f(static_cast<float>(sum.x * scale), static_cast<float>(sum.y * scale),
                       static_cast<float>(sum.z * scale));
}

}  // namespace

cv::Point3f computeFaceCenter(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face) {
    // An empty face returns the origin instead of dividing by a count of zero.
    if (face.empty()) return cv::Point3f(0.f, 0.f, 0.f);
    cv::Point3d sum(0.0, 0.0, 0.0);
    for (size_t index : face) {
        const cv::Point3f& v = detail::pointAt(vertices, index);
        sum += cv::Point3d(v.x, v.y, v.z);
    }
    const double count = static_cast<double>(face.size());
    return cv::Point3f(static_cast<float>(sum.x / count), static_cast<float>(sum.y / count),
                       static_cast<float>(sum.z / count));
}

void computeFaceCenters(const Mesh& mesh, std::vector<cv::Point3f>& centers) {
    std::vector<cv::Point3f> result(mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) result[f] = computeFaceCenter(mesh.vertices, mesh.faces[f]);
    centers.swap(result);
}

// Returns (n, d) with n of unit length and n·p0 + d = 0. A face whose cross product is shorter
// than 1e-12 has no direction and returns NaN in all four components.
cv::Vec4f face2plane(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face) {
    const cv::Point3f n = computeFaceNormal(vertices, face);
    const double length = lengthInDouble(n);
    if (length < static_cast<double>(1e-12f)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return cv::Vec4f(nan, nan, nan, nan);
    }
    const double scale = 1.0 / length;
    const cv::Point3f unit(static_cast<float>(n.x * scale), static_cast<float>(n.y * scale),
                           static_cast<float>(n.z * scale));
    // face[0] was already bounds-checked by computeFaceNormal through pointAt.
    const cv::Point3f& p0 = vertices[face[0]];
    const float d = -(p0.x * unit.x + p0.y * unit.y + p0.z * unit.z);
    return cv::Vec4f(unit.x, unit.y, unit.z, d);
}

cv::Point3f findBarycentricCoordinates(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face,
                                       const cv::Point3f& point) {
    const size_t dim = 3;
    VORLUNE_CHECK_EQ(face.size(), dim);
    const cv::Point3f& p0 = detail::pointAt(vertices, face[0]);
    const cv::Point3f& p1 = detail::pointAt(vertices, face[1]);
    const cv::Point3f& p2 = detail::pointAt(vertices, face[2]);

    // Solves p − p2 = a(p0 − p2) + b(p1 − p2) for a and b, then sets c = 1 − a − b. Example: point
    // = p0 gives (1, 0, 0), and the centroid gives (1/3, 1/3, 1/3).
    const cv::Point3f c0 = p0 - p2;
    const cv::Point3f c1 = p1 - p2;
    const cv::Point3f rhs = point - p2;
    cv::Mat A = (cv::Mat_<float>(3, 2) << c0.x, c1.x, c0.y, c1.y, c0.z, c1.z);
    cv::Mat b = (cv::Mat_<float>(3, 1) << rhs.x, rhs.y, rhs.z);
    cv::Mat sol;
    // With three equations and two unknowns, SVD yields the least-squares answer, which is the
    // coordinates of the point's projection onto the face plane.
    cv::solve(A, b, sol, cv::DECOMP_SVD);
    VORLUNE_CV_ASSERT_MSG(sol.type() == CV_32FC1, "sol.type() == " VELMORA_F32C1_TEXT);

    const float a = sol.at<float>(0);
    const float bw = sol.at<float>(1);
    const float c = static_cast<float>(1.0 - static_cast<double>(a) - static_cast<double>(bw));
    const cv::Point3d rebuilt = cv::Point3d(p0.x, p0.y, p0.z) * static_cast<double>(a) +
                                cv::Point3d(p1.x, p1.y, p1.z) * static_cast<double>(bw) +
                                cv::Point3d(p2.x, p2.y, p2.z) * static_cast<double>(c);
    const cv::Point3d offPlane = rebuilt - cv::Point3d(point.x, point.y, point.z);
    const double distance = std::sqrt(offPlane.dot(offPlane));
    // A point whose rebuilt position lies more than 0.1 from the input gets diagnostics logged and
    // then fails the assertion. Callers must therefore pass points on or near the face plane.
    if (distance > 0.1) {
        const cv::Point3f normal = computeFaceNormal(vertices, face);
        const double normalLength = lengthInDouble(normal);
        const cv::Point3d unit(normal.x / normalLength, normal.y / normalLength, normal.z / normalLength);
        const cv::Point3d fromP0(point.x - p0.x, point.y - p0.y, point.z - p0.z);
        const double pointLength = std::sqrt(static_cast<double>(point.x) * point.x +
                                             static_cast<double>(point.y) * point.y +
                                             static_cast<double>(point.z) * point.z);
        const cv::Vec4f plane = face2plane(vertices, face);
        const cv::Point3f e1 = p1 - p0;
        const cv::Point3f e2 = p2 - p0;
        LOG(INFO) << "face normal: " << normal << std::endl;
        LOG(INFO) << "does belong to the plane (angle): " << std::acos(fromP0.dot(unit) / pointLength) * 180.0 / CV_PI
                  << std::endl;
        LOG(INFO) << "does belong to the plane (distance): "
                  << plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3] << std::endl;
        LOG(INFO) << "face area: " << 0.5 * lengthInDouble(e1.cross(e2)) << std::endl;
        LOG(INFO) << "barycentric coordinates:" << std::endl;
        LOG(INFO) << p0 << " " << p1 << " " << p2 << std::endl;
        LOG(INFO) << point << std::endl;
        LOG(INFO) << rebuilt << std::endl;
        LOG(INFO) << cv::Point3f(a, bw, c) << std::endl;
        VORLUNE_CV_ASSERT_MSG(false, "false");
    }
    return cv::Point3f(a, bw, c);
}

// Corners are rounded to pixels. The mask covers their bounding rectangle, offset is its top-left
// corner, and the polygon is shifted into mask coordinates; fillConvexPoly assumes a convex face.
// The ratio is perimeter over area, with area floored at 0.1 so a collapsed face gives a large
// finite value. Example: a 10×10 square has perimeter 40 and area 100, giving 0.4.
void computeFaceProjectionMask(const std::vector<size_t>& face, const std::vector<cv::Point2f>& projectedPoints,
                               cv::Mat& mask, cv::Point& offset, double* ratio) {
    std::vector<cv::Point> polygon;
    polygon.reserve(face.size());
    for (size_t index : face) {
        const cv::Point2f& p = detail::pointAt(projectedPoints, index);
        polygon.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    const cv::Rect box = cv::boundingRect(polygon);
    mask.create(box.height, box.width, CV_8UC1);
    mask.setTo(0);
    offset = cv::Point(box.x, box.y);
    for (cv::Point& p : polygon) p -= offset;
    if (!polygon.empty()) cv::fillConvexPoly(mask, polygon, cv::Scalar(255), cv::LINE_8, 0);
    if (ratio != nullptr) {
        const double perimeter = polygon.empty() ? 0.0 : cv::arcLength(polygon, true);
        const double area = polygon.empty() ? 0.0 : cv::contourArea(polygon);
        *ratio = perimeter / std::max(0.1, area);
    }
}

// Each triangle adds the signed volume of the tetrahedron it forms with the origin. That
// tetrahedron's centroid is (a+b+c)/4, hence the 0.25 in g. Example: the one face (1,0,0),
// (0,1,0), (0,0,1) gives t = 1 and a centre of (0.25, 0.25, 0.25). Skipped faces add nothing. If
// total ends at zero, for instance because no face was valid, g is infinite.
void calcCenterOfMass(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces,
                      cv::Point3f& center, float* volume) {
    float total = 0.f;
    float sumX = 0.f, sumY = 0.f, sumZ = 0.f;
    for (const std::vector<size_t>& face : faces) {
        // A face naming a missing vertex is as unusable as one of the wrong size.
        if (face.size() != 3 || face[0] >= vertices.size() || face[1] >= vertices.size() ||
            face[2] >= vertices.size()) {
            LOG(ERROR) << "Wrong data structure!";
            continue;
        }
        const cv::Point3f& a = vertices[face[0]];
        const cv::Point3f& b = vertices[face[1]];
        const cv::Point3f& c = vertices[face[2]];
        // a . (b x c), six times the signed volume of the tetrahedron on the origin.
        const float t = a.z * b.x * c.y + (a.y * b.z * c.x + a.x * b.y * c.z) - a.z * b.y * c.x - a.y * b.x * c.z -
                        a.x * b.z * c.y;
        total += t;
        sumX += (a.x + b.x + c.x) * t;
        sumY += (a.y + b.y + c.y) * t;
        sumZ += (a.z + b.z + c.z) * t;
    }
    const double g = 0.25 / static_cast<double>(total);
    center = cv::Point3f(static_cast<float>(sumX * g), static_cast<float>(sumY * g), static_cast<float>(sumZ * g));
    // The volume is signed: its sign follows the winding of the faces.
    if (volume != nullptr) *volume = total / 6.f;
}

// The vertex mean is used when asked for or when there are no faces, and a watertight mesh gets
// its centre of mass. Any other mesh averages triangle centres, each weighted by
// |(p1−p0)·(p2−p0)|. A single non-triangle face makes the whole call fall back to the vertex mean.
cv::Point3f Mesh::getCentroid(bool vertexMeanWanted) const {
    VORLUNE_CV_ASSERT_MSG(!vertices.empty(), "!vertices.empty()");
    if (vertexMeanWanted || faces.empty()) return vertexMean(vertices);
    if (isMeshWatertight(faces)) {
        cv::Point3f center;
        calcCenterOfMass(vertices, faces, center);
        return center;
    }
    cv::Point3d sum(0.0, 0.0, 0.0);
    double total = 0.0;
    for (const std::vector<size_t>& face : faces) {
        if (face.size() != 3) {
            LOG(ERROR) << "Wrong data structure!";
            return vertexMean(vertices);
        }
        const cv::Point3f& p0 = detail::pointAt(vertices, face[0]);
        const cv::Point3f& p1 = detail::pointAt(vertices, face[1]);
        const cv::Point3f& p2 = detail::pointAt(vertices, face[2]);
        // Example: p0 = (0,0,0), p1 = (1,0,0), p2 = (1,1,0) gives weight 1 and adds corners
        // (2,1,0).
        const double w = std::abs((p1 - p0).ddot(p2 - p0));
        const cv::Point3f corners = p0 + p1 + p2;
        sum += cv::Point3d(corners.x * w, corners.y * w, corners.z * w);
        total += w;
    }
    // A triangle whose edges at P0 are perpendicular weighs nothing, so an open mesh of such
    // triangles has no weighted centre; its vertex mean keeps a re-pose from writing NaN.
    if (!(total > 0.0) || !std::isfinite(total)) return vertexMean(vertices);
    // Dividing by 3·total turns the weighted corner sums into weighted centres.
    const double scale = (1.0 / total) / 3.0;
    return cv::Point3f(static_cast<float>(sum.x * scale), static_cast<float>(sum.y * scale),
                       static_cast<float>(sum.z * scale));
}

// Returns the spread of the vertices' projections onto direction. The direction is not normalised,
// so a length of 2 doubles the result. Any NaN projection makes height NaN, and the check then
// throws, since NaN ≥ 0 is false.
float Mesh::getHeight(const cv::Vec3f& direction) const {
    if (vertices.empty()) {
        LOG(WARNING) << "empty mesh!";
        return 0.f;
    }
    float lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::lowest();
    bool sawNaN = false;
    for (const cv::Point3f& v : vertices) {
        const float h = ((v.x * direction[0] + 0.f) + v.y * direction[1]) + v.z * direction[2];
        if (std::isnan(h)) sawNaN = true;
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
    }
    const float height = sawNaN ? std::numeric_limits<float>::quiet_NaN() : highest - lowest;
    VORLUNE_CHECK(height >= 0.0f);
    return height;
}

// An empty list leaves both outputs untouched. The box is seeded from vertices[0], so a NaN in
// that first point stays in the result.
void computeBBox(const std::vector<cv::Point3f>& vertices, cv::Point3f* minPoint, cv::Point3f* maxPoint) {
    if (vertices.empty()) return;
    cv::Point3f low = vertices[0];
    cv::Point3f high = vertices[0];
    for (const cv::Point3f& v : vertices) {
        // Written as "less than" so a NaN component never replaces a value.
        if (v.x < low.x) low.x = v.x;
        if (v.y < low.y) low.y = v.y;
        if (v.z < low.z) low.z = v.z;
        if (v.x > high.x) high.x = v.x;
        if (v.y > high.y) high.y = v.y;
        if (v.z > high.z) high.z = v.z;
    }
    if (minPoint != nullptr) *minPoint = low;
    if (maxPoint != nullptr) *maxPoint = high;
}

// Corners are emitted with the z choice varying fastest. Bit pattern xyz gives the index, so
// corners[0] = low, corners[1] is low with high z, and corners[7] = high. An empty mesh leaves all
// three outputs untouched.
void Mesh::computeBoundingBox(cv::Point3f* minPoint, cv::Point3f* maxPoint, std::vector<cv::Point3f>* corners) const {
    if (vertices.empty()) return;
    cv::Point3f low, high;
    computeBBox(vertices, &low, &high);
    if (corners != nullptr) {
        const cv::Point3f extent = high - low;
        corners->clear();
        for (int xChoice = 0; xChoice < 2; ++xChoice) {
            for (int yChoice = 0; yChoice < 2; ++yChoice) {
                for (int zChoice = 0; zChoice < 2; ++zChoice) {
                    corners->emplace_back(extent.x * static_cast<float>(xChoice) + low.x,
                                          extent.y * static_cast<float>(yChoice) + low.y,
                                          extent.z * static_cast<float>(zChoice) + low.z);
                }
            }
        }
    }
    if (minPoint != nullptr) *minPoint = low;
    if (maxPoint != nullptr) *maxPoint = high;
}

}  // namespace vorlune
