#include "ondrel/mesh_utils/mergeMeshes.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ondrel/mesh_utils/equalVertexFusing.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

bool isMergeableTexture(const cv::Mat& texture) {
    if (texture.empty()) return false;
    if (texture.depth() == CV_8U) return texture.channels() == 3 || texture.channels() == 4;
    return texture.channels() == 4;
}

// Everything addMesh and the fusing below would refuse is refused here, before the first change.
void checkMergeable(const vorlune::Mesh& mesh, const char* which) {
    VORLUNE_CV_ASSERT_MSG(isMergeableTexture(mesh.parametrization.texture),
                          "texture must be 8-bit with 3 or 4 channels, or 4-channel");
    const size_t count = mesh.vertices.size();
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        for (size_t index : mesh.faces[f])
            VORLUNE_CHECK(index < count) << which << " mesh: face " << f << " holds the vertex index " << index
                                         << ", it has " << count << " vertices";
    const UvMapping& uv = mesh.parametrization.uvMapping;
    VORLUNE_CHECK(uv.empty() || uv.size() == mesh.faces.size())
        << which << " mesh: texture coordinates are not one list per face";
    for (const auto& shape : mesh.blendshapes)
        VORLUNE_CHECK_EQ(shape.second.size(), count) << which << " mesh: blendshape " << shape.first;
}

// Largest value of a depth, so that its full range maps onto 0..255; floating textures are taken
// to hold 0..1. Saturating instead would turn a 16-bit image almost entirely white.
double scaleTo8Bits(int depth) {
    switch (depth) {
        case CV_8S: return 255.0 / 127.0;
        case CV_16U: return 255.0 / 65535.0;
        case CV_16S: return 255.0 / 32767.0;
        case CV_32S: return 255.0 / 2147483647.0;
        default: return 255.0;
    }
}

cv::Mat toBgra8(const cv::Mat& texture) {
    cv::Mat out;
    if (texture.depth() == CV_8U && texture.channels() == 3)
        cv::cvtColor(texture, out, cv::COLOR_BGR2BGRA);
    else if (texture.depth() == CV_8U)
        out = texture;
    else
        texture.convertTo(out, CV_8UC4, scaleTo8Bits(texture.depth()));
    return out;
}

void rewriteCoordinates(UvMapping& uv, double scaleX, double offsetX, double scaleY) {
    for (auto& corners : uv)
        for (cv::Point2d& c : corners) c = cv::Point2d(c.x * scaleX + offsetX, c.y * scaleY);
}

cv::Point3f crossOfEdges(const cv::Point3f& p0, const cv::Point3f& p1, const cv::Point3f& p2) {
    const cv::Point3f e1 = p1 - p0;
    const cv::Point3f e2 = p2 - p0;
    return cv::Point3f(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
}

// Area-weighted unit normals as the triangle-only computation gives them, with quads and larger
// polygons taking part through their fan from the first corner: the fan's summed cross products are
// the polygon's vector area, which every corner receives. A triangle-only mesh gets exactly the
// normals it had before; a vertex of no usable face gets (NaN, NaN, NaN).
void computePolygonVerticesNormals(const std::vector<cv::Point3f>& vertices, const Faces& faces,
                                   std::vector<cv::Point3f>& normals) {
    std::vector<cv::Point3f> sums(vertices.size(), cv::Point3f(0.f, 0.f, 0.f));
    for (const std::vector<size_t>& face : faces) {
        if (face.size() < 3) continue;
        const cv::Point3f& p0 = vertices[face[0]];
        cv::Point3f n = crossOfEdges(p0, vertices[face[1]], vertices[face[2]]);
        for (size_t k = 2; k + 1 < face.size(); ++k) n += crossOfEdges(p0, vertices[face[k]], vertices[face[k + 1]]);
        if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) continue;
        for (size_t index : face) sums[index] += n;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (cv::Point3f& v : sums) {
        const double x = v.x, y = v.y, z = v.z;
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 0) {
            const double scale = 1.0 / length;
            v = cv::Point3f(static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale));
        } else {
            v = cv::Point3f(nan, nan, nan);
        }
    }
    normals.swap(sums);
}

}  // namespace

void mergeMeshes(vorlune::Mesh& first, vorlune::Mesh& second, bool normalizedUv, bool removeDuplicates) {
    VORLUNE_CHECK(&first != &second) << "a mesh cannot be merged with itself";
    checkMergeable(first, "first");
    checkMergeable(second, "second");
    VORLUNE_CHECK(!removeDuplicates || first.vertices.size() + second.vertices.size() < (size_t(1) << 31))
        << "too many vertices to fuse";

    // Sizes are checked before any pixel is read; the conversion keeps them.
    const int wA = first.parametrization.texture.cols, hA = first.parametrization.texture.rows;
    const int wB = second.parametrization.texture.cols, hB = second.parametrization.texture.rows;
    VORLUNE_CHECK(wA <= INT_MAX - wB) << "the combined texture would be too wide";
    cv::Mat textureA = toBgra8(first.parametrization.texture);
    cv::Mat textureB = toBgra8(second.parametrization.texture);
    const int width = wA + wB, height = std::max(hA, hB);

    cv::Mat combined(height, width, CV_8UC4, cv::Scalar::all(0));
    textureA.copyTo(combined(cv::Rect(0, 0, wA, hA)));
    textureB.copyTo(combined(cv::Rect(wA, 0, wB, hB)));

    UvMapping uvA = first.parametrization.uvMapping;
    UvMapping uvB = second.parametrization.uvMapping;
    if (normalizedUv) {
        // Single-precision factors, so coordinates match those of the established tool chain.
        const double sA = static_cast<float>(wA) / static_cast<float>(width);
        const double tA = static_cast<float>(hA) / static_cast<float>(height);
        const double sB = static_cast<float>(wB) / static_cast<float>(width);
        const double oB = static_cast<float>(wA) / static_cast<float>(width);
        const double tB = static_cast<float>(hB) / static_cast<float>(height);
        rewriteCoordinates(uvA, sA, 0.0, tA);
        rewriteCoordinates(uvB, sB, oB, tB);
    } else {
        rewriteCoordinates(uvB, 1.0, wA, 1.0);
    }

    const bool hadNormals = !first.verticesNormals.empty() || !second.verticesNormals.empty();
    // From here on only checked operations run; the second mesh takes its converted texture only when
    // it was an 8-bit 3-channel one, the other forms stay as the host gave them.
    if (second.parametrization.texture.depth() == CV_8U && second.parametrization.texture.channels() == 3)
        second.parametrization.texture = textureB;
    second.parametrization.uvMapping.swap(uvB);
    first.parametrization.uvMapping.swap(uvA);
    first.parametrization.texture = combined;
    first.addMesh(second);

    if (removeDuplicates) {
        // Both meshes' face indices were checked above, and appending keeps them in range.
        std::vector<size_t> newToOld;
        vorlune::detail::fuseEqualVertices(first.vertices, first.faces, newToOld);
        for (auto& shape : first.blendshapes) {
            std::vector<cv::Point3f> kept(newToOld.size());
            for (size_t j = 0; j < newToOld.size(); ++j) kept[j] = shape.second[newToOld[j]];
            shape.second.swap(kept);
        }
    }
    // The first mesh's normals described only its own vertices; stale ones would misalign.
    if (hadNormals)
        computePolygonVerticesNormals(first.vertices, first.faces, first.verticesNormals);
    else
        first.verticesNormals.clear();
}
