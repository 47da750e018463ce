#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/io/skeletonTypes.hpp"
#include "ondrel/utils/export.hpp"

// SMD files: bones ("nodes"), a skeleton text kept as it is, and triangles whose corners carry
// position, normal, texture coordinate (stored unflipped) and bone weights.

namespace vorlune {

// The materials of a model: distinct names in order of first appearance, and per face the
// position of its material among them.
struct MaterialData {
    std::vector<std::string> materialNames;
    std::vector<std::int16_t> facesMaterialIndices;
};

}  // namespace vorlune

namespace ondrel {

// Reads the SMD file at `path`, appending to the given outputs (null: not wanted): corners with
// exactly equal positions are welded into one vertex, which keeps the normal and links of its
// first corner; materials and per-face material positions; bones by id (a "blender_implicit" bone
// is dropped and later ids shift down by one) and their links per vertex; the skeleton section as
// text with CR LF line ends. An unopenable file logs ERROR "Can't load mesh from <path>"; a format
// problem (a missing section or token, a line over 1023 characters, a number too large for its
// type, a negative link count, more than 32,767 materials) logs one ERROR line and ends the reading,
// keeping what was stored. Cost O(n log n) in the corners.
VELMORA_EXPORT void loadModelFromSMD(const std::string& path, std::vector<cv::Point3f>* vertices,
                                     std::vector<cv::Point3f>* verticesNormals,
                                     std::vector<std::vector<size_t>>* faces,
                                     std::vector<std::vector<cv::Point2d>>* uvMapping,
                                     vorlune::MaterialData* materialData, vorlune::BonesData* bonesData,
                                     std::string* skeletonText);

// Writes an SMD file (CR LF line ends; numbers with six significant digits; AES-encrypted when
// `encrypt`): the bones of `bonesData`, `skeletonText` as it is (else an empty skeleton section) and,
// with vertices, faces and bonesData, the triangles. Refuses before writing
// (vorlune::CheckFailedException): vertices and faces without bonesData, faces that are not
// triangles or name a vertex past the end; vertices that are not finite; normals, links, uvMapping
// (three per face) or material positions that do not match; links to bones not in the list;
// negative bone ids, parents that are neither -1 nor a listed bone, a bone its own ancestor;
// bone names empty or holding a blank, tab, CR or LF; material names
// holding CR or LF, named "end" or starting with "//" after blanks and tabs (the reader would take
// them for the section's end or a comment). Raises std::runtime_error naming the path when the file
// cannot be written.
VELMORA_EXPORT void saveModelToSMD(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                   const std::vector<cv::Point3f>* verticesNormals,
                                   const std::vector<std::vector<size_t>>* faces,
                                   const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                   const vorlune::MaterialData* materialData, const vorlune::BonesData* bonesData,
                                   const std::string* skeletonText, bool encrypt);

}  // namespace ondrel
