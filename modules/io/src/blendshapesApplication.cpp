/*
 * Moves a mesh's vertices by weighted blendshape deltas: each vertex gains, for every named
 * blendshape, its weight times that blendshape's delta, with the deltas loaded from binary files
 * in a directory. The map-based overloads split the weight map into paired name and value lists
 * and pass them to the list-based functions. The file-based overload loads a model, can override
 * its texture name, moves the vertices and saves the result by extension, sending FBX names to
 * their own writer. Before moving anything, vertices that no face references are dropped, and the
 * normals and per-vertex blendshape lists are compacted with them.
 */
#include "ondrel/io/blendshapesApplication.hpp"

#include "ondrel/fbx_utils/fbx_conversions.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/strings.hpp"

namespace {

// Names and values are appended in matching order, so names[i] always pairs with values[i];
// iterating a std::map yields them sorted by name.
void splitWeights(const std::map<std::string, float>& weights, std::vector<std::string>& names,
                  std::vector<float>& values) {
    names.reserve(weights.size());
    values.reserve(weights.size());
    for (const auto& entry : weights) {
        names.push_back(entry.first);
        values.push_back(entry.second);
    }
}

// Entry j of the result is values[newToOld[j]], so newToOld (0, 2) turns (a, b, c) into (a, c). A
// list whose length is not the old vertex count, such as empty normals, is not per-vertex data and
// is left unchanged.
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
    // Weights beyond the number of names are allowed and ignored. Each name must be a bare name
    // without a path separator, because it is looked up inside blendshapesDir.
    VORLUNE_CHECK_GE(weights.size(), blendshapesNames.size()) << "one weight per blendshape name";
    for (const auto& name : blendshapesNames)
        VORLUNE_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
            << "blendshape name with a path component: " << name;
    const size_t verticesCount = mesh.vertices.size();
    // Faces are checked against the original vertex count, because the deltas loaded next are
    // indexed by original vertex positions.
    vorlune::checkFaceIndices(mesh.faces, verticesCount);

    std::vector<std::vector<cv::Point3f>> deltaVertices;
    loadBinBlendshapes(blendshapesDir, verticesCount, blendshapesNames, deltaVertices);
    // Each blendshape must give one delta per original vertex, since the loop below indexes every
    // delta list through the old positions.
    VORLUNE_CHECK_EQ(deltaVertices.size(), blendshapesNames.size());
    for (size_t blendshapeNum = 0; blendshapeNum < deltaVertices.size(); ++blendshapeNum)
        VORLUNE_CHECK_EQ(deltaVertices[blendshapeNum].size(), verticesCount);

    std::vector<size_t> newToOldIndices;
    // Removing unreferenced vertices renumbers the faces. newToOldIndices[j] is the old position
    // of new vertex j, and the delta lookup below depends on it.
    removeUnreferencedVertices(mesh.vertices, mesh.faces, nullptr, &newToOldIndices);
    compactPerVertex(mesh.verticesNormals, verticesCount, newToOldIndices);
    for (auto& blendshape : mesh.blendshapes) compactPerVertex(blendshape.second, verticesCount, newToOldIndices);

    cv::Point3f* vertices = mesh.vertices.data();
    for (size_t i = 0; i < deltaVertices.size(); ++i) {
        const float weight = weights[i];
        const cv::Point3f* delta = deltaVertices[i].data();
        // Deltas add up over all blendshapes. For example, weight 0.5 with delta (2, 0, 0) moves a
        // vertex at (1, 1, 1) to (2, 1, 1).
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
    splitWeights(weights, names, values);
    moveMeshVertices(mesh, blendshapesDir, std::move(values), std::move(names));
}

void applyBlendshapes(const std::string& inputMeshFilename, const std::string& outputMeshFilename,
                      const std::string& blendshapesDir, const std::string& textureName,
                      const std::vector<std::string>& blendshapesNames, const std::vector<float>& blendshapeCoeffs) {
    VORLUNE_CHECK_EQ(blendshapesNames.size(), blendshapeCoeffs.size());
    VORLUNE_CHECK(doesFileExist(inputMeshFilename)) << inputMeshFilename;

    vorlune::Mesh mesh("");
    std::string meshTextureName;
    ondrel::loadModel(inputMeshFilename, &mesh.vertices, nullptr, &mesh.faces, &mesh.parametrization.uvMapping,
                      nullptr, &meshTextureName, nullptr);
    // The readers log and return what they have on a broken or unknown file; writing that out
    // would replace the output with an empty model.
    VORLUNE_CHECK(!mesh.vertices.empty()) << "no vertices could be read from " << inputMeshFilename;
    // A non-empty textureName replaces the name read from the input file.
    if (!textureName.empty()) meshTextureName = textureName;

    moveMeshVertices(mesh, blendshapesDir, blendshapeCoeffs, blendshapesNames);

    // A name ending in "fbx" or "FBX" goes to the mesh-based FBX writer. Every other name goes
    // through saveModel, which chooses by lower-case extension and writes metres, with no normals
    // and no texture image.
    if (vorlune::endsWith(outputMeshFilename, "fbx") || vorlune::endsWith(outputMeshFilename, "FBX")) {
        ondrel::saveModelToFbx(outputMeshFilename, mesh, meshTextureName);
    } else {
        ondrel::saveModel(outputMeshFilename, &mesh.vertices, nullptr, &mesh.faces, &mesh.parametrization.uvMapping,
                          meshTextureName, nullptr, nullptr, nullptr, PHYSICAL_UNITS_METERS, false, nullptr, nullptr,
                          nullptr, nullptr);
    }
}

void applyBlendshapes(const std::string& inputMeshFilename, const std::string& outputMeshFilename,
                      const std::string& blendshapesDir, const std::string& textureName,
                      const std::map<std::string, float>& weights) {
    std::vector<std::string> names;
    std::vector<float> values;
    splitWeights(weights, names, values);
    applyBlendshapes(inputMeshFilename, outputMeshFilename, blendshapesDir, textureName, names, values);
}
