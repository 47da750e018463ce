/*
 * Groups faces into components and labels each face with its component.
 * findMeshConnectedComponents joins faces that share any vertex, through disjoint sets over
 * vertices, numbers components by their lowest face and returns copies of each component's faces.
 * findMeshConnectedByFaceComponents takes its labels from labelFacesBySharedVertexPairs and
 * returns face indices, listed in increasing order per component.
 */
#include "ondrel/mesh_utils/connectedComponents.hpp"

#include <glog/logging.h>

#include "ondrel/core/faceComponentLabels.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/disjointSets.hpp"

namespace {

constexpr size_t unlabelled = static_cast<size_t>(-1);

// Per face, the number of its component, components numbered by their lowest face.
std::vector<size_t> labelFacesSharingVertices(size_t vertexCount, const std::vector<std::vector<size_t>>& faces,
                                              size_t& componentCount) {
    // Every corner is united with the face's first corner, so faces sharing any vertex end up in
    // one set.
    vorlune::detail::DisjointSets vertexSets(vertexCount);
    for (const auto& face : faces)
        for (size_t k = 1; k < face.size(); ++k) vertexSets.unite(face[0], face[k]);
    std::vector<size_t> rootLabel(vertexCount, unlabelled);
    std::vector<size_t> labels(faces.size());
    componentCount = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        // An empty face has no vertex to join on, so it gets a component of its own.
        if (faces[f].empty()) {
            labels[f] = componentCount++;
            continue;
        }
        // The first face reaching a set numbers it, so component numbers follow each component's
        // lowest face.
        size_t& label = rootLabel[vertexSets.find(faces[f][0])];
        if (label == unlabelled) label = componentCount++;
        labels[f] = label;
    }
    return labels;
}

// A counting pass sizes each list exactly; faces are appended in increasing order. Every label
// must be below componentCount.
std::vector<std::vector<size_t>> faceListsOf(const std::vector<size_t>& labels, size_t componentCount) {
    std::vector<size_t> sizes(componentCount, 0);
    for (size_t label : labels) ++sizes[label];
    std::vector<std::vector<size_t>> components(componentCount);
    for (size_t c = 0; c < componentCount; ++c) components[c].reserve(sizes[c]);
    for (size_t f = 0; f < labels.size(); ++f) components[labels[f]].push_back(f);
    return components;
}

}  // namespace

void findMeshConnectedComponents(size_t verticesCount, const std::vector<std::vector<size_t>>& faces,
                                 std::vector<std::vector<std::vector<size_t>>>& components,
                                 std::vector<size_t>* faceComponentIndices) {
    vorlune::checkFaceIndices(faces, verticesCount);
    size_t componentCount = 0;
    std::vector<size_t> labels = labelFacesSharingVertices(verticesCount, faces, componentCount);
    LOG(INFO) << "Found " << componentCount << " connected components in mesh.";
    components.clear();
    components.resize(componentCount);
    for (const auto& faceList : faceListsOf(labels, componentCount)) {
        // The first face of list c carries label c, so this is components[c]; no list is empty
        // because a number is only handed out to a face.
        auto& component = components[labels[faceList.front()]];
        component.reserve(faceList.size());
        for (size_t f : faceList) component.push_back(faces[f]);
    }
    if (faceComponentIndices) faceComponentIndices->swap(labels);
}

void findMeshConnectedByFaceComponents(const std::vector<std::vector<size_t>>& faces,
                                       std::vector<std::vector<size_t>>& components,
                                       std::vector<int>* faceComponentIndices) {
    std::vector<size_t> labels;
    const size_t componentCount = vorlune::labelFacesBySharedVertexPairs(faces, labels);
    components = faceListsOf(labels, componentCount);
    // Labels are narrowed to int for this output.
    if (faceComponentIndices) faceComponentIndices->assign(labels.begin(), labels.end());
}
