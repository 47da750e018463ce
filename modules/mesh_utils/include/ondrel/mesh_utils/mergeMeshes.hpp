#pragma once

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/export.hpp"

// Folds `second` into `first`: vertices, faces, texture coordinates and blendshapes are appended,
// the two textures stand side by side (top-aligned, 8-bit BGRA, the rest 0) in `first`'s new
// texture, and both meshes' coordinates are rewritten into that image (`normalizedUv`: 0..1 form,
// else pixels). `second` keeps its geometry; an 8-bit 3-channel texture of either mesh becomes
// 4-channel. `removeDuplicates` fuses bit-identical vertices and drops unused ones. Normals, when
// either mesh had some, are recomputed for the merged mesh (area-weighted; quads and larger
// polygons count with their whole area). Everything is checked first: a texture that is empty or
// not 8-bit 3/4-channel or 4-channel of another depth throws cv::Exception (StsAssert); bad face
// indices, coordinate or blendshape list sizes, or `first` being `second` throw
// vorlune::CheckFailedException. On a throw both meshes are unchanged.
VELMORA_EXPORT void mergeMeshes(vorlune::Mesh& first, vorlune::Mesh& second, bool normalizedUv,
                                bool removeDuplicates);
