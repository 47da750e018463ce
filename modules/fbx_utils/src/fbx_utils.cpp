/*
 * Builds FBX scenes from meshes and saves them. saveAsFBX holds fbxUtilsMutex, creates a manager
 * and scene, and converts a centimetre scene to metres. It then builds the mesh node with
 * createFBXMesh, adds texture, blendshapes and animation, attaches the node to the root and
 * exports with embedded media. createTexture and addAnimation reach the node through the mesh, so
 * they run only after createFBXMesh has attached the mesh to its node. Blendshape targets reach
 * their shapes as delta arrays encoded in parallel, grouped under one shared deformer or one
 * deformer per target.
 */
#include "ondrel/fbx_utils/fbx_utils.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <glog/logging.h>
#include <tbb/parallel_for.h>

#include "fbxManagerHandle.hpp"
#include "ondrel/fbx_sdk/fbxShapeDeltas.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {
// Recursive so that a function holding the lock can call another that locks it again, as the
// vector overload of saveAsFBX does with the map overload.
std::recursive_mutex fbxUtilsMutex;
}  // namespace vorlune

namespace {

using fbx_utils_internal::ManagerPtr;

// Control points carry w = 1.0, as the normals in the file do.
FbxVector4 controlPoint(const cv::Point3f& p) { return FbxVector4(double(p.x), double(p.y), double(p.z), 1.0); }

// Vertices that no triangle uses come out of the normal computation as NaN; importers choke on
// NaN, so those get the plain +z normal in the file.
FbxVector4 fileNormal(const cv::Point3f& n) {
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return FbxVector4(0.0, 0.0, 1.0, 1.0);
    return FbxVector4(double(n.x), double(n.y), double(n.z), 1.0);
}

// The file arrays of every target against the mesh's control points, encoded in parallel. The
// shapes are handed these instead of absolute positions, so an export holds each target only
// compressed; the bytes are those the shape would write from its positions. Every target has
// the mesh's point count (the callers check it).
std::vector<ShapeFileArrays> encodeTargets(const FbxMesh& mesh, const std::vector<const std::vector<cv::Point3f>*>& targets) {
    // Each delta is the target point minus the mesh's control point: origin (1, 2, 3) and target
    // (1, 2.5, 3) give (0, 0.5, 0). Each parallel task writes only its own slot of arrays and only
    // reads origins.
    const std::vector<FbxVector4>& origins = mesh.controlPoints();
    ondrel::fbxsdk::ShapeDeltaEncoder encoder;
    std::vector<ShapeFileArrays> arrays(targets.size());
    tbb::parallel_for(std::size_t(0), targets.size(), [&](std::size_t s) {
        const std::vector<cv::Point3f>& target = *targets[s];
        arrays[s] = encoder.encode(target.size(), [&](std::size_t i, double* delta) {
            const FbxVector4 point = controlPoint(target[i]);
            for (int k = 0; k < 3; ++k) delta[k] = point[k] - origins[i][k];
        });
    });
    return arrays;
}

// deformer is passed by reference. In per-target mode it is replaced by a new deformer named after
// the target and added to the mesh, so channel, deformer and shape all share the name; in single
// mode the caller's shared deformer must already exist. The shape is added at 100, so a deform
// percent of 100 shows the full target, the scale addAnimation keys.
void addTarget(FbxScene* scene, FbxBlendShape*& deformer, bool singleBlendShapeDeformer, FbxMesh* mesh,
               const std::string& name, ShapeFileArrays target) {
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, name.c_str());
    if (!singleBlendShapeDeformer) {
        deformer = FbxBlendShape::Create(scene, name.c_str());
        mesh->AddDeformer(deformer);
    }
    deformer->AddBlendShapeChannel(channel);
    FbxShape* shape = FbxShape::Create(scene, name.c_str());
    shape->fileArrays = std::move(target);
    channel->AddTargetShape(shape, 100.0);
}

}  // namespace

