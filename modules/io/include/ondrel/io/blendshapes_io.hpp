#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/export.hpp"

// Blendshape folders: one headerless file "<name>.bin" per blendshape holding, per vertex in the
// mesh's order, the x y z displacement as little-endian float32 (12 bytes per vertex). Blendshape
// names become file names: empty names, absolute names, names with a ".." component or a NUL byte
// are refused with std::invalid_argument before any file is touched.

// Writes one file per name into `outputBlendshapesDirPath` (created with its parents when missing),
// each in one write; displacements shorter than `threshold` are written as (0, 0, 0). No names: a
// WARNING "Tried save empty blendshapes set!" and nothing is created. Throws
// vorlune::CheckFailedException when the counts differ or the folder cannot be created; a file that
// cannot be opened logs ERROR "cannot open the file <path>" and the next name follows.
VELMORA_EXPORT void saveBinBlendshapes(const std::string& outputBlendshapesDirPath,
                                       const std::vector<std::string>& blendshapesNames,
                                       const std::vector<std::vector<cv::Point3f>>& targetVertices, float threshold);

// Replaces `deltas` with one list of `vertexCount` displacements per name, read from the folder.
// Throws vorlune::CheckFailedException (deltas then untouched) when the folder does not exist, a
// file is not exactly 12 x vertexCount bytes ("filesize(path.c_str()) == expectedFileSize") or cannot
// be opened. Returns true.
VELMORA_EXPORT bool loadBinBlendshapes(const std::string& inputBlendshapesDirPath, const size_t& vertexCount,
                                       const std::vector<std::string>& blendshapesNames,
                                       std::vector<std::vector<cv::Point3f>>& deltas);

// Replaces `blendshapes` with a CV_32F matrix of one row per name and `floatCount` columns, each row
// the first floatCount values of the name's file; a shorter file leaves the rest of its row 0.
// Throws vorlune::CheckFailedException for a missing folder or a file that cannot be opened.
VELMORA_EXPORT bool loadBinBlendshapes(const std::string& inputBlendshapesDirPath, const size_t& floatCount,
                                       const std::vector<std::string>& blendshapesNames, cv::Mat& blendshapes);

// Appends the names and displacement lists of every blendshape in `folder` and its sub-folders
// (hidden entries skipped; the folder's own files first, in name order, then each sub-folder, depth
// first). Every listed file names a blendshape by its name without extension, read from that name
// with ".bin". A folder that does not exist adds nothing; loading failures throw as
// loadBinBlendshapes does, leaving the outputs as they were.
VELMORA_EXPORT void loadBin2BlendshapesInFolder(const std::string& folder, const size_t& vertexCount,
                                                std::vector<std::string>& blendshapesNames,
                                                std::vector<std::vector<cv::Point3f>>& deltas);

// Writes one binary PLY per name into `outputDirPath` (created when missing): the base mesh's faces
// and its vertices moved by the name's displacements, in meters, unencrypted. No names: a WARNING
// "Tried save empty blendshapes set!". Throws vorlune::CheckFailedException, before writing
// anything, when the counts differ ("blendshapesNames.size() == deltaVertices.size()"), a list is
// shorter than the base vertices, or the folder cannot be created.
VELMORA_EXPORT void savePLYBlendshapes(const vorlune::Mesh& baseMesh, const std::vector<std::string>& blendshapesNames,
                                       const std::vector<std::vector<cv::Point3f>>& deltaVertices,
                                       const std::string& outputDirPath);
