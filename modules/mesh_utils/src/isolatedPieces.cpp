/*
 * Removes small or narrow connected pieces from a face list, or keeps only the best pieces, and
 * splits a mesh into its chosen component and the rest. Both work on the face lists of
 * findMeshConnectedComponents, then drop the vertices no kept face names; the split also carries
 * normals, blendshapes, per-face uv and patch indices along.
 */
#include <cmath>
#include <cstdint>

#include <glog/logging.h>

#include "ondrel/core/facePatchIndices.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "vertexPairTable.hpp"

namespace {

constexpr size_t none = static_cast<size_t>(-1);

using Faces = std::vector<std::vector<size_t>>;

// The largest distance from the mean of the corner positions to a corner; 0 without corners.
float componentRadius(const std::vector<cv::Point3f>& vertices, const Faces& component) {
    float sumX = 0.f, sumY = 0.f, sumZ = 0.f;
    size_t corners = 0;
    // A vertex counts once per face corner, so vertices shared by several faces weigh more in the
    // centroid.
    for (const auto& face : component)
        for (size_t index : face) {
            sumX += vertices[index].x;
            sumY += vertices[index].y;
            sumZ += vertices[index].z;
            ++corners;
        }
    if (corners == 0) return 0.f;
    const float inverse = 1.f / static_cast<float>(corners);
    const cv::Point3f centroid(sumX * inverse, sumY * inverse, sumZ * inverse);
    float radius = 0.f;
    for (const auto& face : component)
        for (size_t index : face) {
            const cv::Point3f d = vertices[index] - centroid;
            const double distance = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
            radius = std::max(radius, static_cast<float>(distance));
        }
    return radius;
}

template <class T>
std::vector<T> pickByIndex(const std::vector<T>& values, const std::vector<size_t>& indices) {
    std::vector<T> picked;
    picked.reserve(indices.size());
    for (size_t i : indices) picked.push_back(values[i]);
    return picked;
}

}  // namespace

void RemoveIsolatedPieces(std::vector<cv::Point3f>& vertices, Faces& faces, size_t minFacesCount, float minRadius,
                          bool keepOnlyBest, const std::vector<float>* verticesWeightsPtr) {
    vorlune::throwIfCancelRequested();
    vorlune::checkFaceIndices(faces, vertices.size());
    if (verticesWeightsPtr) {
        VORLUNE_CHECK(verticesWeightsPtr->size() == vertices.size());
    }

    std::vector<Faces> components;
    findMeshConnectedComponents(vertices.size(), faces, components);
    vorlune::throwIfCancelRequested();

    size_t largest = none, widest = none, bestWeighted = none, heaviest = none;
    size_t largestFaces = 0, heaviestFaces = 0;
    float widestRadius = 0.f, bestMean = 0.f;
    Faces kept;
    for (size_t c = 0; c < components.size(); ++c) {
        const Faces& component = components[c];
        // Under keepOnlyBest neither threshold applies: every component competes for the best
        // picks.
        if (!keepOnlyBest && component.size() < minFacesCount) continue;
        if (verticesWeightsPtr) {
            float sum = 0.f;
            size_t corners = 0;
            for (const auto& face : component)
                for (size_t index : face) {
                    sum += (*verticesWeightsPtr)[index];
                    ++corners;
                }
            if (corners > 0) {
                const float mean = sum / static_cast<float>(corners);
                // Strict comparisons keep the earliest component on ties; bestMean starts at 0, so
                // a mean of 0 or below never becomes the best.
                if (mean > bestMean) {
                    bestMean = mean;
                    bestWeighted = c;
                }
                // sum > corners means a mean weight above 1; among such components the one with
                // most faces is the heaviest.
                if (sum > static_cast<float>(corners) && component.size() > heaviestFaces) {
                    heaviestFaces = component.size();
                    heaviest = c;
                }
            }
        }
        if (component.size() > largestFaces) {
            largestFaces = component.size();
            largest = c;
        }
        const float radius = componentRadius(vertices, component);
        if (radius > widestRadius) {
            widestRadius = radius;
            widest = c;
        }
        // Written as !(minRadius > radius), so a NaN radius or a NaN minRadius keeps the
        // component.
        if (!keepOnlyBest && !(minRadius > radius)) kept.insert(kept.end(), component.begin(), component.end());
    }
    vorlune::throwIfCancelRequested();

    if (keepOnlyBest) {
        for (size_t c = 0; c < components.size(); ++c) {
            // Up to four components are kept, fewer when picks coincide; a best mean must exceed 1
            // to count, while largest needs a face and widest a radius above 0.
            const bool selected = c == largest || c == widest || (c == bestWeighted && bestMean > 1.f) || c == heaviest;
            if (selected) kept.insert(kept.end(), components[c].begin(), components[c].end());
        }
    }
    // Nothing survived: faces and vertices stay as they were.
    if (kept.empty()) {
        LOG(ERROR) << "Empty mesh after removing isolated pieces! Operation canceled!";
        return;
    }
    // Kept faces are grouped by component in component order, so face order can change.
    faces.swap(kept);
    removeUnreferencedVertices(vertices, faces);
    vorlune::throwIfCancelRequested();
}