// Builds an FbxMesh from the mesh and returns a new node carrying it, not yet attached to any
// parent.
FbxNode* createFBXMesh(const vorlune::Mesh& mesh, const std::string& meshName, const std::string& nodeName,
                       const std::string& uvSetName, FbxScene* scene) {
    VORLUNE_CHECK(scene != nullptr);
    const std::size_t vertexCount = mesh.vertices.size();
    // Counts are checked against INT_MAX because the SDK takes int sizes and indices.
    VORLUNE_CHECK_LE(vertexCount, std::size_t(INT_MAX));
    FbxMesh* fbxMesh = FbxMesh::Create(scene, meshName.c_str());
    fbxMesh->InitControlPoints(int(vertexCount));
    std::vector<FbxVector4>& points = fbxMesh->controlPoints();
    for (std::size_t i = 0; i < vertexCount; ++i) points[i] = controlPoint(mesh.vertices[i]);

    FbxLayerElementNormal* normals = fbxMesh->CreateElementNormal();
    normals->SetMappingMode(FbxLayerElement::eByControlPoint);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
    VORLUNE_CHECK(mesh.verticesNormals.size() > 0);
    // Normals map by control point: any other count would describe a different mesh.
    VORLUNE_CHECK_EQ(mesh.verticesNormals.size(), vertexCount);
    // fileNormal replaces NaN, so the array holds one finite normal per control point.
    std::vector<FbxVector4>& normalValues = normals->GetDirectArray().values();
    normalValues.reserve(vertexCount);
    for (const cv::Point3f& n : mesh.verticesNormals) normalValues.push_back(fileNormal(n));

    // One material index per polygon; BeginPolygon below records index 0 for each, the node's
    // first material.
    FbxLayerElementMaterial* materials = fbxMesh->CreateElementMaterial();
    materials->SetMappingMode(FbxLayerElement::eByPolygon);
    materials->SetReferenceMode(FbxLayerElement::eIndexToDirect);

    // Texture coordinates are checked before any polygon is added so that a refused mesh costs
    // nothing more than the check.
    const auto& uvMapping = mesh.parametrization.uvMapping;
    VORLUNE_CHECK(!mesh.parametrization.uvMapping.empty()) << " (FBX saving needs texture coordinates for every face)";
    VORLUNE_CHECK_EQ(uvMapping.size(), mesh.faces.size());
    std::size_t cornerCount = 0;
    // Each face needs as many texture coordinates as corners, and every corner must index an
    // existing vertex; cornerCount sums the corners, so 1000 triangles give 3000.
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        VORLUNE_CHECK_EQ(uvMapping[f].size(), mesh.faces[f].size()) << " (texture coordinates of face " << f << ")";
        for (std::size_t index : mesh.faces[f])
            VORLUNE_CHECK_LT(index, vertexCount) << " (vertex index in face " << f << ")";
        cornerCount += mesh.faces[f].size();
    }
    VORLUNE_CHECK_LE(cornerCount, std::size_t(INT_MAX));

    fbxMesh->polygonVertices().reserve(cornerCount);
    fbxMesh->polygonStarts().reserve(mesh.faces.size());
    materials->GetIndexArray().values().reserve(mesh.faces.size());
    // Empty faces skipped here also have zero texture coordinates by the check above, so the UV
    // list built later still lines up with the polygon corners.
    for (const std::vector<std::size_t>& face : mesh.faces) {
        // A polygon without corners does not exist in the file; beginning one would still record
        // a material index and leave the material element longer than the polygon list.
        if (face.empty()) continue;
        fbxMesh->BeginPolygon(0, 0, 0, true);
        // An index of -1 means no UV index, because the UVs below are stored directly per polygon
        // vertex.
        for (std::size_t index : face) fbxMesh->AddPolygon(int(index), -1);
        fbxMesh->EndPolygon();
    }

    FbxLayerElementUV* uvs = fbxMesh->CreateElementUV(uvSetName.c_str(), FbxLayerElement::eTextureDiffuse);
    VORLUNE_CHECK(uvs != NULL);
    uvs->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(FbxLayerElement::eDirect);
    std::vector<FbxVector2>& uvValues = uvs->GetDirectArray().values();
    uvValues.reserve(cornerCount);
    // V is flipped for the file, so v = 0.2 is written as 0.8; u is kept.
    for (const std::vector<cv::Point2d>& face : uvMapping)
        for (const cv::Point2d& uv : face) uvValues.emplace_back(uv.x, 1.0 - uv.y);

    FbxNode* node = FbxNode::Create(scene, nodeName.c_str());
    // Attaching the mesh here is what lets createTexture and addAnimation find this node through
    // GetNode(0).
    node->SetNodeAttribute(fbxMesh);
    return node;
}

