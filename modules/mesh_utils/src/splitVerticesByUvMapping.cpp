/*
 * Splits vertices along texture seams so that each output vertex has one texture coordinate. The
 * seam splitter re-points face corners to copy indices and reports how many copies each vertex
 * needs; the copies are then appended after the originals in vertex order, matching those indices.
 * Two forms exist: point vectors with per-corner coordinates, which fill an optional map from new
 * to old index, and flat float triples with six texture floats per triangle, which return each old
 * vertex's indices.
 */
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "seamCornerSplit.hpp"

namespace {

size_t totalOf(const std::vector<uint32_t>& extraCopies) {
    size_t total = 0;
    for (uint32_t copies : extraCopies) total += copies;
    return total;
}

// Appends, element after element, `extraCopies[e]` copies of the `width` values of element e.
template <typename T>
void appendCopies(std::vector<T>& values, size_t width, const std::vector<uint32_t>& extraCopies, size_t copyCount) {
    const size_t count = extraCopies.size();
    // The resize keeps the originals in place. With extraCopies {0,2,1}, slots 3 and 4 receive
    // vertex 1 and slot 5 receives vertex 2, the indices the splitter gave those copies.
    values.resize(width * (count + copyCount));
    T* next = values.data() + width * count;
    for (size_t e = 0; e < count; ++e)
        for (uint32_t copy = 0; copy < extraCopies[e]; ++copy)
            for (size_t c = 0; c < width; ++c) *next++ = values[width * e + c];
}

}  // namespace

void splitVerticesByUvMapping(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                              const std::vector<std::vector<cv::Point2d>>& uvMapping,
                              std::vector<std::vector<cv::Point3f>>* verticesArray,
                              std::vector<size_t>* newToOldIndices) {
    VORLUNE_CHECK_EQ(faces.size(), uvMapping.size());
    for (size_t f = 0; f < faces.size(); ++f)
        VORLUNE_CHECK_EQ(faces[f].size(), uvMapping[f].size()) << "texture coordinates of face " << f;
    if (verticesArray) {
        for (size_t j = 0; j < verticesArray->size(); ++j) VORLUNE_CHECK_EQ((*verticesArray)[j].size(), vertices.size());
    }
    vorlune::checkFaceIndices(faces, vertices.size());

    const size_t n = vertices.size();
    // Coordinates are compared exactly, so values that differ in the last bit make separate
    // copies.
    const std::vector<uint32_t> extraCopies =
        vorlune::detail::splitSeamCorners<double>(faces, n, [&](size_t face, size_t corner) {
            const cv::Point2d& uv = uvMapping[face][corner];
            return std::make_pair(uv.x, uv.y);
        });

    const size_t copyCount = totalOf(extraCopies);
    appendCopies(vertices, 1, extraCopies, copyCount);
    if (verticesArray)
        for (auto& array : *verticesArray) appendCopies(array, 1, extraCopies, copyCount);
    if (newToOldIndices) {
        // Every slot is written below: each original maps to itself, and each copy, in the order
        // it was appended, maps to its source.
        newToOldIndices->resize(n + copyCount);
        size_t next = n;
        for (size_t e = 0; e < n; ++e) {
            (*newToOldIndices)[e] = e;
            for (uint32_t copy = 0; copy < extraCopies[e]; ++copy) (*newToOldIndices)[next++] = e;
        }
    }
}

std::vector<std::vector<size_t>> splitVerticesByUvMapping(std::vector<float>& vertices,
                                                          std::vector<std::vector<size_t>>& faces,
                                                          const std::vector<float>& uvMapping,
                                                          std::vector<std::vector<float>>* verticesArray) {
    if (verticesArray) {
        for (size_t j = 0; j < verticesArray->size(); ++j) VORLUNE_CHECK_EQ((*verticesArray)[j].size(), vertices.size());
    }
    VORLUNE_CHECK_EQ(vertices.size() % 3, size_t(0)) << "vertex floats come in triples";
    for (size_t i = 0; i < faces.size(); ++i) VORLUNE_CHECK_EQ(faces[i].size(), 3);
    // Integer division allows extra trailing floats; corner k of face f reads floats 6f+2k and
    // 6f+2k+1.
    VORLUNE_CHECK_GE(uvMapping.size() / 6, faces.size()) << "six texture floats per face";
    const size_t n = vertices.size() / 3;
    vorlune::checkFaceIndices(faces, n);

    const std::vector<uint32_t> extraCopies =
        vorlune::detail::splitSeamCorners<float>(faces, n, [&](size_t face, size_t corner) {
            return std::make_pair(uvMapping[6 * face + 2 * corner], uvMapping[6 * face + 2 * corner + 1]);
        });

    const size_t copyCount = totalOf(extraCopies);
    // Width 3 copies a whole xyz triple; the extra arrays, sized like the flat vertex array, are
    // copied the same way.
    appendCopies(vertices, 3, extraCopies, copyCount);
    if (verticesArray)
        for (auto& array : *verticesArray) appendCopies(array, 3, extraCopies, copyCount);
    // Entry e lists e and then the indices of its copies; with extraCopies {0,2,1} this gives {0},
    // {1,3,4} and {2,5}.
    std::vector<std::vector<size_t>> indicesOfVertex(n);
    size_t next = n;
    for (size_t e = 0; e < n; ++e) {
        std::vector<size_t>& indices = indicesOfVertex[e];
        indices.resize(1 + extraCopies[e]);
        indices[0] = e;
        for (size_t copy = 1; copy < indices.size(); ++copy) indices[copy] = next++;
    }
    return indicesOfVertex;
}
