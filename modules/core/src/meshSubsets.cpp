#include <algorithm>
#include <cstdint>
#include <cstring>

#include "meshIndexChecks.hpp"
#include "ondrel/core/facePatchIndices.hpp"
#include "ondrel/core/mesh.hpp"

namespace vorlune {

namespace {

const size_t noIndex = SIZE_MAX;

// The result of a face selection before its faces are chosen: every member of the source except
// the faces, their texture coordinates and patches, and the caches, which describe the source's
// face list.
void copyAllButFaces(const Mesh& source, Mesh& result) {
    result.vertices = source.vertices;
    result.verticesNormals = source.verticesNormals;
    result.parametrization.camera = source.parametrization.camera;
    result.parametrization.patches = source.parametrization.patches;
    result.parametrization.imageIndex2patchesIndices = source.parametrization.imageIndex2patchesIndices;
    result.parametrization.texture = source.parametrization.texture;
    result.isWatertight = false;
    result.encrypt = source.encrypt;
    result.physicalUnits = source.physicalUnits;
    result.blendshapes = source.blendshapes;
}

// Hands every member of `from` to `to` without copying (an assignment that may empty `from`).
void moveInto(Mesh& from, Mesh& to) {
    to.swap(from);
    to.blendshapes.swap(from.blendshapes);
    to.isWatertight = from.isWatertight;
}

void checkUvMappingFitsFaces(const Mesh& mesh) {
    if (!mesh.parametrization.uvMapping.empty()) {
        VORLUNE_CHECK_EQ(mesh.parametrization.uvMapping.size(), mesh.faces.size()) << "(texture coordinates per face)";
    }
}

std::vector<size_t> setEntries(const std::vector<bool>& mask) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i]) indices.push_back(i);
    }
    return indices;
}

// The mask's elements in row-major order, whatever its shape and steps.
std::vector<uint8_t> maskElements(const cv::Mat& mask) {
    std::vector<uint8_t> elements(mask.total());
    if (elements.empty()) return elements;
    if (mask.isContinuous()) {
        std::memcpy(elements.data(), mask.data, elements.size());
    } else {
        std::copy(mask.begin<uint8_t>(), mask.end<uint8_t>(), elements.begin());
    }
    return elements;
}

}  // namespace

void Mesh::getMeshSubsetFromFaces(const std::vector<size_t>& faceIndices, Mesh& output) const {
    for (size_t index : faceIndices) VORLUNE_CHECK_LT(index, faces.size()) << "(selected face index)";
    checkUvMappingFitsFaces(*this);

    Mesh result("");
    copyAllButFaces(*this, result);
    result.faces.reserve(faceIndices.size());
    for (size_t index : faceIndices) result.faces.push_back(faces[index]);
    if (!parametrization.uvMapping.empty()) {
        result.parametrization.uvMapping.reserve(faceIndices.size());
        for (size_t index : faceIndices) result.parametrization.uvMapping.push_back(parametrization.uvMapping[index]);
    }
    result.parametrization.faceIndex2patchIndex = detail::patchIndicesOfFaces(*this, faceIndices);
    result.fillVertex2faces();
    moveInto(result, output);
}

void Mesh::getMeshSubsetFromFaces(const std::vector<bool>& facesMask, Mesh& output) const {
    getMeshSubsetFromFaces(setEntries(facesMask), output);
}

void Mesh::getMeshSubsetFromFaces(const cv::Mat& facesMask, Mesh& output) const {
    VORLUNE_CHECK(facesMask.type() == CV_8UC1);
    VORLUNE_CHECK_EQ(facesMask.total(), faces.size());
    const std::vector<uint8_t> elements = maskElements(facesMask);
    std::vector<bool> selected(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) selected[i] = elements[i] != 0;
    getMeshSubsetFromFaces(selected, output);
}

void Mesh::removeFacesFromMesh(const std::vector<size_t>& faceIndices, Mesh& output) const {
    checkUvMappingFitsFaces(*this);
    // Sorted without repeats, so the walk below removes a face listed twice only once; the end
    // marker keeps the cursor inside the list.
    std::vector<size_t> removed(faceIndices);
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    removed.push_back(noIndex);

    Mesh result("");
    copyAllButFaces(*this, result);
    const bool withUv = !parametrization.uvMapping.empty();
    std::vector<size_t> kept;
    size_t cursor = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (f == removed[cursor]) {
            ++cursor;
            continue;
        }
        kept.push_back(f);
        result.faces.push_back(faces[f]);
        if (withUv) result.parametrization.uvMapping.push_back(parametrization.uvMapping[f]);
    }
    result.parametrization.faceIndex2patchIndex = detail::patchIndicesOfFaces(*this, kept);
    result.fillVertex2faces();
    // Edge caches are rebuilt only when this mesh had them built: a mesh without shared edges
    // has an empty `edges` but one neighbour list per face.
    if (!edges.empty() || !neighboringFaces.empty()) result.findEdgesFast(false);
    moveInto(result, output);
}

