#include "ondrel/mesh_utils/meshQueries.hpp"

#include <algorithm>
#include <cmath>

#include <glog/logging.h>

#include "ondrel/core/meshMeasures.hpp"

float calcVolume(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces) {
    // Away from the origin each face's term is large beside the volume the terms add up to, and
    // they cancel: a float sum loses whole percents on a large mesh, a double one does not.
    double total = 0.0;
    for (const std::vector<size_t>& face : faces) {
        if (face.size() != 3 || face[0] >= vertices.size() || face[1] >= vertices.size() ||
            face[2] >= vertices.size()) {
            LOG(ERROR) << "Wrong data structure!";
            continue;
        }
        const cv::Point3d a(vertices[face[0]]), b(vertices[face[1]]), c(vertices[face[2]]);
        total += a.dot(b.cross(c));  // six times the signed volume of the tetrahedron on the origin
    }
    return static_cast<float>(total / 6.0);
}

float findBestCutZ(const std::vector<cv::Point3f>& vertices, float minZ, float maxZ) {
    std::vector<float> heights;
    for (const cv::Point3f& vertex : vertices)
        if (minZ <= vertex.z && vertex.z <= maxZ) heights.push_back(vertex.z);
    if (heights.empty()) return (minZ + maxZ) * 0.5f;
    std::sort(heights.begin(), heights.end());

    float low = minZ, high = heights.front();
    float widest = high - low;
    if (maxZ - heights.back() > widest) {
        low = heights.back();
        high = maxZ;
        widest = high - low;
    }
    for (size_t k = 1; k < heights.size(); ++k) {
        if (heights[k] - heights[k - 1] > widest) {
            low = heights[k - 1];
            high = heights[k];
            widest = high - low;
        }
    }
    return (low + high) * 0.5f;
}

namespace {

bool isFinite(const cv::Point3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

bool rayIntersectsFace(const std::vector<cv::Point3f>& vertices, const cv::Point3f& origin,
                       const cv::Point3f& direction, const std::vector<size_t>& face, cv::Point3f* intersection) {
    if (face.size() > 3) vorlune::face2plane(vertices, face);  // refuses anything but a triangle
    if (face.size() < 3) return false;
    for (size_t index : face)
        if (index >= vertices.size()) return false;
    if (!isFinite(origin) || !isFinite(direction)) return false;

    const cv::Point3f& a = vertices[face[0]];
    const cv::Point3f& b = vertices[face[1]];
    const cv::Point3f& c = vertices[face[2]];
    const double shortest = static_cast<double>(1e-8f);
    if (cv::norm(a - b) < shortest || cv::norm(b - c) < shortest || cv::norm(a - c) < shortest) return false;

    const cv::Vec4f plane = vorlune::face2plane(vertices, face);
    if (std::isnan(plane[0]) || std::isnan(plane[1]) || std::isnan(plane[2]) || std::isnan(plane[3])) return false;
    const cv::Point3f normal(plane[0], plane[1], plane[2]);
    const float denominator = normal.dot(direction);
    if (std::abs(denominator) < 1e-8f) return false;
    const float t = (-plane[3] - normal.dot(origin)) / denominator;
    if (t < 0.f) return false;
    const cv::Point3f hit = origin + direction * t;

    // Inside when the hit lies on the inner side of every edge, a little slack for rounding.
    if (normal.dot((b - a).cross(hit - a)) < -1e-8f || normal.dot((c - b).cross(hit - b)) < -1e-8f ||
        normal.dot((a - c).cross(hit - c)) < -1e-8f)
        return false;
    if (intersection) *intersection = hit;
    return true;
}
