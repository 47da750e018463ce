#pragma once

// Entry points that turn meshes into FBX files: a mesh in memory with its blendshapes, and the
// FBX branch of saving model files by extension.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {

// Writes `neutralMesh` with all its blendshapes as an FBX file at `fbxPath` (saveAsFBX). Fills in
// vertex normals when the mesh has none (the caller keeps them). When the mesh has a texture image
// and `texturePath` is set, the image is written there first so the file can embed it; parameters
// without a texture path take `texturePath` (both empty: a WARNING, no material). Throws
// std::runtime_error when the image cannot be written or saveAsFBX refuses the mesh or the path.
VELMORA_EXPORT void convertModelWithBinaryBlendshapesToFbx(Mesh& neutralMesh, std::string texturePath,
                                                          const FBXExportParameters& parameters,
                                                          const std::string& fbxPath, MeshAnimation* animation);

}  // namespace vorlune

namespace ondrel {

// Saves the arrays (all three required) as an FBX file without blendshapes, through a temporary
// mesh sharing `texture`'s pixels; otherwise as the mesh form. Throws vorlune::CheckFailedException
// for a missing array.
VELMORA_EXPORT void saveModelToFbx(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                   const std::vector<std::vector<size_t>>* faces,
                                   const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                   const std::string& textureName, const cv::Mat* texture);

// Saves `mesh` without blendshapes as an FBX file (default names, the writer's default version)
// whose file texture names `textureName` (empty: no material, no texture). Fills in vertex normals
// when the mesh has none. A non-empty texture image is written to `textureName` before the FBX
// file so the file embeds it. Throws std::runtime_error when the image cannot be written (no FBX
// file is written then) and as saveAsFBX does.
VELMORA_EXPORT void saveModelToFbx(const std::string& path, vorlune::Mesh& mesh, const std::string& textureName);

}  // namespace ondrel
