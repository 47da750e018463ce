#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "seamSplitPlan.hpp"

namespace {

void repointCorners(std::vector<std::vector<size_t>>& faces, const std::vector<size_t>& cornerTargets) {
    size_t corner = 0;
    for (auto& face : faces)
        for (size_t& index : face) index = cornerTargets[corner++];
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

    std::vector<const cv::Point2d*> cornerCoordinates;
    size_t cornerCount = 0;
    for (const auto& faceUv : uvMapping) cornerCount += faceUv.size();
    cornerCoordinates.reserve(cornerCount);
    for (const auto& faceUv : uvMapping)
        for (const auto& uv : faceUv) cornerCoordinates.push_back(&uv);
    const size_t n = vertices.size();
    const auto plan = vorlune::detail::planSeamSplit<double>(faces, n, [&](size_t corner) {
        return std::make_pair(cornerCoordinates[corner]->x, cornerCoordinates[corner]->y);
    });

    size_t copies = 0;
    for (size_t e = 0; e < n; ++e) copies += plan.extraCopies[e];
    vertices.reserve(n + copies);
    if (verticesArray)
        for (auto& array : *verticesArray) array.reserve(n + copies);
    if (newToOldIndices) {
        newToOldIndices->resize(n);
        for (size_t i = 0; i < n; ++i) (*newToOldIndices)[i] = i;
        newToOldIndices->reserve(n + copies);
    }
    for (size_t e = 0; e < n; ++e)
        for (size_t copy = 0; copy < plan.extraCopies[e]; ++copy) {
            vertices.push_back(vertices[e]);
            if (newToOldIndices) newToOldIndices->push_back(e);
            if (verticesArray)
                for (auto& array : *verticesArray) array.push_back(array[e]);
        }
    repointCorners(faces, plan.cornerTargets);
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
    VORLUNE_CHECK_GE(uvMapping.size() / 6, faces.size()) << "six texture floats per face";
    const size_t n = vertices.size() / 3;
    vorlune::checkFaceIndices(faces, n);

    const auto plan = vorlune::detail::planSeamSplit<float>(faces, n, [&](size_t corner) {
        return std::make_pair(uvMapping[2 * corner], uvMapping[2 * corner + 1]);
    });

    size_t copies = 0;
    for (size_t e = 0; e < n; ++e) copies += plan.extraCopies[e];
    vertices.reserve(vertices.size() + 3 * copies);
    if (verticesArray)
        for (auto& array : *verticesArray) array.reserve(array.size() + 3 * copies);
    std::vector<std::vector<size_t>> indicesOfVertex(n);
    size_t next = n;
    for (size_t e = 0; e < n; ++e) {
        indicesOfVertex[e].push_back(e);
        for (size_t copy = 0; copy < plan.extraCopies[e]; ++copy) {
            indicesOfVertex[e].push_back(next++);
            for (int c = 0; c < 3; ++c) vertices.push_back(vertices[3 * e + c]);
            if (verticesArray)
                for (auto& array : *verticesArray)
                    for (int c = 0; c < 3; ++c) array.push_back(array[3 * e + c]);
        }
    }
    repointCorners(faces, plan.cornerTargets);
    return indicesOfVertex;
}