// Links a file texture to the diffuse of the mesh node's first Phong material. If the node has
// none, it first creates a white, non-specular one named materialName.
void createTexture(const std::string& texturePath, const std::string& textureName, const std::string& materialName,
                   FbxScene* scene, FbxMesh* mesh) {
    VORLUNE_CHECK(scene != nullptr && mesh != nullptr);
    FbxNode* node = mesh->GetNode(0);
    VORLUNE_CHECK(node != nullptr);
    node->SetShadingMode(FbxNode::eTextureShading);

    FbxSurfacePhong* material = node->GetSrcObject<FbxSurfacePhong>(0);
    if (material == nullptr) {
        material = FbxSurfacePhong::Create(scene, materialName.c_str());
        material->Emissive.Set(FbxDouble3(0.0, 0.0, 0.0));
        material->Ambient.Set(FbxDouble3(1.0, 1.0, 1.0));
        material->AmbientFactor.Set(1.0);
        material->Diffuse.Set(FbxDouble3(1.0, 1.0, 1.0));
        material->DiffuseFactor.Set(1.0);
        material->TransparencyFactor.Set(0.0);
        material->ShadingModel.Set(FbxString("Phong"));
        material->Shininess.Set(0.0);
        material->Specular.Set(FbxDouble3(0.0, 0.0, 0.0));
        material->SpecularFactor.Set(0.0);
        node->AddMaterial(material);
    }

    FbxFileTexture* texture = FbxFileTexture::Create(scene, textureName.c_str());
    texture->SetFileName(texturePath.c_str());
    texture->SetTextureUse(FbxTexture::eStandard);
    texture->SetMappingType(FbxTexture::eUV);
    texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
    texture->SetSwapUV(false);
    texture->SetTranslation(0.0, 0.0);
    texture->SetScale(1.0, 1.0);
    texture->SetRotation(0.0, 0.0, 0.0);
    material->Diffuse.ConnectSrcObject(texture);
}

// Map overload: every target must match the mesh's control point count, and an empty map stops at
// the check. Both loops walk the map in the same name-sorted order, so encoded[s] belongs to the
// entry being added.
void addBlendshapesToMesh(FbxScene* scene, const std::map<std::string, std::vector<cv::Point3f>>& blendshapes,
                          bool singleBlendShapeDeformer, FbxMesh* mesh) {
    VORLUNE_CHECK(scene != nullptr && mesh != nullptr);
    VORLUNE_CHECK(!blendshapes.empty());
    const std::size_t numVertices = blendshapes.begin()->second.size();
    // Targets are absolute positions per control point; a target of another size (vertices
    // removed after the blendshapes were loaded) cannot be turned into the file's deltas.
    VORLUNE_CHECK_EQ(numVertices, std::size_t(mesh->GetControlPointsCount()));
    std::vector<const std::vector<cv::Point3f>*> targets;
    for (const auto& [name, targetVertices] : blendshapes) {
        VORLUNE_CHECK_EQ(numVertices, targetVertices.size()) << " (blendshape " << name << ")";
        targets.push_back(&targetVertices);
    }
    std::vector<ShapeFileArrays> encoded = encodeTargets(*mesh, targets);
    FbxBlendShape* deformer = nullptr;
    // In single mode one deformer named blendshapes is made up front and shared; otherwise
    // addTarget makes one deformer per target.
    if (singleBlendShapeDeformer) {
        deformer = FbxBlendShape::Create(scene, "blendshapes");
        mesh->AddDeformer(deformer);
    }
    std::size_t s = 0;
    for (const auto& entry : blendshapes)
        addTarget(scene, deformer, singleBlendShapeDeformer, mesh, entry.first, std::move(encoded[s++]));
}

// Vector overload: names and targets pair by index and keep their given order. Repeated names are
// not refused here and give separate channels of the same name, of which findChannel finds only
// the first. Empty lists in single mode still add an empty deformer.
void addBlendshapesToMesh(FbxScene* scene, const std::vector<std::string>& blendshapesNames,
                          const std::vector<std::vector<cv::Point3f>>& targetVertices, bool singleBlendShapeDeformer,
                          FbxMesh* mesh) {
    VORLUNE_CHECK(scene != nullptr && mesh != nullptr);
    VORLUNE_CHECK_EQ(blendshapesNames.size(), targetVertices.size());
    const std::size_t numVertices = std::size_t(mesh->GetControlPointsCount());
    std::vector<const std::vector<cv::Point3f>*> targets;
    for (std::size_t i = 0; i < targetVertices.size(); ++i) {
        VORLUNE_CHECK_EQ(targetVertices[i].size(), numVertices) << " (blendshape " << blendshapesNames[i] << ")";
        targets.push_back(&targetVertices[i]);
    }
    std::vector<ShapeFileArrays> encoded = encodeTargets(*mesh, targets);
    FbxBlendShape* deformer = nullptr;
    if (singleBlendShapeDeformer) {
        deformer = FbxBlendShape::Create(scene, "blendshapes");
        mesh->AddDeformer(deformer);
    }
    for (std::size_t i = 0; i < blendshapesNames.size(); ++i)
        addTarget(scene, deformer, singleBlendShapeDeformer, mesh, blendshapesNames[i], std::move(encoded[i]));
}

