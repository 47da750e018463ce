#pragma once

#include <map>
#include <string>
#include <vector>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/export.hpp"

// Moves the vertices of `mesh` by weighted blendshape displacements read from `blendshapesDir`
// (one "<name>.bin" file of 12 bytes per vertex of the mesh as given). The blendshapes are read
// first, so a failure leaves the mesh untouched; then the vertices no face uses are removed (normals
// and stored blendshapes of matching length are compacted alike) and every kept vertex j moves by
// weight_i * delta_i[former index of j], blendshape after blendshape in the order of the names.
// Throws vorlune::CheckFailedException for a missing folder or file, a file of the wrong size,
// fewer weights than names or a name with a path separator.
VELMORA_EXPORT void moveMeshVertices(vorlune::Mesh& mesh, const std::string& blendshapesDir,
                                     std::vector<float> weights, std::vector<std::string> blendshapesNames);

// The weight map applied in ascending byte order of its names (see moveMeshVertices).
VELMORA_EXPORT void applyBlendshapes(vorlune::Mesh& mesh, const std::string& blendshapesDir,
                                     const std::map<std::string, float>& weights);

// Reads the model `inputMeshFilename` (vertices, faces, texture coordinates and the texture file
// name it records), moves its vertices as moveMeshVertices does with `blendshapeCoeffs[i]` for
// `blendshapesNames[i]`, and writes it to `outputMeshFilename`: as FBX when that path ends with
// "fbx" or "FBX" (saveModelToFbx), otherwise through saveModel in meters, unencrypted. A non-empty
// `textureName` replaces the recorded texture name; no image is read or written. Throws
// vorlune::CheckFailedException, before anything is written, for lists of different lengths, a
// missing input, an input of which no vertex could be read, and as moveMeshVertices does; an
// output extension no writer handles logs ERROR and writes nothing.
VELMORA_EXPORT void applyBlendshapes(const std::string& inputMeshFilename, const std::string& outputMeshFilename,
                                     const std::string& blendshapesDir, const std::string& textureName,
                                     const std::vector<std::string>& blendshapesNames,
                                     const std::vector<float>& blendshapeCoeffs);

// The file-to-file form with the weight map taken in ascending byte order of its names.
VELMORA_EXPORT void applyBlendshapes(const std::string& inputMeshFilename, const std::string& outputMeshFilename,
                                     const std::string& blendshapesDir, const std::string& textureName,
                                     const std::map<std::string, float>& weights);
