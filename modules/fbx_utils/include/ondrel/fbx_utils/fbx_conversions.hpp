#pragma once

// Entry points that turn meshes into FBX files: a mesh in memory with its blendshapes, a model
// file with its blendshape folder and animation file, a folder of levels of detail, and the FBX
// branch of saving model files by extension.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {

// Writes `neutralMesh` with all its blendshapes as an FBX file at `fbxPath` (saveAsFBX). Computes
// normals when their count is not the vertex count (the caller keeps them). A texture image goes to
// `texturePath` first so the file can embed it; parameters without a texture path take `texturePath`
// (both empty: a WARNING, no material). Throws std::runtime_error when the image cannot be written
// or saveAsFBX refuses the mesh, the animation or the path; an animation addAnimation refuses is
// refused before the image is written.
VELMORA_EXPORT void convertModelWithBinaryBlendshapesToFbx(Mesh& neutralMesh, std::string texturePath,
                                                          const FBXExportParameters& parameters,
                                                          const std::string& fbxPath, MeshAnimation* animation);

// Loads the model and, when `blendshapesDir` is a folder, the blendshapes `names` (empty: all, then
// returned in `names`) and writes them as the mesh form does, textured with the model's texture file.
// The "Animation" float matrix of `animationPath` keys names[i] from column i, a frame per 1/30 s,
// 1 = 100 % (unreadable file: empty tracks). Throws CheckFailedException "... could not load neutral
// expression mesh from ABSOLUTE PATH: <path>", std::runtime_error for any other matrix or node.
VELMORA_EXPORT void convertModelWithBinaryBlendshapesToFbx(const std::string& modelPath,
                                                          const std::string& blendshapesDir,
                                                          std::vector<std::string>& names,
                                                          const FBXExportParameters& parameters,
                                                          const std::string& outPath, std::string* animationPath);

// Converts every file of `lodDir` whose name ends in ".ply" (case-sensitive) to `outDir`/<name>.fbx
// with all blendshapes of `blendshapesDir`, in name order; other files are skipped and a missing
// `lodDir` does nothing. `outDir` must exist. Throws as the path form on the first level that fails
// (the levels before it stay written).
VELMORA_EXPORT void convertModelLODToFbx(std::string lodDir, std::string outDir, std::string blendshapesDir,
                                         const FBXExportParameters& parameters);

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
