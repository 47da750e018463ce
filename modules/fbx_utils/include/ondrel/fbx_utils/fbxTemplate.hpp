#pragma once

// Re-meshing and re-skinning a rigged FBX file made elsewhere.

#include <string>

#include "ondrel/utils/export.hpp"

// Writes at `outFbxPath` the FBX template `templateFbxPath` with the mesh of its first root child
// that holds one replaced by the model at `modelPath` (vertices x 100 as control points, normals,
// polygons, texture coordinates normalised by the texture's size into the template's one UV set)
// and, with a `skeletonDataPath`, its skin's clusters refilled from the file's per-vertex weights
// (bone index = cluster position; repeated bones of a vertex summed). Everything else of the
// template passes through unchanged; a template without a mesh child is written as it is. Holds
// vorlune::fbxUtilsMutex. Throws std::runtime_error naming the file and the fault (a model without
// faces or with bad indices or texture coordinates, a template that does not load or whose mesh
// has other than one skin and one UV set, skeleton data of another vertex count or naming a
// missing cluster, kept cluster indices past the new mesh, an output that cannot be written);
// the template is only read, and the output is replaced only by a complete file.
VELMORA_EXPORT void saveFbxModelWithTemplate(const std::string& modelPath, const std::string& skeletonDataPath,
                                             const std::string& templateFbxPath, const std::string& outFbxPath);
