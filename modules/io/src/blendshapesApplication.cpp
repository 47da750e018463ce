#include "ondrel/io/blendshapesApplication.hpp"

#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace {

template <typename T>
void compactPerVertex(std::vector<T>& values, size_t formerCount, const std::vector<size_t>& newToOld) {
    if (values.size() != formerCount) return;
    std::vector<T> kept(newToOld.size());
    for (size_t j = 0; j < newToOld.size(); ++j) kept[j] = values[newToOld[j]];
    values.swap(kept);
}

}  // namespace

void moveMeshVertices(vorlune::Mesh& mesh, const std::string& blendshapesDir, std::vector<float> weights,
                      std::vector<std::string> blendshapesNames) {
    VORLUNE_CHECK_GE(weights.size(), blendshapesNames.size()) << "one weight per blendshape name";
    for (const auto& name : blendshapesNames)
        VORLUNE_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
            << "blendshape name with a path component: " << name;
    const size_t verticesCount = mesh.vertices.size();
    vorlune::checkFaceIndices(mesh.faces, verticesCount);

    std::vector<std::vector<cv::Point3f>> deltaVertices;
    loadBinBlendshapes(blendshapesDir, verticesCount, blendshapesNames, deltaVertices);
    VORLUNE_CHECK_EQ(deltaVertices.size(), blendshapesNames.size());
    for (size_t blendshapeNum = 0; blendshapeNum < deltaVertices.size(); ++blendshapeNum)
        VORLUNE_CHECK_EQ(deltaVertices[blendshapeNum].size(), verticesCount);

    std::vector<size_t> newToOldIndices;
    removeUnreferencedVertices(mesh.vertices, mesh.faces, nullptr, &newToOldIndices);
    compactPerVertex(mesh.verticesNormals, verticesCount, newToOldIndices);
    for (auto& blendshape : mesh.blendshapes) compactPerVertex(blendshape.second, verticesCount, newToOldIndices);

    cv::Point3f* vertices = mesh.vertices.data();
    for (size_t i = 0; i < deltaVertices.size(); ++i) {
        const float weight = weights[i];
        const cv::Point3f* delta = deltaVertices[i].data();
        for (size_t j = 0; j < newToOldIndices.size(); ++j) {
            const cv::Point3f& d = delta[newToOldIndices[j]];
            vertices[j].x = d.x * weight + vertices[j].x;
            vertices[j].y = d.y * weight + vertices[j].y;
            vertices[j].z = d.z * weight + vertices[j].z;
        }
    }
}

void applyBlendshapes(vorlune::Mesh& mesh, const std::string& blendshapesDir,
                      const std::map<std::string, float>& weights) {
    std::vector<std::string> names;
    std::vector<float> values;
    for (const auto& entry : weights) {
        names.push_back(entry.first);
        values.push_back(entry.second);
    }
    moveMeshVertices(mesh, blendshapesDir, std::move(values), std::move(names));
}
