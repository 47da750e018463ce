#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

// PLY mesh files: binary little-endian (point and flat-float forms) and ASCII. Every reader is safe
// for untrusted bytes: counts are checked against the data before anything is sized, every read is
// bounded and face indices are below the vertex count. A file breaking these rules is refused with
// one ERROR line naming it and the fault, and every output is left as it was. Unknown properties
// are skipped; "format ascii" bodies are read as text whichever reader gets them; big-endian files
// are refused. Texture coordinates are stored with v flipped (1 - v) and flipped back on reading.

namespace ondrel {

// Reads a PLY model from the stream's current position to its end. Outputs are optional (null: not
// wanted); a requested part the header lacks logs a WARNING "Error: ... doesn't exist in mesh
// file." and stays untouched. `textureName` receives the first texture name as written. Throws
// cv::Exception (-215) for normals without positions or texture coordinates without faces.
VELMORA_EXPORT void loadModelFromBinPLY(std::istream& stream, std::vector<cv::Point3f>* vertices,
                                        std::vector<cv::Point3f>* verticesNormals,
                                        std::vector<std::vector<size_t>>* faces,
                                        std::vector<std::vector<cv::Point2d>>* uvMapping, std::string* textureName,
                                        PhysicalUnits* physicalUnits, std::vector<cv::Vec4b>* verticesColors,
                                        std::vector<float>* verticesWeights, std::vector<std::string>* textureNames,
                                        std::vector<int>* facesTextureIndices);

// As the stream form, from the file at `path` (decrypted first when `encrypted`), then loads the
// texture the file names (loadTexture): `textureName` receives the texture's full path. An
// unopenable file logs INFO "Error: can't load mesh from <path>". Cipher errors propagate.
VELMORA_EXPORT void loadModelFromBinPLY(const std::string& path, std::vector<cv::Point3f>* vertices,
                                        std::vector<cv::Point3f>* verticesNormals,
                                        std::vector<std::vector<size_t>>* faces,
                                        std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                                        std::string* textureName, PhysicalUnits* physicalUnits,
                                        std::vector<cv::Vec4b>* verticesColors, std::vector<float>* verticesWeights,
                                        std::vector<std::string>* textureNames,
                                        std::vector<int>* facesTextureIndices, bool encrypted);

// Writes a binary PLY file (optionally encrypted) of the given parts, then writes `texture`, when
// given and not empty, to `textureName` as a path. Faces of any corner count up to the limits
// below are written, edges and faces of no corners included. A per-vertex or per-face array left
// empty while there are vertices or faces (what the reader returns for a part the file lacks)
// counts as not given. The header's "TextureFile" lines name `textureNames` when it is given and
// not empty, else `textureName` alone (what a reader knowing one texture file returns). Texture
// numbers are written as given when the names give no "TextureFile" line at all. Refuses before writing anything: normals without positions or of another count,
// texture coordinates without faces or of another corner count (cv::Exception -215); faces of
// more than 255 corners (127 with texture coordinates), indices past INT32_MAX, per-vertex or
// per-face arrays shorter than required (and not empty), per-face arrays without faces, a texture
// number past the "TextureFile" lines the names give when they give at least one, comments or
// texture names holding a line break (std::invalid_argument); faces naming a vertex past the end
// (vorlune::CheckFailedException). A file that cannot be written raises std::runtime_error naming
// the path; nothing half-written is left there. So does a texture image that cannot be written
// (the model file is already written then).
VELMORA_EXPORT void saveModelToBinPLY(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                      const std::vector<cv::Point3f>* verticesNormals,
                                      const std::vector<std::vector<size_t>>* faces,
                                      const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                      const std::string& textureName, const cv::Mat* texture,
                                      const std::vector<int>* facesFlags, const std::vector<std::string>* comments,
                                      PhysicalUnits physicalUnits, bool encrypt,
                                      const std::vector<cv::Vec4b>* verticesColors,
                                      const std::vector<float>* verticesWeights,
                                      const std::vector<std::string>* textureNames,
                                      const std::vector<int>* facesTextureIndices);

// Reads a PLY model into flat arrays: x y z per vertex, six texture floats (u, v of three corners)
// per face. Given outputs are resized to the header's counts before missing parts are reported
// (INFO). A file declaring texture numbers raises vorlune::CheckFailedException
// "Check failed: !existFacesTextureIndices ".
VELMORA_EXPORT void loadModelFromBinPLYinFloat(std::istream& stream, std::vector<float>* vertices,
                                               std::vector<float>* verticesNormals,
                                               std::vector<std::vector<size_t>>* faces, std::vector<float>* uvMapping,
                                               PhysicalUnits* physicalUnits, std::string* textureName);

// The flat form from a file, decrypted first when `encrypted`. Returns false only when the file
// cannot be opened (no log line); true otherwise, whether or not the content was usable.
VELMORA_EXPORT bool loadModelFromBinPLYinFloat(const std::string& path, bool encrypted, std::vector<float>* vertices,
                                               std::vector<float>* verticesNormals,
                                               std::vector<std::vector<size_t>>* faces, std::vector<float>* uvMapping,
                                               PhysicalUnits* physicalUnits, std::string* textureName);

// The flat form from a plain file; an unopenable file logs INFO "Error: can't load mesh from <path>".
VELMORA_EXPORT void loadModelFromBinPLYinFloat(const std::string& path, std::vector<float>* vertices,
                                               std::vector<float>* verticesNormals,
                                               std::vector<std::vector<size_t>>* faces, std::vector<float>* uvMapping,
                                               PhysicalUnits* physicalUnits, std::string* textureName);

// Writes flat arrays as binary PLY through saveModelToBinPLY. Refuses (std::invalid_argument) a
// vertex float count that is not a multiple of 3 and fewer than six texture floats per face.
VELMORA_EXPORT void saveFloatModelToBinPLY(const std::string& path, const std::vector<float>* vertices,
                                           const std::vector<std::vector<size_t>>* faces,
                                           const std::vector<float>* uvMapping, const std::string& textureName,
                                           const cv::Mat* texture, const std::vector<std::string>* comments,
                                           PhysicalUnits physicalUnits, bool encrypt);

// Reads an ASCII PLY file, then loads the texture it names. Given outputs whose part the header
// declares are resized first; missing parts log INFO lines. Throws vorlune::CheckFailedException
// for normals without positions and cv::Exception (-215) for texture coordinates without faces and
// for a vertex or face line holding the wrong number of values.
VELMORA_EXPORT void loadModelFromTextPLY(const std::string& path, std::vector<cv::Point3f>* vertices,
                                         std::vector<cv::Point3f>* verticesNormals,
                                         std::vector<std::vector<size_t>>* faces,
                                         std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                                         std::string* textureName, PhysicalUnits* physicalUnits,
                                         std::vector<float>* verticesWeights);

// Writes an ASCII PLY file (six significant digits), optionally encrypted, then the texture when
// given and not empty. Takes faces of any corner count and empty arrays, and refuses, as
// saveModelToBinPLY does; face flags or texture coordinates without faces raise cv::Exception
// "saveFaces || (!saveUvMapping && !saveFacesFlags)".
VELMORA_EXPORT void saveModelToTextPLY(const std::string& path, const std::vector<cv::Point3f>* vertices,
                                       const std::vector<cv::Point3f>* verticesNormals,
                                       const std::vector<std::vector<size_t>>* faces,
                                       const std::vector<std::vector<cv::Point2d>>* uvMapping,
                                       const std::string& textureName, const cv::Mat* texture,
                                       const std::vector<int>* facesFlags, const std::vector<std::string>* comments,
                                       PhysicalUnits physicalUnits, bool encrypt);

}  // namespace ondrel
