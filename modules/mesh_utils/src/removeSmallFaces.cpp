/*
 * Collapses each face whose edges are all at most the threshold into one new vertex at the mean of
 * its corners, and re-points the neighbouring faces to that vertex. It then drops the small faces,
 * the faces left degenerate and the vertices no face uses. A per-vertex list of faces drives the
 * re-pointing and is handed on to each new vertex, so a later small face sharing a corner
 * collapses along the same chain.
 */
#include <cmath>

#include "ondrel/mesh_utils/meshCleanup.hpp"

namespace {

float edgeLength(const cv::Point3f& a, const cv::Point3f& b) {
    const cv::Point3f d = a - b;
    return static_cast<float>(std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z));
}

// Checks every edge, including the closing one from the last corner back to the first; a triangle
// with edges 0.05, 0.06 and 0.08 is small for threshold 0.1.
bool isSmall(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face, float edgeThreshold) {
    const size_t n = face.size();
    for (size_t k = 0; k < n; ++k)
        if (edgeLength(vertices[face[k]], vertices[face[(k + 1) % n]]) > edgeThreshold) return false;
    return true;
}

}  // namespace

void removeSmallFaces(std::vector<cv::Point3f>& vertices, std::vector<std::vector<size_t>>& faces,
                      float edgeThreshold) {
    vorlune::checkFaceIndices(faces, vertices.size());

    std::vector<std::vector<size_t>> vertexFaces(vertices.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t index : faces[f]) vertexFaces[index].push_back(f);

    // Classified on the input geometry: collapses below must not change which faces are small.
    std::vector<bool> small(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) small[f] = isSmall(vertices, faces[f], edgeThreshold);

    for (size_t f = 0; f < faces.size(); ++f) {
        if (!small[f] || faces[f].empty() || isFaceDegenerated(faces[f])) continue;
        const size_t merged = vertices.size();
        std::vector<size_t> mergedFaces;
        cv::Point3f sum(0.f, 0.f, 0.f);
        for (size_t corner : faces[f]) {
            sum += vertices[corner];
            for (size_t g : vertexFaces[corner]) {
                if (g == f) continue;
                auto& other = faces[g];
                // Only the first occurrence of the corner is replaced, and g is listed once for
                // each corner it shares with f.
                for (size_t& index : other)
                    if (index == corner) {
                        index = merged;
                        break;
                    }
                mergedFaces.push_back(g);
            }
            vertexFaces[corner].clear();
        }
        vertexFaces.push_back(std::move(mergedFaces));
        vertices.push_back(sum * (1.f / static_cast<float>(faces[f].size())));
    }

    std::vector<std::vector<size_t>> kept;
    kept.reserve(faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        if (!small[f] && !isFaceDegenerated(faces[f])) kept.push_back(std::move(faces[f]));
    faces.swap(kept);
    removeUnreferencedVertices(vertices, faces);
}
