#include <glog/logging.h>

#include "bgrTexture.hpp"
#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshMatching.hpp"

namespace vorlune {

namespace {

bool oneListPerFace(const Mesh& mesh) { return mesh.parametrization.uvMapping.size() == mesh.faces.size(); }

// Per blendshape of mesh_1, the positions its appended vertices take: mesh_2's own positions
// under that name, else mesh_2's rest positions. Checked here, before anything is written.
void checkBlendshapeSizes(const Mesh& mesh_1, const Mesh& mesh_2) {
    for (const auto& shape : mesh_1.blendshapes) {
        VORLUNE_CHECK_EQ(shape.second.size(), mesh_1.vertices.size()) << "(blendshape " << shape.first << ")";
        const auto other = mesh_2.blendshapes.find(shape.first);
        if (other != mesh_2.blendshapes.end()) {
            VORLUNE_CHECK_EQ(other->second.size(), mesh_2.vertices.size()) << "(blendshape " << shape.first << ")";
        }
    }
}

}  // namespace

void joinMeshes(const Mesh& mesh_1, const Mesh& mesh_2, Mesh& output) {
    VORLUNE_CHECK(mesh_1.verticesNormals.empty() && mesh_2.verticesNormals.empty());
    detail::checkFaceIndices(mesh_1.faces, mesh_1.vertices.size());
    detail::checkFaceIndices(mesh_2.faces, mesh_2.vertices.size());
    VORLUNE_CHECK(!(mesh_1.parametrization.texture.empty() ^ mesh_2.parametrization.texture.empty()));
    checkBlendshapeSizes(mesh_1, mesh_2);
    const bool textured = !mesh_1.parametrization.texture.empty();
    cv::Mat texture_1, texture_2;
    if (textured) {
        texture_1 = detail::bgrTexture(mesh_1.parametrization.texture);
        texture_2 = detail::bgrTexture(mesh_2.parametrization.texture);
    }

    std::vector<size_t> match;
    mapPointClouds(mesh_2.vertices, mesh_1.vertices, match);

    Mesh result("");
    result = mesh_1;
    result.edges.clear();
    result.vertex2faces.clear();
    result.neighboringFaces.clear();
    result.isWatertight = false;
    std::vector<size_t> appended;
    for (size_t v = 0; v < match.size(); ++v) {
        if (match[v] != SIZE_MAX) continue;
        match[v] = result.vertices.size();
        result.vertices.push_back(mesh_2.vertices[v]);
        appended.push_back(v);
    }
    for (auto& shape : result.blendshapes) {
        const auto other = mesh_2.blendshapes.find(shape.first);
        const std::vector<cv::Point3f>& positions =
            other != mesh_2.blendshapes.end() ? other->second : mesh_2.vertices;
        for (size_t v : appended) shape.second.push_back(positions[v]);
    }
    result.faces.reserve(mesh_1.faces.size() + mesh_2.faces.size());
    for (const std::vector<size_t>& face : mesh_2.faces) {
        result.faces.push_back(face);
        for (size_t& index : result.faces.back()) index = match[index];
    }

    std::vector<std::vector<cv::Point2d>>& uvMapping = result.parametrization.uvMapping;
    if (oneListPerFace(mesh_1) && oneListPerFace(mesh_2)) {
        const double shift = textured ? static_cast<double>(texture_1.rows) : 0.0;
        for (const std::vector<cv::Point2d>& corners : mesh_2.parametrization.uvMapping) {
            uvMapping.push_back(corners);
            for (cv::Point2d& corner : uvMapping.back()) corner.y += shift;
        }
    } else {
        uvMapping.clear();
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