void Mesh::removeFacesFromMesh(const std::vector<bool>& facesMask, Mesh& output) const {
    removeFacesFromMesh(setEntries(facesMask), output);
}

void Mesh::removeFacesFromMesh(const std::vector<size_t>& faceIndices) {
    Mesh result("");
    removeFacesFromMesh(faceIndices, result);
    moveInto(result, *this);
}

void Mesh::removeFacesFromMesh(const std::vector<bool>& facesMask) {
    Mesh result("");
    removeFacesFromMesh(facesMask, result);
    moveInto(result, *this);
}

void Mesh::getMeshSubset(cv::Mat verticesMask, Mesh& output) const {
    VORLUNE_CV_ASSERT_MSG(verticesMask.type() == CV_8UC1,
                          "verticesMask.type() == (((0) & ((1 << 3) - 1)) + (((1)-1) << 3))");
    VORLUNE_CHECK_LE(verticesMask.total(), vertices.size()) << "(vertex mask elements)";
    const bool withNormals = !verticesNormals.empty();
    if (withNormals) {
        VORLUNE_CHECK_EQ(verticesNormals.size(), vertices.size()) << "(vertex normals)";
    }
    checkUvMappingFitsFaces(*this);
    detail::checkFaceIndices(faces, vertices.size());

    // Everything is built from this mesh before the output is touched, so the output may be
    // this mesh itself.
    const std::vector<uint8_t> selected = maskElements(verticesMask);
    std::vector<size_t> newIndex(vertices.size(), noIndex);
    std::vector<cv::Point3f> keptVertices, keptNormals;
    keptVertices.reserve(vertices.size());
    if (withNormals) keptNormals.reserve(vertices.size());
    for (size_t v = 0; v < selected.size(); ++v) {
        if (selected[v] == 0) continue;
        newIndex[v] = keptVertices.size();
        keptVertices.push_back(vertices[v]);
        if (withNormals) keptNormals.push_back(verticesNormals[v]);
    }

    std::vector<std::vector<size_t>> keptFaces;
    std::vector<std::vector<cv::Point2d>> keptUv;
    const bool withUv = !parametrization.uvMapping.empty();
    std::vector<size_t> renumbered;
    for (size_t f = 0; f < faces.size(); ++f) {
        renumbered.clear();
        bool allKept = true;
        for (size_t index : faces[f]) {
            const size_t mapped = newIndex[index];
            if (mapped == noIndex) {
                allKept = false;
                break;
            }
            renumbered.push_back(mapped);
        }
        if (!allKept) continue;
        keptFaces.push_back(renumbered);
        if (withUv) keptUv.push_back(parametrization.uvMapping[f]);
    }

    const cv::Mat texture = parametrization.texture;
    output.clear();
    output.vertices.swap(keptVertices);
    output.verticesNormals.swap(keptNormals);
    output.faces.swap(keptFaces);
    output.parametrization.uvMapping.swap(keptUv);
    output.parametrization.texture = texture;
}

void Mesh::removeUnreferencedVertices(Mesh& output) const {
    // Whether a vertex is used is read from the faces themselves, which is what an up-to-date
    // `vertex2faces` would say, so a stale cache cannot drop a used vertex.
    detail::checkFaceIndices(faces, vertices.size());
    cv::Mat used(static_cast<int>(vertices.size()), 1, CV_8UC1, cv::Scalar(0));
    for (const std::vector<size_t>& face : faces) {
        for (size_t index : face) used.at<uint8_t>(static_cast<int>(index)) = 255;
    }
    getMeshSubset(used, output);
}

void Mesh::removeUnreferencedVertices() {
    Mesh result("");
    removeUnreferencedVertices(result);
    moveInto(result, *this);
}

void getFaceVertices(const std::vector<cv::Point3f>& vertices, const std::vector<std::vector<size_t>>& faces,
                     size_t faceIndex, std::vector<cv::Point3f>& points) {
    VORLUNE_CHECK_LT(faceIndex, faces.size()) << "(face index)";
    std::vector<cv::Point3f> corners;
    corners.reserve(faces[faceIndex].size());
    for (size_t index : faces[faceIndex]) corners.push_back(detail::pointAt(vertices, index));
    points.swap(corners);
}

void getFaceVertices(const Mesh& mesh, size_t faceIndex, std::vector<cv::Point3f>& points) {
    getFaceVertices(mesh.vertices, mesh.faces, faceIndex, points);
}

}  // namespace vorlune
