#pragma once

// Writing a mesh with its texture and blendshapes as an FBX scene, and the scene-saving step every
// FBX write of the library goes through.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {
// Serialises every top-level FBX operation of the process; recursive so that a top-level call may
// enter another on the same thread.
VELMORA_EXPORT extern std::recursive_mutex fbxUtilsMutex;
}  // namespace vorlune

// Writes `mesh` (vertices, normals, faces, per-face normalised texture coordinates) as a binary FBX
// file at `path`: one node `nodeName` carrying the mesh, a Phong material with a file texture when
// `texturePath` is set, and the blendshape targets (absolute positions, one per vertex) as blend
// shapes, and `animation` (null: none) keyed as addAnimation does. The scene declares metres;
// coordinates are written unchanged. Holds fbxUtilsMutex. Throws std::runtime_error
// (vorlune::CheckFailedException for bad input) when the mesh has no normals or texture
// coordinates, they or a target do not match the mesh, addAnimation refuses the animation, or the
// file cannot be written.
VELMORA_EXPORT void saveAsFBX(const vorlune::Mesh& mesh, const std::map<std::string, std::vector<cv::Point3f>>& blendshapes,
                              const FBXExportParameters& parameters, const std::string& path, MeshAnimation* animation);

// As above with the targets given as parallel lists. Throws vorlune::CheckFailedException when the
// lists differ in length, a target differs in size from the first, or a name repeats.
VELMORA_EXPORT void saveAsFBX(const vorlune::Mesh& mesh, const std::vector<std::string>& blendshapesNames,
                              const std::vector<std::vector<cv::Point3f>>& targetVertices,
                              const FBXExportParameters& parameters, const std::string& path, MeshAnimation* animation);

// Exports `document` through a new exporter with the manager's I/O settings (material, texture,
// shape, animation and global settings on; media embedded as `embedMedia` says), as FBX 2014 when
// `exportAsFbx2014` is set. When the exporter cannot be initialised, prints the reason to standard
// output and returns false; otherwise returns the export's result.
VELMORA_EXPORT bool SaveScene(FbxManager* manager, FbxDocument* document, const char* path, int fileFormat,
                              bool exportAsFbx2014, bool embedMedia);

// Builds a node named `nodeName` carrying a new mesh `meshName` in `scene`: control points, normals
// by control point (non-finite normals become (0, 0, 1)), one polygon per face with material 0, and
// the UV set `uvSetName` by corner holding (u, 1 - v). The node is not yet attached to the scene.
// Throws vorlune::CheckFailedException when normals, faces or texture coordinates do not fit.
VELMORA_EXPORT FbxNode* createFBXMesh(const vorlune::Mesh& mesh, const std::string& meshName, const std::string& nodeName,
                                      const std::string& uvSetName, FbxScene* scene);

// Gives the node owning `mesh` texture shading, a Phong material `materialName` (unless it already
// has one) and a file texture `textureName` naming `texturePath`, connected to the diffuse colour.
// Throws vorlune::CheckFailedException when the mesh belongs to no node.
VELMORA_EXPORT void createTexture(const std::string& texturePath, const std::string& textureName,
                                  const std::string& materialName, FbxScene* scene, FbxMesh* mesh);

// Adds the targets to `mesh` in key order, each as a channel and shape named after it at full
// deformation 100: in one deformer "blendshapes" or in one deformer per target. The shapes hold
// their deltas from the mesh's current control points, compressed for the file (in parallel),
// and no control points of their own. Throws vorlune::CheckFailedException for an empty map or a
// target whose size differs from the mesh's.
VELMORA_EXPORT void addBlendshapesToMesh(FbxScene* scene, const std::map<std::string, std::vector<cv::Point3f>>& blendshapes,
                                         bool singleBlendShapeDeformer, FbxMesh* mesh);

// As above in list order; an empty list with singleBlendShapeDeformer still adds the empty deformer.
// Throws vorlune::CheckFailedException when the lists differ in length or a target differs in size
// from the mesh.
VELMORA_EXPORT void addBlendshapesToMesh(FbxScene* scene, const std::vector<std::string>& blendshapesNames,
                                         const std::vector<std::vector<cv::Point3f>>& targetVertices,
                                         bool singleBlendShapeDeformer, FbxMesh* mesh);
