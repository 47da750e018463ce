#pragma once

#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/io/modelTextLines.hpp"
#include "ondrel/utils/export.hpp"

// Loading model files by extension, and the pieces the format readers share.

namespace ondrel {

// Reads the model at `path` with the reader its extension picks (".ply"/".PLY" binary PLY,
// ".obj"/".OBJ", ".vrml"/".wrl"/".VRML"/".WRL", ".smd"/".SMD", ".stl"/".STL"; case-sensitive).
// Outputs are optional (null: not wanted); a file that cannot be read leaves them as they were.
// Any other extension logs ERROR "Unknown data format!" and touches nothing.
VELMORA_EXPORT void loadModel(const std::string& path, std::vector<cv::Point3f>* vertices,
                              std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                              std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                              std::string* textureName, PhysicalUnits* physicalUnits);

// Reads a binary PLY model from `stream` when `path` ends with ".ply" or ".PLY" (the path only
// picks the format); `textureName` receives the bare name the file holds. Any other extension logs
// ERROR "Unknown data format! implement more istream loaders!" and reads nothing.
VELMORA_EXPORT void loadModel(const std::string& path, std::istream& stream, std::vector<cv::Point3f>* vertices,
                              std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                              std::vector<std::vector<cv::Point2d>>* uvMapping, std::string* textureName,
                              PhysicalUnits* physicalUnits);

}  // namespace ondrel

// Decrypts every remaining byte of `in` with the key manager's current key and IV and writes the
// plain bytes to `out` at its write position. Cipher errors (bad length or padding) propagate, as
// does std::runtime_error when no key is configured; 2 GiB or more raises std::length_error.
VELMORA_EXPORT void decryptIfstream(std::ifstream& in, std::iostream& out);

// Loads the texture a model file names: the image at the model's folder joined with `textureName`
// into `texture` (empty when unreadable) and that path into `texturePath`. An empty name logs INFO
// "Error: textureName doesn't exist in mesh file." when an output is given. A name that is absolute
// or holds a ".." component is not followed (WARNING); only regular files are read. An image the
// image library refuses or cannot allocate (cv::Exception, std::bad_alloc) is unreadable too: one
// ERROR line naming the model and the texture, and an empty texture; nothing is thrown.
VELMORA_EXPORT void loadTexture(const std::string& modelPath, const std::string& textureName, cv::Mat* texture,
                                std::string* texturePath);
