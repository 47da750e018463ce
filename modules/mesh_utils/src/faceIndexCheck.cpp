/*
 * Checks that faces name only existing vertices, and tells whether a face repeats a vertex at
 * neighbouring corners. The parallel scan only finds the lowest bad face; the failing check then
 * runs on that face alone, outside the threads.
 */
#include <atomic>

#include "faceBlocks.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {

void checkFaceIndices(const std::vector<std::vector<size_t>>& faces, size_t vertexCount) {
    // Blocks are scanned in parallel; the lowest bad face is reported, as a scan in order would.
    std::atomic<size_t> firstBadFace{faces.size()};
    detail::forEachFaceBlock(faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
            for (size_t index : faces[f])
                if (index >= vertexCount) {
                    size_t known = firstBadFace.load(std::memory_order_relaxed);
                    // Lowers the mark to f unless a lower face is already stored; a failed
                    // exchange reloads known.
                    while (f < known && !firstBadFace.compare_exchange_weak(known, f, std::memory_order_relaxed)) {
                    }
                    return;
                }
    });
    const size_t f = firstBadFace.load();
    if (f == faces.size()) return;
    for (size_t index : faces[f])
        VORLUNE_CHECK_LT(index, vertexCount) << "face " << f << " names a vertex that does not exist";
}

}  // namespace vorlune

bool isFaceDegenerated(const std::vector<size_t>& face) {
    const size_t n = face.size();
    if (n == 0) return false;
    // The last corner neighbours the first, so a one-corner face counts as degenerate.
    if (face[n - 1] == face[0]) return true;
    for (size_t k = 0; k + 1 < n; ++k)
        if (face[k] == face[k + 1]) return true;
    return false;
}