void selectMaxConnectedComponent(vorlune::Mesh& mesh, vorlune::Mesh* restMesh, bool preferWatertight,
                                 size_t watertightFactor) {
    // The rest is rebuilt from this mesh's arrays while this mesh is rewritten, so the two must be
    // different meshes.
    VORLUNE_CHECK(restMesh != &mesh) << "(the rest must go to another mesh)";
    const size_t vertexCount = mesh.vertices.size();
    for (const auto& blendshape : mesh.blendshapes)
        VORLUNE_CHECK_EQ(blendshape.second.size(), vertexCount) << "(blendshape " << blendshape.first << ")";
    // The rest's own faces get compacted against this mesh's vertices, so they must already name
    // them.
    if (restMesh) vorlune::checkFaceIndices(restMesh->faces, vertexCount);

    std::vector<Faces> connectedComponents;
    std::vector<size_t> labels;
    findMeshConnectedComponents(vertexCount, mesh.faces, connectedComponents, &labels);

    // Faces sharing a vertex pair share a component, so a pair on fewer than two faces opens
    // exactly the component of its faces.
    std::vector<bool> open(connectedComponents.size(), false);
    if (preferWatertight) {
        const vorlune::detail::VertexPairTable pairs(mesh.faces, vertexCount);
        for (size_t key = 0; key < pairs.keyCount(); ++key)
            if (pairs.faceCount(key) < 2) open[labels[*pairs.facesBegin(key)]] = true;
    }
    size_t largest = 0, largestFaces = 0, watertight = 0, watertightFaces = 0;
    for (size_t c = 0; c < connectedComponents.size(); ++c) {
        const size_t size = connectedComponents[c].size();
        if (size > largestFaces) {
            largestFaces = size;
            largest = c;
        }
        if (preferWatertight && !open[c] && size > watertightFaces) {
            watertightFaces = size;
            watertight = c;
        }
    }
    // Watertight wins when watertightFaces times the factor exceeds largestFaces, taken in 64
    // bits: with largest 1000, watertight 300 and factor 4, 1200 > 1000 picks the watertight one;
    // without a closed component watertightFaces is 0 and largest wins.
    const size_t bestConnectedComponentIndex =
        static_cast<uint64_t>(watertightFaces) * static_cast<uint64_t>(watertightFactor) > largestFaces ? watertight
                                                                                                        : largest;
    VORLUNE_CHECK(bestConnectedComponentIndex < connectedComponents.size());

    // The uv mapping is treated as per face only when its length equals the face count; otherwise
    // it is left untouched.
    const bool uvTakesPart = mesh.parametrization.uvMapping.size() == mesh.faces.size();
    Faces chosenFaces = std::move(connectedComponents[bestConnectedComponentIndex]);
    connectedComponents = {};
    std::vector<std::vector<cv::Point2d>> chosenUv;
    std::vector<size_t> chosenFaceIndices;
    Faces restFaces;
    std::vector<std::vector<cv::Point2d>> restUv;
    const size_t formerRestFaces = restMesh ? restMesh->faces.size() : 0;
    // The rest keeps its own faces and uv first; unchosen faces of this mesh follow in face order.
    if (restMesh) {
        restFaces = restMesh->faces;
        restUv = restMesh->parametrization.uvMapping;
    }
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        if (labels[f] == bestConnectedComponentIndex) {
            chosenFaceIndices.push_back(f);
            if (uvTakesPart) chosenUv.push_back(mesh.parametrization.uvMapping[f]);
        } else if (restMesh) {
            restFaces.push_back(mesh.faces[f]);
            if (uvTakesPart) restUv.push_back(mesh.parametrization.uvMapping[f]);
        }
    }

    // Every per-vertex array follows the vertices that stay.
    const bool normalsTakePart = mesh.verticesNormals.size() == vertexCount;
    auto compact = [&](Faces& faces, vorlune::Mesh& target) {
        // Each target starts from a copy of this mesh's full vertex array, compacted to the
        // vertices its faces name; newToOld maps each kept vertex to its old index for the
        // per-vertex arrays.
        std::vector<cv::Point3f> vertices = mesh.vertices;
        std::vector<size_t> newToOld;
        removeUnreferencedVertices(vertices, faces, nullptr, &newToOld);
        if (normalsTakePart) target.verticesNormals = pickByIndex(mesh.verticesNormals, newToOld);
        std::map<std::string, std::vector<cv::Point3f>> blendshapes;
        for (const auto& blendshape : mesh.blendshapes)
            blendshapes[blendshape.first] = pickByIndex(blendshape.second, newToOld);
        // The rest keeps its own blendshapes only when this mesh has none.
        if (!mesh.blendshapes.empty() || &target == &mesh) target.blendshapes.swap(blendshapes);
        target.vertices.swap(vertices);
        target.faces.swap(faces);
        // Derived adjacency no longer matches the new faces and is cleared.
        target.edges.clear();
        target.vertex2faces.clear();
        target.neighboringFaces.clear();
    };
    // Given old face indices, so it runs while this mesh still has its old faces and patch table.
    std::vector<size_t> chosenPatches = vorlune::detail::patchIndicesOfFaces(mesh, chosenFaceIndices);
    if (restMesh) {
        // The rest is compacted first because compact reads this mesh's vertices, normals and
        // blendshapes, which compacting the mesh replaces.
        compact(restFaces, *restMesh);
        restMesh->parametrization.uvMapping.swap(restUv);
        // The rest's faces from this mesh name this mesh's patches, not the rest's.
        vorlune::detail::patchIndicesForAppendedFaces(*restMesh, formerRestFaces);
    }
    compact(chosenFaces, mesh);
    if (uvTakesPart) mesh.parametrization.uvMapping.swap(chosenUv);
    mesh.parametrization.faceIndex2patchIndex.swap(chosenPatches);
}
