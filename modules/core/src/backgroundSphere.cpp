/*
 * Computes a texture mapping for a mesh seen from the origin as a sphere, with the image as its
 * background. Each face corner gets the texture point of its direction. The texture is the image
 * widened by a copy of its leftmost quarter, so that faces crossing the azimuth's jump keep
 * coordinates that lie next to each other.
 */
#include <cmath>

#include "bgrTexture.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshTextureSpace.hpp"

namespace vorlune {

namespace {

// Texture point of a direction from the origin: azimuth across the columns (W pixels per turn),
// polar angle down the rows from +z.
cv::Point2d sphereCoordinate(const cv::Point3f& p, int columns, int rows) {
    const double x = p.x, y = p.y, z = p.z;
    const double radius = std::sqrt((x * x + y * y) + z * z);
    // A vertex at the origin has no direction, so it goes to the texture's centre instead of
    // dividing by zero.
    if (radius == 0.0) return cv::Point2d(0.5 * columns, 0.5 * rows);
    const double theta = std::acos(z / radius);
    const double phi = std::atan2(p.y, p.x);
    const double u = std::isnan(phi) ? 0.5 : phi / 7.853981633974483 + 0.5;
    const double v = theta / 3.141592653589793;
    return cv::Point2d(u * columns, v * rows);
}

}  // namespace

void textureBackgroundSphere(const cv::Mat& image, Mesh& mesh) {
    VORLUNE_CV_ASSERT(!image.empty());
    const cv::Mat bgr = detail::bgrTexture(image);
    detail::checkFaceIndices(mesh.faces, mesh.vertices.size());

    const int W = bgr.cols, R = bgr.rows;
    const float q = static_cast<float>(W) * 0.25f;
    const int Q = static_cast<int>(q);
    // Example: W = 400 gives q = 100, Q = 100 and 500 texture columns, and the last 100 columns
    // repeat columns 0 to 99.
    const int columns = W + Q;

    std::vector<std::vector<cv::Point2d>>& uvMapping = mesh.parametrization.uvMapping;
    uvMapping.resize(mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        std::vector<cv::Point2d>& corners = uvMapping[f];
        corners.clear();
        bool nearLeft = false, nearRight = false;
        for (size_t index : mesh.faces[f]) {
            corners.push_back(sphereCoordinate(mesh.vertices[index], columns, R));
            nearLeft = nearLeft || corners.back().x < q;
            nearRight = nearRight || corners.back().x > 0.75 * W;
        }
        // A face across the azimuth's jump is drawn over the repeated strip at the right.
        if (nearLeft && nearRight) {
            // With W = 400, corners at x = 30 and x = 380 set both flags, and 30 becomes 430,
            // inside the repeated strip, so the face no longer spans nearly the whole image.
            for (cv::Point2d& corner : corners) {
                if (corner.x < q) corner.x += W;
            }
        }
    }

    cv::Mat& texture = mesh.parametrization.texture;
    texture.create(R, columns, CV_8UC3);
    bgr.copyTo(texture(cv::Rect(0, 0, W, R)));
    if (Q > 0) bgr(cv::Rect(0, 0, Q, R)).copyTo(texture(cv::Rect(W, 0, Q, R)));

    PoseRT quarterTurn;
    quarterTurn.setRvec(-M_PI / 2, 0.0, 0.0);
    // The pose is passed only after the loop, so every coordinate comes from the vertex positions
    // as they were on entry.
    mesh.project3d(quarterTurn);
}

}  // namespace vorlune
