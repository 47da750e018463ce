#include <glog/logging.h>

#include "bgrTexture.hpp"
#include "faceCoordinateLists.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/facePatchIndices.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshMatching.hpp"

namespace vorlune {

namespace {

// A blendshape of mesh_1 with one position per vertex takes a position for each appended
// vertex; a longer one (Mesh::clear keeps blendshapes) describes no vertex of mesh_1 and stays as
// it is. A shorter one is refused.
bool needsExtending(const std::vector<cv::Point3f>& shape, const Mesh& mesh_1) {
    VORLUNE_CHECK_GE(shape.size(), mesh_1.vertices.size()) << "(a blendshape of mesh_1)";
    return shape.size() == mesh_1.vertices.size();
}

// The positions of mesh_2's vertices under the blendshape `name`: its own list of that name,
// which must then have one position per vertex, else its rest positions.
const std::vector<cv::Point3f>& positionsUnder(const std::string& name, const Mesh& mesh_2) {
    const auto other = mesh_2.blendshapes.find(name);
    if (other == mesh_2.blendshapes.end()) return mesh_2.vertices;
    VORLUNE_CHECK_EQ(other->second.size(), mesh_2.vertices.size()) << "(blendshape " << name << ")";
    return other->second;
}

}  // namespace

void joinMeshes(const Mesh& mesh_1, const Mesh& mesh_2, Mesh& output) {
    VORLUNE_CHECK(mesh_1.verticesNormals.empty() && mesh_2.verticesNormals.empty());
    detail::checkFaceIndices(mesh_1.faces, mesh_1.vertices.size());
    detail::checkFaceIndices(mesh_2.faces, mesh_2.vertices.size());
    VORLUNE_CHECK(!(mesh_1.parametrization.texture.empty() ^ mesh_2.parametrization.texture.empty()));
    for (const auto& shape : mesh_1.blendshapes) needsExtending(shape.second, mesh_1);
    const bool textured = !mesh_1.parametrization.texture.empty();
    cv::Mat texture_1, texture_2;
    if (textured) {
        texture_1 = detail::bgrTexture(mesh_1.parametrization.texture);
        texture_2 = detail::bgrTexture(mesh_2.parametrization.texture);
    }

    std::vector<size_t> match;
    mapPointClouds(mesh_2.vertices, mesh_1.vertices, match);
    std::vector<size_t> appended;
    for (size_t v = 0; v < match.size(); ++v) {
        if (match[v] == SIZE_MAX) appended.push_back(v);
    }

    // Built aside: a check failing on the way leaves the output untouched.
    Mesh result("");
    result = mesh_1;
    result.edges.clear();
    result.vertex2faces.clear();
    result.neighboringFaces.clear();
    result.isWatertight = false;
    for (size_t v : appended) {
        match[v] = result.vertices.size();
        result.vertices.push_back(mesh_2.vertices[v]);
    }
    for (auto& shape : result.blendshapes) {
        if (appended.empty() || !needsExtending(shape.second, mesh_1)) continue;
        const std::vector<cv::Point3f>& positions = positionsUnder(shape.first, mesh_2);
        for (size_t v : appended) shape.second.push_back(positions[v]);
    }
    result.faces.reserve(mesh_1.faces.size() + mesh_2.faces.size());
    for (const std::vector<size_t>& face : mesh_2.faces) {
        result.faces.push_back(face);
        for (size_t& index : result.faces.back()) index = match[index];
    }
    detail::patchIndicesForAppendedFaces(result, mesh_1.faces.size());

    // Coordinates as Mesh::addMesh keeps them: a side without any gets (0, 0) at its corners.
    std::vector<std::vector<cv::Point2d>>& uvMapping = result.parametrization.uvMapping;
    const std::vector<std::vector<cv::Point2d>>& uv_1 = mesh_1.parametrization.uvMapping;
    const std::vector<std::vector<cv::Point2d>>& uv_2 = mesh_2.parametrization.uvMapping;
    if (!detail::hasOneListPerFaceOrNone(mesh_1) || !detail::hasOneListPerFaceOrNone(mesh_2)) {
        uvMapping.clear();
    } else if (!uv_1.empty() || !uv_2.empty()) {
        if (uv_1.empty()) detail::appendBlankCoordinates(mesh_1.faces, 0, mesh_1.faces.size(), uvMapping);
        if (uv_2.empty()) {
            detail::appendBlankCoordinates(mesh_2.faces, 0, mesh_2.faces.size(), uvMapping);
        } else {
            const double shift = textured ? static_cast<double>(texture_1.rows) : 0.0;
            for (const std::vector<cv::Point2d>& corners : uv_2) {
                uvMapping.push_back(corners);
                for (cv::Point2d& corner : uvMapping.back()) corner.y += shift;
            }
        }
    }
    if (textured) {
        cv::Mat stacked(texture_1.rows + texture_2.rows, std::max(texture_1.cols, texture_2.cols), CV_8UC3,
                        cv::Scalar::all(0));
        texture_1.copyTo(stacked(cv::Rect(0, 0, texture_1.cols, texture_1.rows)));
        texture_2.copyTo(stacked(cv::Rect(0, texture_1.rows, texture_2.cols, texture_2.rows)));
        result.parametrization.texture = stacked;
    }

    output.swap(result);
    output.blendshapes.swap(result.blendshapes);
    output.isWatertight = false;
}

}  // namespace vorlune
