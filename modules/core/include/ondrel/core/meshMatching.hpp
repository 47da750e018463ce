#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Relating two point sets or meshes by exact equality of single-precision coordinates (0 equals
// -0; a NaN coordinate equals nothing). Expected O(n + m) through one hash table of the targets.

namespace vorlune {

class Mesh;

// `matches` gets one list per source point: the indices of the equal target points in increasing
// order, or the single value SIZE_MAX when there is none.
VELMORA_EXPORT void mapPointClouds(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                                   std::vector<std::vector<size_t>>& matches);
// `match` gets, per source point, the lowest equal target index or SIZE_MAX; a point with several
// equal targets is logged at ERROR ("duplicated points in a point cloud: <n>", "src: <i>", then
// "dst: <j>" per target).
VELMORA_EXPORT void mapPointClouds(const std::vector<cv::Point3f>& source, const std::vector<cv::Point3f>& target,
                                   std::vector<size_t>& match);

// Per face of `a`, the face of `b` whose centre (vertex mean) equals its own, or SIZE_MAX.
// Throws vorlune::CheckFailedException for a vertex index out of range in either mesh.
VELMORA_EXPORT void mapMeshFaces(const Mesh& a, const Mesh& b, std::vector<size_t>& match);

// Fills `output` with all of a's vertices and the faces of `a` whose centre matches no centre of
// `b` (getMeshSubsetFromFaces). Errors as mapMeshFaces; `output` is then untouched.
VELMORA_EXPORT void findFacesDifference(const Mesh& a, const Mesh& b, Mesh& output);

// Fills `output` with mesh_1 plus mesh_2, sharing the vertices of mesh_2 equal to one of mesh_1
// and stacking mesh_2's texture below mesh_1's (8-bit BGR; gray, BGRA and 16-bit textures are
// converted) with its texture coordinates (pixels) moved down accordingly. Texture coordinates
// are kept when each mesh has one list per face or none (a side with none gets (0, 0) at each
// corner, as Mesh::addMesh gives it), else dropped. mesh_1's blendshapes of one position per
// vertex take mesh_2's positions (its own blendshape of the name, else its vertices) for the
// appended vertices; longer ones, as Mesh::clear leaves them, stay as they are. mesh_2's faces
// have no patch in `faceIndex2patchIndex` (as in Mesh::addMesh). The caches are left empty. Refuses, with vorlune::CheckFailedException and `output` untouched: normals on
// either mesh, a texture on one side only, a vertex index out of range, a blendshape of mesh_1
// shorter than its vertices or one of mesh_2 that is read and is not one position per vertex, a
// texture of another type.
VELMORA_EXPORT void joinMeshes(const Mesh& mesh_1, const Mesh& mesh_2, Mesh& output);

}  // namespace vorlune
