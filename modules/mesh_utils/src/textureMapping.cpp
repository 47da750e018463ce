/*
 * Maps points between a face's texture triangle and its 3D triangle, and between two texture
 * triangles, through the affine frame of the first three corners. Each mapping solves the 2x2
 * normal equations for the (s, t) that puts corner0 + s·edge1 + t·edge2 nearest the input in the
 * source triangle, then applies (s, t) to the target's edges. Unreadable faces, NaN inputs and
 * singular frames yield all-NaN results.
 */
#include "ondrel/mesh_utils/textureMapping.hpp"

#include <cmath>
#include <limits>

#include <glog/logging.h>

namespace {

constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();
const cv::Point3f noPoint(nanF, nanF, nanF);
const cv::Point2d noPixel(nanD, nanD);

// The face's first three corners and texture coordinates, when the face can be read.
bool faceFrameReadable(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces,
                       const std::vector<std::vector<cv::Point2d>>& uvMapping, size_t faceIndex) {
    // Bounded by the shorter of the two arrays, so a face with no texture entry is unreadable.
    if (faceIndex >= std::min(faces.size(), uvMapping.size())) return false;
    const std::vector<size_t>& face = faces[faceIndex];
    if (face.size() < 3 || uvMapping[faceIndex].size() < 3) return false;
    for (int k = 0; k < 3; ++k)
        if (face[k] >= vertices.size()) return false;
    return true;
}

// (s, t) of the normal equations [[e1.e1, e1.e2], [e1.e2, e2.e2]] (s, t) = (e1.d, e2.d); false,
// after the ERROR line, when they have no unique solution.
bool solveFrame(float e11, float e12, float e22, float e1d, float e2d, double& s, double& t) {
    const cv::Matx22f normalMatrix(e11, e12, e12, e22);
    const cv::Matx21f rightSide(e1d, e2d);
    cv::Mat solution;
    // LU reports failure on a singular matrix, as when the three corners are collinear or
    // coincide.
    if (!cv::solve(cv::Mat(normalMatrix), cv::Mat(rightSide), solution, cv::DECOMP_LU)) {
        LOG(ERROR) << "Wrong system: " << cv::Mat(normalMatrix) << " " << cv::Mat(rightSide);
        return false;
    }
    // The system is solved in float, so s and t carry only float precision even in the double
    // overloads.
    s = solution.at<float>(0);
    t = solution.at<float>(1);
    return true;
}

}  // namespace

cv::Point3f pixel2point(const vorlune::Mesh& mesh, const size_t& faceIndex, const cv::Point2d& pixel) {
    const auto& uvMapping = mesh.parametrization.uvMapping;
    if (!faceFrameReadable(mesh.vertices, mesh.faces, uvMapping, faceIndex)) return noPoint;
    if (std::isnan(pixel.x) || std::isnan(pixel.y)) return noPoint;
    const std::vector<cv::Point2d>& uv = uvMapping[faceIndex];
    // Worked case: uv corners (0,0), (1,0), (0,1) and pixel (0.25,0.5) give the identity matrix, s
    // = 0.25 and t = 0.5.
    const cv::Point2f e1(uv[1] - uv[0]), e2(uv[2] - uv[0]), d(pixel - uv[0]);
    double s = 0, t = 0;
    if (!solveFrame(e1.dot(e1), e1.dot(e2), e2.dot(e2), e1.dot(d), e2.dot(d), s, t)) return noPoint;
    const std::vector<size_t>& face = mesh.faces[faceIndex];
    const cv::Point3f& p0 = mesh.vertices[face[0]];
    const cv::Point3f& p1 = mesh.vertices[face[1]];
    const cv::Point3f& p2 = mesh.vertices[face[2]];
    // Nothing is clamped: an s or t outside [0,1], or s + t above 1, extrapolates onto the face's
    // plane beyond the triangle.
    return p0 + (p1 - p0) * static_cast<float>(s) + (p2 - p0) * static_cast<float>(t);
}

cv::Point2d point2pixel(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces,
                        const std::vector<std::vector<cv::Point2d>>& uvMapping, const size_t& faceIndex,
                        const cv::Point3f& point) {
    if (!faceFrameReadable(vertices, faces, uvMapping, faceIndex)) return noPixel;
    if (std::isnan(point.x) || std::isnan(point.y) || std::isnan(point.z)) return noPixel;
    const std::vector<size_t>& face = faces[faceIndex];
    const cv::Point3f& p0 = vertices[face[0]];
    // This is least squares in 3D, so a point off the face's plane maps as its orthogonal
    // projection onto that plane.
    const cv::Point3f e1 = vertices[face[1]] - p0, e2 = vertices[face[2]] - p0, d = point - p0;
    double s = 0, t = 0;
    if (!solveFrame(e1.dot(e1), e1.dot(e2), e2.dot(e2), e1.dot(d), e2.dot(d), s, t)) return noPixel;
    const std::vector<cv::Point2d>& uv = uvMapping[faceIndex];
    return uv[0] + s * (uv[1] - uv[0]) + t * (uv[2] - uv[0]);
}

cv::Point2d point2pixel(const vorlune::Mesh& mesh, const size_t& faceIndex, const cv::Point3f& point) {
    return point2pixel(mesh.vertices, mesh.faces, mesh.parametrization.uvMapping, faceIndex, point);
}

cv::Point2d pixel2pixel(const std::vector<cv::Point2d>& source, const std::vector<cv::Point2d>& destination,
                        const cv::Point2d& pixel) {
    // Only the first three points of each triangle are used, and the two triangles may differ in
    // shape.
    if (source.size() < 3 || destination.size() < 3) return noPixel;
    if (std::isnan(pixel.x) || std::isnan(pixel.y)) return noPixel;
    const cv::Point2d e1 = source[1] - source[0], e2 = source[2] - source[0], d = pixel - source[0];
    double s = 0, t = 0;
    if (!solveFrame(static_cast<float>(e1.dot(e1)), static_cast<float>(e1.dot(e2)), static_cast<float>(e2.dot(e2)),
                    static_cast<float>(e1.dot(d)), static_cast<float>(e2.dot(d)), s, t))
        return noPixel;
    return destination[0] + s * (destination[1] - destination[0]) + t * (destination[2] - destination[0]);
}
