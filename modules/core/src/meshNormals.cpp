/*
 * Face and vertex normals. computeFaceNormal returns the unnormalised cross product of a
 * triangle's edges, whose length is twice the triangle's area. computeVerticesNormals sums these
 * cross products onto every corner of each fan triangle, which weights faces by area, and then
 * normalises each sum. Mesh::computeVertexNormal instead averages caller-supplied per-face normals
 * over the faces around one vertex, using the vertex2faces cache only when it is consistent. All
 * vertex reads go through detail::pointAt.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <glog/logging.h>

#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

const size_t triangleVerticesCount = 3;

// The result follows the right-hand rule: it points toward the side from which p0, p1, p2 appear
// counter-clockwise.
cv::Point3f crossOfEdges(const cv::Point3f& p0, const cv::Point3f& p1, const cv::Point3f& p2) {
    const cv::Point3f e1 = p1 - p0;
    const cv::Point3f e2 = p2 - p0;
    return cv::Point3f(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
}

double lengthInDouble(const cv::Point3f& v) {
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

cv::Point3f computeFaceNormal(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face) {
    VORLUNE_CHECK_EQ(face.size(), triangleVerticesCount);
    return crossOfEdges(detail::pointAt(vertices, face[0]), detail::pointAt(vertices, face[1]),
                        detail::pointAt(vertices, face[2]));
}

void computeVerticesNormals(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces,
                            std::vector<cv::Point3f>& normals) {
    // Accumulate into a local array so a bad index leaves the caller's output as it was.
    std::vector<cv::Point3f> sums(vertices.size(), cv::Point3f(0.f, 0.f, 0.f));
    auto addTriangle = [&](size_t a, size_t b, size_t c) {
        const cv::Point3f n =
            crossOfEdges(detail::pointAt(vertices, a), detail::pointAt(vertices, b), detail::pointAt(vertices, c));
        // A NaN triangle is skipped so it cannot poison the sums of its three vertices.
        if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) return;
        sums[a] += n;
        sums[b] += n;
        sums[c] += n;
    };
    // A polygon counts as the fan of triangles (c0, ci, ci+1) it would be split into; lines and
    // points have no normal to give.
    for (const std::vector<size_t>& face : faces)
        for (size_t i = 1; i + 1 < face.size(); ++i) addTriangle(face[0], face[i], face[i + 1]);
    // A vertex in no face, or whose contributions cancel, gets a NaN normal instead of a zero one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (cv::Point3f& v : sums) {
        const double length = lengthInDouble(v);
        if (length > 0) {
            const double scale = 1.0 / length;
            v = cv::Point3f(static_cast<float>(v.x * scale), static_cast<float>(v.y * scale),
                            static_cast<float>(v.z * scale));
        } else {
            v = cv::Point3f(nan, nan, nan);
        }
    }
    normals.swap(sums);
}

// faceNormals is indexed by face number and each read is bounds-checked. The call throws when no
// face uses the vertex or when the summed normals cancel to zero length.
cv::Point3f Mesh::computeVertexNormal(const std::vector<cv::Point3f>& faceNormals, size_t vertexIndex) const {
    VORLUNE_CV_ASSERT_MSG(vertexIndex < vertices.size(), "vertexIndex >= 0 && vertexIndex < vertices.size()");

    // The cached list is used when it still describes this vertex; otherwise the faces are
    // scanned, which gives what a rebuilt cache would hold.
    bool cacheFits = vertex2faces.size() == vertices.size();
    if (cacheFits) {
        for (size_t f : vertex2faces[vertexIndex]) {
            // Only stale entries are detected here: a face number past the end, or a face that no
            // longer holds the vertex. A face missing from the cached list is not noticed.
            if (f >= faces.size() || std::find(faces[f].begin(), faces[f].end(), vertexIndex) == faces[f].end()) {
                cacheFits = false;
                break;
            }
        }
    }
    std::vector<size_t> scanned;
    if (!cacheFits) {
        for (size_t f = 0; f < faces.size(); ++f) {
            // A face that lists the vertex twice is recorded twice, so its normal counts double.
            for (size_t index : faces[f]) {
                if (index == vertexIndex) scanned.push_back(f);
            }
        }
    }
    const std::vector<size_t>& facesAround = cacheFits ? vertex2faces[vertexIndex] : scanned;

    if (facesAround.empty()) {
        LOG(INFO) << vertexIndex << std::endl;
        VORLUNE_CV_ASSERT_MSG(false, "!vertex2faces[vertexIndex].empty()");
    }
    cv::Point3d sum(0.0, 0.0, 0.0);
    for (size_t f : facesAround) {
        const cv::Point3f& n = detail::pointAt(faceNormals, f);
        sum += cv::Point3d(n.x, n.y, n.z);
    }
    const double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    // Sums shorter than 1e-12 but still positive are logged and then accepted by the assertion
    // below.
    if (length <= static_cast<double>(1e-12f)) {
        for (size_t f : facesAround) LOG(INFO) << faceNormals[f] << std::endl;
    }
    VORLUNE_CV_ASSERT_MSG(length > 0, "norm(normal) > 0");
    const double scale = 1.0 / length;
    return cv::Point3f(static_cast<float>(sum.x * scale), static_cast<float>(sum.y * scale),
                       static_cast<float>(sum.z * scale));
}

}  // namespace vorlune
