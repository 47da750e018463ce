#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ondrel/core/mesh.hpp"

// The patch of each face (`parametrization.faceIndex2patchIndex`) for operations that reorder,
// drop or append faces: the list follows its faces while it has one entry per face; a list of any
// other length describes no face and is dropped rather than left to name another face's patch.

namespace vorlune {
namespace detail {

// The entries of the faces `faceOrder` names, in that order, when `mesh` has one entry per face;
// otherwise none. The indices are expected below the face count.
inline std::vector<size_t> patchIndicesOfFaces(const Mesh& mesh, const std::vector<size_t>& faceOrder) {
    const std::vector<size_t>& patchOfFace = mesh.parametrization.faceIndex2patchIndex;
    std::vector<size_t> picked;
    if (patchOfFace.size() != mesh.faces.size()) return picked;
    picked.reserve(faceOrder.size());
    for (size_t f : faceOrder) picked.push_back(patchOfFace[f]);
    return picked;
}

// After faces were appended to `mesh` behind its first `formerFaceCount`: they have no patch of
// this parametrization (SIZE_MAX) when the list fit the former faces; otherwise it is emptied.
inline void patchIndicesForAppendedFaces(Mesh& mesh, size_t formerFaceCount) {
    std::vector<size_t>& patchOfFace = mesh.parametrization.faceIndex2patchIndex;
    if (patchOfFace.size() == formerFaceCount && !patchOfFace.empty()) {
        patchOfFace.resize(mesh.faces.size(), SIZE_MAX);
    } else {
        patchOfFace.clear();
    }
}

}  // namespace detail
}  // namespace vorlune
