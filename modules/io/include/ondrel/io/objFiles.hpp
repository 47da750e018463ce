#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// Wavefront OBJ mesh files with their MTL material files. Every pointer argument is optional: null
// means that part is not read or not written.

namespace ondrel {

// Reads the OBJ file at `path`, appending to the given arrays (pass empty ones: face indices count
// from the file's first vertex): positions, normals, 0-based polygon faces and,
// per face with texture indices, one (u, 1 - v) texture coordinate per corner. Units come from a
// "Physical units:" comment (unknown without one); the texture image and its path come from the
// first "map_Kd" of the material library, resolved in the OBJ file's folder (absolute names and
// ".." components are not followed). A file or material file that cannot be opened logs an
// "Error: can't load ..." line at INFO and returns. Throws std::runtime_error "Wrong data format!"
// for a malformed "v"/"vn"/"vt" line, a face index outside the list read so far or a mixed face
// form, and for a line longer than 1 MiB; what was read before stays in the arrays (normals only
// arrive with a complete read).
// Normals: when face corners name normals ("v/vt/vn", "v//vn"), one per vertex, the one its corners
// name (corners naming different ones: their normalised sum; none named: zero), and a normal index
// outside the "vn" lines read so far is "Wrong data format!"; otherwise the "vn" lines in file order.
// Without `vertices`, face indices are not checked against the file's own "v" lines: such a file's
// faces index another file's vertices, and the caller checks them; the per-vertex normals still
// cover the file's "v" lines only, and no memory is sized by an index (a corner naming vertex
// 400,000,000 costs that corner). Indices are reported as written: a number past 2^63 - 1 is
// "Wrong data format!", never wrapped to 32 bits. Any run of spaces and tabs separates two tokens,
// in the OBJ file and in the material file (a file name holding one is cut there).
VELMORA_EXPORT void loadModelFromOBJ(const std::string& path, std::vector<cv::Point3f>* vertices,
                                     std::vector<cv::Point3f>* verticesNormals,
                                     std::vector<std::vector<size_t>>* faces,
                                     std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                                     std::string* textureName, PhysicalUnits* physicalUnits);

// Writes an OBJ file at `path` (assembled in memory, written in one piece, AES-encrypted as a whole
// when `encrypt`), its MTL file at `path` + ".mtl" when faces are given (one material per entry of
// a non-empty `textureNames`, else one, material_0, for `textureName`), and a non-empty `texture`
// to `textureName`. Texture coordinates are written as (u, 1 - v) without scaling; an empty
// `uvMapping` writes none. Faces of one corner or more are written (edges and points included).
// Empty vertex colours, weights and, for faces, material numbers count as not given (a host hands
// back what a reader left empty). Refuses, before writing anything: vertex colours or weights that
// are not empty (not implemented), normals without vertices, faces of no corners (an "f" line
// without corners is not read back), faces naming a vertex past the end, texture coordinates
// without faces or not one per face corner, material numbers not one per face or past the
// materials (a negative one is written as material_unknown). The OBJ file goes through the
// library's atomic file replacement (README, "How files are written"): one that cannot be written,
// or a path naming a device, FIFO, socket or folder, raises std::runtime_error naming the path;
// the MTL file is written the same way but skipped silently when it cannot be; a texture image
// that cannot be written is skipped with a WARNING line.
VELMORA_EXPORT void saveModelToOBJ(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                   const std::vector<cv::Point3f>* verticesNormals,
                                   const std::vector<std::vector<size_t>>* faces,
                                   const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                   const std::string& textureName, const cv::Mat* texture,
                                   const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                   bool encrypt, const std::vector<cv::Vec4b>* verticesColors,
                                   const std::vector<float>* verticesWeights,
                                   const std::vector<std::string>* textureNames,
                                   const std::vector<int>* facesTextureIndices);

// saveModelToOBJ fed from flat arrays: `vertices` holds x y z per vertex (length a multiple of 3),
// `uv` six floats per triangle (u v of corners 0, 1, 2), used only together with `faces`, which must
// then be triangles. Refuses (vorlune::CheckFailedException) a vertex array whose length is not a
// multiple of 3 and a uv array shorter than six floats per face.
VELMORA_EXPORT void saveFloatModelToOBJ(const std::string& path, const std::vector<float>* vertices,
                                        const std::vector<std::vector<size_t>>* faces,
                                        const std::vector<float>* uv, const std::string& textureName,
                                        const cv::Mat* texture, const std::vector<std::string>* comments,
                                        PhysicalUnits physicalUnits, bool encrypt);

}  // namespace ondrel

// Writes an MTL file at `path`: the label line, one block "material_<i>" per texture name (with its
// "map_Kd" file name when the name is not empty) and, when hasUnknownMaterial, a block
// "material_unknown" without texture, through the library's atomic file replacement. A file that
// cannot be written (a special file at the path included) is skipped silently.
VELMORA_EXPORT void saveMTL(const std::string& path, const std::vector<std::string>& textureNames,
                            bool hasUnknownMaterial);

// Writes one material block (blank line, "newmtl", fixed colours, "map_Kd" with the file-name part of
// textureName unless it is empty) to `out`.
VELMORA_EXPORT void addMaterialToMTL(std::ostream& out, const std::string& materialName,
                                     const std::string& textureName);
