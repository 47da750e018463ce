#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// Saving model files by extension, and the last step the format writers share.

namespace ondrel {

// Writes the model with the writer the lower-case extension picks: ".ply" binary PLY, ".obj",
// ".vrml"/".wrl", ".gltf", ".stl", ".fbx"; each writer takes the arguments its format holds.
// Any other extension (".PLY" included) logs ERROR "Unknown data format!" and writes nothing.
// An empty `uvMapping` list counts as not given and an empty `texture` as no image (a mesh without
// them hands them over empty), and so, in the PLY and OBJ writers, do the other per-vertex and
// per-face lists left empty for a model with vertices and faces (what the readers return for parts
// a file lacks), and an empty `textureNames`, which names `textureName` alone; a list of another
// wrong length is still refused. Writer refusals and write failures propagate (see each writer).
VELMORA_EXPORT void saveModel(const std::string& path, const std::vector<cv::Point3f>* vertices,
                              const std::vector<cv::Point3f>* verticesNormals,
                              const std::vector<std::vector<size_t>>* faces,
                              const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                              const cv::Mat* texture, const std::vector<int>* facesFlags,
                              const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt,
                              const std::vector<cv::Vec4b>* verticesColors, const std::vector<float>* verticesWeights,
                              const std::vector<std::string>* textureNames,
                              const std::vector<int>* facesTextureIndices);

// True when saveModel dispatches `path` to a writer: it ends with one of the extensions above.
VELMORA_EXPORT bool hasModelWriter(const std::string& path);

// As saveModel for flat arrays (x y z per vertex, six texture floats per triangle): ".ply", ".obj",
// ".vrml"/".wrl", ".gltf"; anything else logs ERROR "Unknown data format!".
VELMORA_EXPORT void saveFloatModel(const std::string& path, const std::vector<float>* vertices,
                                   const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                                   const std::string& textureName, const cv::Mat* texture,
                                   const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                                   bool encrypt);

}  // namespace ondrel

// Writes the bytes of `stream` from its read position to its end to `path`, AES-encrypted with the
// key manager's key and IV when `encrypt` (bare cipher text, no header), through the library's
// atomic file replacement (README, "How files are written"), so the path never holds a partial
// file. Raises std::runtime_error naming the path when the file cannot be created or fully
// written, or when the path names a device, FIFO, socket or folder.
VELMORA_EXPORT void saveStreamToFile(std::stringstream& stream, const std::string& path, bool encrypt);

// The generator label the writers put into their files: "Created by Vorlune".
VELMORA_EXPORT std::string getLabel();
