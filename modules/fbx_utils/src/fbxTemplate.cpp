/*
 * Replaces the geometry of a rigged FBX template's mesh with a loaded model and, when skeleton
 * data is given, refills the template's skin from it. The model is checked in full before the
 * shared fbxUtilsMutex is taken. A fresh manager then loads the template, the first root child
 * holding a mesh is chosen, and that mesh must carry exactly one skin and one UV set. Without
 * skeleton data the template's clusters are kept and must index inside the new mesh; with it,
 * refillSkinClusters rebuilds them. replaceGeometry then rewrites points, normals, polygons,
 * material mapping and UVs, and the scene is saved as FBX 2014.
 */
#include "ondrel/fbx_utils/fbxTemplate.hpp"


#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <glog/logging.h>

#include "fbxManagerHandle.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/core/skeletonData.hpp"
#include "ondrel/fbx_utils/fbxSkinClusters.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/utils/check.hpp"

namespace {

// The model is in metres, the template's mesh space in centimetres.
constexpr double kCentimetresPerMetre = 100.0;
// FBX arrays count their elements in 32 bits.
constexpr std::size_t kMaxArrayElements = std::numeric_limits<std::uint32_t>::max();

// Every refusal in this file reads "<path>: <fault>", so the message names the offending file
// first.
[[noreturn]] void refuse(const std::string& path, const std::string& fault) {
    throw std::runtime_error(path + ": " + fault);
}

// What the FBX mesh needs of the model, checked before the template is touched.
void checkModel(const vorlune::Mesh& model, const std::string& modelPath) {
    // Checks the vertex and face counts, the corner indices and the per-face texture coordinates
    // that replaceGeometry copies without further tests.
    const std::size_t vertexCount = model.vertices.size();
    if (vertexCount == 0 || model.faces.empty()) refuse(modelPath, "the model has no vertices or no faces");
    // Keeps three coordinates per vertex within the 32-bit element count.
    if (vertexCount > kMaxArrayElements / 3)
        refuse(modelPath, std::to_string(vertexCount) + " vertices do not fit in an FBX array");
    const auto& uvMapping = model.parametrization.uvMapping;
    if (uvMapping.size() != model.faces.size())
        refuse(modelPath, "texture coordinates for " + std::to_string(uvMapping.size()) + " faces, the model has " +
                              std::to_string(model.faces.size()));
    // Summed over all faces; it is also the UV array's final length, since each corner gets
    // exactly one UV.
    std::size_t cornerCount = 0;
    for (std::size_t f = 0; f < model.faces.size(); ++f) {
        const std::vector<std::size_t>& face = model.faces[f];
        if (face.empty()) refuse(modelPath, "face " + std::to_string(f) + " has no corners");
        if (uvMapping[f].size() != face.size())
            refuse(modelPath, "face " + std::to_string(f) + " has " + std::to_string(face.size()) + " corners and " +
                                  std::to_string(uvMapping[f].size()) + " texture coordinates");
        // Indices are size_t, so this one test covers both ends. replaceGeometry stores them as
        // int, and the vertex limit above keeps every accepted index below INT_MAX.
        for (std::size_t index : face)
            if (index >= vertexCount)
                refuse(modelPath, "face " + std::to_string(f) + " names vertex " + std::to_string(index) + " of " +
                                      std::to_string(vertexCount));
        cornerCount += face.size();
    }
    // Two doubles per corner in the UV array; corner positions are int32 in the file.
    if (cornerCount > kMaxArrayElements / 2)
        refuse(modelPath, std::to_string(cornerCount) + " face corners do not fit in an FBX array");
}

// The first root child whose attribute is a mesh; children without attribute are skipped.
FbxNode* firstMeshChild(FbxScene& scene) {
    // Only the root's direct children are searched. A mesh deeper in the hierarchy is not found,
    // and the template is then written unchanged.
    FbxNode* root = scene.GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        FbxNode* child = root->GetChild(i);
        const FbxNodeAttribute* attribute = child->GetNodeAttribute();
        if (attribute != nullptr && attribute->GetAttributeType() == FbxNodeAttribute::eMesh) return child;
    }
    return nullptr;
}

