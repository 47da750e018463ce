#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// VRML 2.0 files holding one indexed face set of triangles with optional texture coordinates and
// an image texture. Every pointer argument is optional: null means that part is not read or written.

namespace ondrel {

// Reads a VRML file of the layout saveModelToVRML writes (number lists between "[" and "]" lines):
// replaces vertices, faces and uvMapping (per corner (u, 1 - v)) with what their blocks hold, sets
// the units from a "Physical units:" comment (unknown without one) and loads the image texture the
// file names, beside the file (loadTexture's name rule). An unopenable file logs INFO "Error: can't
// load mesh from <path>". A block whose "[" or "]" is missing, a face group that is not three
// indices and -1, a corner index that is negative, too large or >= the vertex count, no "coord
// Coordinate" block while vertices are wanted (another tool's layout), or texture indices without
// texture coordinates logs an ERROR and refuses the whole file: nothing is changed. Counts not fitting their block and texture
// indices out of range log ERROR "Wrong VRML file!" and read on (texture coordinate 0 instead).
VELMORA_EXPORT void loadModelFromVRML(const std::string& path, std::vector<cv::Point3f>* vertices,
                                      std::vector<std::vector<size_t>>* faces,
                                      std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                                      std::string* textureName, PhysicalUnits* physicalUnits);

// Writes a non-empty `texture` to `textureName`, then a VRML 2.0 file (assembled in memory, written
// in one piece, AES-encrypted when `encrypt`). An empty uvMapping writes no texture coordinates and
// no image texture. Refuses before writing (vorlune::CheckFailedException): faces of fewer than
// three corners (a VRML face needs at least three) or naming a vertex past the end, uvMapping not
// one per face or not one per corner, uvMapping without faces, more than INT32_MAX corners, a
// comment holding CR or LF, a texture file name holding '"', CR or LF; a texture name without an
// image extension raises the image library's cv::Exception, also before writing. Raises
// std::runtime_error naming the path when a file cannot be written: when the image cannot, no
// VRML file is written (an existing one stays as it was).
VELMORA_EXPORT void saveModelToVRML(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                    const std::vector<std::vector<size_t>>* faces,
                                    const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                    const std::string& textureName, const cv::Mat* texture,
                                    const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                    bool encrypt);

// saveModelToVRML fed from flat arrays as saveFloatModelToOBJ takes them (x y z per vertex; six uv
// floats per triangle, used only together with faces); refuses what that function refuses.
VELMORA_EXPORT void saveFloatModelToVRML(const std::string& path, const std::vector<float>* vertices,
                                         const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv,
                                         const std::string& textureName, const cv::Mat* texture,
                                         const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                         bool encrypt);

}  // namespace ondrel
