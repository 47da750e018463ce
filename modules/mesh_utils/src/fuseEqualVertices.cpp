#include "earliestEqualVertices.hpp"
#include "ondrel/mesh_utils/equalVertexFusing.hpp"
#include "referencedVertexCompaction.hpp"

namespace vorlune::detail {

void fuseEqualVertices(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                       std::vector<size_t>& newToOldIndices) {
    // After the redirection a fused vertex is named by no face, so it is dropped like any unused
    // one; when every vertex is kept, none was fused and the redirection is the identity.
    const std::vector<uint32_t> earliest = earliestEqualVertices(vertices);
    compactReferencedVertices(
        vertices, faces, [&](size_t index) { return size_t(earliest[index]); }, nullptr, &newToOldIndices);
}

}  // namespace vorlune::detail