// Kept cluster weights name the template's control points: the new mesh must still have them.
void checkKeptClusters(const FbxSkin& skin, int controlPointCount, const std::string& templatePath) {
    // Runs only when the clusters are kept. For example, a cluster weighing control point 4000
    // refuses a 3000-vertex model, whose points run from 0 to 2999.
    for (int c = 0; c < skin.GetClusterCount(); ++c) {
        FbxCluster* cluster = skin.GetCluster(c);
        const int* indices = cluster->GetControlPointIndices();
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
            if (indices[i] < 0 || indices[i] >= controlPointCount)
                refuse(templatePath, std::string("cluster '") + cluster->GetName() + "' weighs control point " +
                                         std::to_string(indices[i]) + ", the model has " +
                                         std::to_string(controlPointCount) +
                                         " vertices (give skeleton data for a model in another vertex order)");
    }
}

void replaceGeometry(FbxMesh& mesh, const FbxNode& node, const vorlune::Mesh& model, const std::string& uvSetName,
                     const std::string& modelPath) {
    const std::size_t verticesCount = model.vertices.size();
    // Clears the template mesh before it is rebuilt from the model; the mesh then takes its node's
    // name.
    mesh.Reset();
    mesh.SetName(node.GetName());

    mesh.InitControlPoints(int(verticesCount));
    std::vector<FbxVector4>& points = mesh.controlPoints();
    for (std::size_t i = 0; i < verticesCount; ++i) {
        const cv::Point3f& v = model.vertices[i];
        // Metres to centimetres: (0.5, 1.75, -0.25) becomes (50, 175, -25).
        points[i] = FbxVector4(double(v.x) * kCentimetresPerMetre, double(v.y) * kCentimetresPerMetre,
                               double(v.z) * kCentimetresPerMetre, kCentimetresPerMetre);
    }

    FbxLayerElementNormal* normals = mesh.CreateElementNormal();
    normals->SetMappingMode(FbxLayerElement::eByControlPoint);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
    VORLUNE_CHECK(model.verticesNormals.size() == verticesCount) << "(" << modelPath << ")";
    std::vector<FbxVector4>& normalValues = normals->GetDirectArray().values();
    normalValues.reserve(verticesCount);
    // The writer gives a non-finite normal (an unused vertex) the plain +z.
    for (const cv::Point3f& n : model.verticesNormals) normalValues.emplace_back(double(n.x), double(n.y), double(n.z), 1.0);

    std::size_t cornerCount = 0;
    for (const auto& face : model.faces) cornerCount += face.size();
    // Polygons are a flat corner list plus each face's start offset. A triangle followed by a quad
    // gives starts 0 and 3 over seven corners.
    std::vector<int>& corners = mesh.polygonVertices();
    std::vector<int>& starts = mesh.polygonStarts();
    corners.reserve(cornerCount);
    starts.reserve(model.faces.size());
    for (const std::vector<std::size_t>& face : model.faces) {
        starts.push_back(int(corners.size()));
        for (std::size_t index : face) corners.push_back(int(index));
    }

    // Without it Assimp replaces the node's material by a default one.
    if (node.GetMaterialCount() > 0) {
        FbxLayerElementMaterial* materials = mesh.CreateElementMaterial();
        materials->SetMappingMode(FbxLayerElement::eAllSame);
        materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);
        // eAllSame with the single index 0: every polygon takes the node's first material.
        materials->GetIndexArray().Add(0);
    }

    // The UV set is created under the name read from the template's own set, so the rebuilt
    // coordinates keep that name.
    FbxLayerElementUV* lUVDiffuseElement = mesh.CreateElementUV(uvSetName.c_str(), FbxLayerElement::eTextureDiffuse);
    VORLUNE_CHECK(lUVDiffuseElement != NULL) << "(UV set '" << uvSetName << "')";
    lUVDiffuseElement->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    lUVDiffuseElement->SetReferenceMode(FbxLayerElement::eDirect);
    // Pixel coordinates with a texture; without one they were never scaled.
    const cv::Mat& texture = model.parametrization.texture;
    // With a 2048x1024 texture, the corner (1024, 256) becomes (0.5, 0.75), with v flipped by 1 -
    // v / rows.
    const double columns = texture.empty() ? 1.0 : double(texture.cols);
    const double rows = texture.empty() ? 1.0 : double(texture.rows);
    std::vector<FbxVector2>& uvs = lUVDiffuseElement->GetDirectArray().values();
    uvs.reserve(cornerCount);
    for (const std::vector<cv::Point2d>& face : model.parametrization.uvMapping)
        for (const cv::Point2d& uv : face) uvs.emplace_back(uv.x / columns, 1.0 - uv.y / rows);
}