// Exports document to path and returns whether the export succeeded. The manager's IO settings are
// created if missing and set to write materials, textures, shapes, gobos, animation and global
// settings, with embedded media as asked.
bool SaveScene(FbxManager* manager, FbxDocument* document, const char* path, int fileFormat, bool exportAsFbx2014,
               bool embedMedia) {
    VORLUNE_CHECK(manager != nullptr && document != nullptr && path != nullptr);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    FbxIOSettings* settings = manager->GetIOSettings();
    if (settings == nullptr) {
        settings = FbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(settings);
    }
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Material", true);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Texture", true);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", embedMedia);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Shape", true);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Gobo", true);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Animation", true);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Global_Settings", true);

    if (!exporter->Initialize(path, fileFormat, settings)) {
        std::printf("Call to FbxExporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", exporter->GetStatus().GetErrorString());
        std::fflush(stdout);
        return false;
    }
    // Only exportAsFbx2014 selects a version; otherwise the exporter's default is kept.
    if (exportAsFbx2014) exporter->SetFileExportVersion(FbxString("FBX201400"));

    LOG(INFO) << "Started exporting..";
    const bool exported = exporter->Export(document, false);
    LOG(INFO) << "Stopped exporting..";
    if (!exported) LOG(ERROR) << "FBX export of " << path << " failed: " << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    return exported;
}

// Map overload; the file is saved with embedded media, and a failed save stops at the check.
void saveAsFBX(const vorlune::Mesh& mesh, const std::map<std::string, std::vector<cv::Point3f>>& blendshapes,
               const FBXExportParameters& parameters, const std::string& path, MeshAnimation* animation) {
    std::lock_guard<std::recursive_mutex> lock(vorlune::fbxUtilsMutex);

    ManagerPtr manager = fbx_utils_internal::createManager();

    FbxScene* scene = FbxScene::Create(manager.get(), parameters.sceneName.c_str());
    if (scene == nullptr) {
        std::printf("Error: Unable to create FBX scene!");
        std::fflush(stdout);
        throw std::runtime_error("Error: Unable to create FBX scene!");
    }
    // A scene in centimetres is converted to metres before anything is added, with the
    // mConvertRrsNodes option switched off.
    if (scene->GetGlobalSettings().GetSystemUnit() == FbxSystemUnit::cm) {
        FbxSystemUnit::ConversionOptions options;
        options.mConvertRrsNodes = false;
        FbxSystemUnit::m.ConvertScene(scene, options);
    }

    FbxNode* root = scene->GetRootNode();
    FbxNode* node = createFBXMesh(mesh, parameters.meshName, parameters.nodeName, parameters.uvSetName, scene);
    FbxMesh* fbxMesh = static_cast<FbxMesh*>(node->GetNodeAttribute());
    if (!parameters.texturePath.empty())
        createTexture(parameters.texturePath, parameters.textureName, parameters.materialName, scene, fbxMesh);
    if (!blendshapes.empty()) addBlendshapesToMesh(scene, blendshapes, parameters.singleBlendShapeDeformer, fbxMesh);
    if (animation != nullptr) addAnimation(scene, fbxMesh, *animation, parameters.singleBlendShapeDeformer);
    // The node joins the root only after texture, blendshapes and animation have been added to it.
    root->AddChild(node);

    const bool saveSceneStatus = SaveScene(manager.get(), scene, path.c_str(), 0, parameters.exportAsFbx2014, true);
    VORLUNE_CHECK(saveSceneStatus);
}

// Turns paired lists into the name-keyed map the other overload takes. Duplicate names collapse in
// the map and fail the final size check: names {a, a} give a map of size 1 against 2 names. An
// empty targetVertices gives no blendshapes, whatever the names.
void saveAsFBX(const vorlune::Mesh& mesh, const std::vector<std::string>& blendshapesNames,
               const std::vector<std::vector<cv::Point3f>>& targetVertices, const FBXExportParameters& parameters,
               const std::string& path, MeshAnimation* animation) {
    std::lock_guard<std::recursive_mutex> lock(vorlune::fbxUtilsMutex);
    std::map<std::string, std::vector<cv::Point3f>> blendshapes;
    if (!targetVertices.empty()) {
        // Every name needs its target: unequal lists would read past the end of the shorter.
        VORLUNE_CHECK_EQ(blendshapesNames.size(), targetVertices.size());
        // All targets must share the first target's nonzero size; the map overload then checks
        // that size against the mesh.
        const std::size_t numVertices = targetVertices[0].size();
        VORLUNE_CHECK(numVertices > 0);
        for (std::size_t blendshapeIndex = 0; blendshapeIndex < blendshapesNames.size(); ++blendshapeIndex) {
            VORLUNE_CHECK(targetVertices[blendshapeIndex].size() == numVertices);
            blendshapes[blendshapesNames[blendshapeIndex]] = targetVertices[blendshapeIndex];
        }
        VORLUNE_CHECK(blendshapes.size() == blendshapesNames.size());
    }
    saveAsFBX(mesh, blendshapes, parameters, path, animation);
}
