#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "ondrel/core/patchBasedParametrization.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {
class Mesh;
}

// The per-face work of vorlune::Mesh::fillUvMapping as a body for cv::parallel_for_, for hosts
// that run the fill in a loop of their own. Each face with a patch is projected into that patch's
// source image and moved into its place in the atlas; a face with a corner outside its patch
// (WARNING "projected vertex is outside of its texture patch: ...") and a face without a patch get
// the fallback (0, texture rows - 1) for each corner, and the first also loses its patch.
//
// The body keeps the three pointers and owns nothing: the mesh (whose `vertices` it reads), the
// faces and the parametrization, which must outlive every call. `parametrization->uvMapping` and
// `faceIndex2patchIndex` must hold one entry per face. A call reads the vertices, the faces, the
// camera, the patches and the texture's row count, and writes only the `uvMapping` list and the
// `faceIndex2patchIndex` entry of the faces in its range: calls on disjoint ranges may run at once.
class VELMORA_EXPORT FillUvMappingLoopBody : public cv::ParallelLoopBody {
public:
    FillUvMappingLoopBody(const vorlune::Mesh* mesh, const std::vector<std::vector<size_t>>* faces,
                          PatchBasedParametrization* parametrization);
    ~FillUvMappingLoopBody() override;

    // Fills the faces of [range.start, range.end) in increasing order. A face with a patch gets
    // exactly one coordinate per corner (what its list held before is dropped); a face without one
    // keeps its list cut or padded with the fallback to its corner count. Throws
    // vorlune::CheckFailedException, having written nothing, for a range outside the faces, per-face
    // arrays of another length than the faces, a patch index past the patches or a vertex index of
    // a patched face past the vertices; a camera or pose that cannot project throws cv::Exception,
    // also before anything is written. Cost: one projection call per patch met in the range.
    void operator()(const cv::Range& range) const override;

private:
    const vorlune::Mesh* mesh_;
    const std::vector<std::vector<size_t>>* faces_;
    PatchBasedParametrization* parametrization_;
};