// The exporter writes through the library's one safe-replace helper: the bytes go to a temporary
// beside `outPath` and are renamed into place only once complete, so a failed save leaves whatever
// stood there (the template too, when the paths coincide) as it was.
void saveSceneInPlaceOf(FbxManager* manager, FbxScene* scene, const std::string& outPath) {
    // Format 0, FBX 2014 and no embedded media, whatever version the template was in.
    const bool saveSceneStatus = SaveScene(manager, scene, outPath.c_str(), 0, true, false);
    VORLUNE_CHECK(saveSceneStatus) << "(" << outPath << ")";
}

}  // namespace

void saveFbxModelWithTemplate(const std::string& modelPath, const std::string& skeletonDataPath,
                              const std::string& templateFbxPath, const std::string& outFbxPath) {
    // The model is loaded and checked before the lock, so a bad model is refused without waiting
    // on other FBX work.
    const vorlune::Mesh model(modelPath, false, true, true, nullptr);
    checkModel(model, modelPath);
    const std::size_t verticesCount = model.vertices.size();

    // Held until the function returns. The manager is declared after the lock, so it is destroyed
    // first and the lock is released last.
    std::lock_guard<std::recursive_mutex> lock(vorlune::fbxUtilsMutex);
    fbx_utils_internal::ManagerPtr manager = fbx_utils_internal::createManager();
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");

    // On failure LoadScene has already printed its reason; the check adds the template path.
    const bool loadSceneStatus = LoadScene(manager.get(), scene, templateFbxPath.c_str());
    VORLUNE_CHECK(loadSceneStatus) << templateFbxPath;

    FbxNode* node = firstMeshChild(*scene);
    if (node == nullptr) {
        LOG(WARNING) << "The FBX template " << templateFbxPath << " has no mesh child: it is written unchanged";
        // Even an unchanged scene goes through the same save, so it comes out as FBX 2014 at
        // outFbxPath.
        saveSceneInPlaceOf(manager.get(), scene, outFbxPath);
        return;
    }
    FbxMesh* mesh = node->GetMesh();
    // A mesh with blend shapes or any second deformer beside its skin is refused here.
    VORLUNE_CHECK(mesh->GetDeformerCount() == 1) << "(" << templateFbxPath << ")";
    auto* skin = dynamic_cast<FbxSkin*>(mesh->GetDeformer(0));
    if (skin == nullptr) refuse(templateFbxPath, "the deformer of the mesh is not a skin");
    VORLUNE_CHECK(mesh->GetElementUVCount() == 1) << "(" << templateFbxPath << ")";
    // Read before the mesh is reset, so the rebuilt UV set can reuse the name.
    const std::string uvSetName = mesh->GetElementUV(0)->GetName();

    // Everything that can refuse runs before the template's mesh changes.
    if (skeletonDataPath.empty()) {
        // Checked against the model's vertex count while the template mesh is still intact.
        checkKeptClusters(*skin, int(verticesCount), templateFbxPath);
        replaceGeometry(*mesh, *node, model, uvSetName, modelPath);
    } else {
        std::vector<cv::Point3f> nodes;
        std::vector<std::vector<std::size_t>> nodesFaces;
        std::vector<cv::Vec4f> verticesBonesWeights;
        std::vector<cv::Vec4i> verticesBonesIndices;
        loadSkeletonData(skeletonDataPath, nodes, nodesFaces, verticesBonesWeights, verticesBonesIndices);
        // Runs before replaceGeometry, so weights that do not fit are refused before the template
        // mesh is reset. Bone indices name the template skin's cluster positions.
        refillSkinClusters(*skin, verticesBonesWeights, verticesBonesIndices, verticesCount, skeletonDataPath);
        replaceGeometry(*mesh, *node, model, uvSetName, modelPath);
        mesh->AddDeformer(skin);
    }

    // The same save as the unchanged case: FBX 2014, media not embedded.
    saveSceneInPlaceOf(manager.get(), scene, outFbxPath);
}
