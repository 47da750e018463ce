// Appending meshes and loading blendshape folders into a mesh.

#include <set>

#include "faceCoordinateLists.hpp"
#include "ondrel/core/facePatchIndices.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {

// Appends the other mesh's vertices, faces, texture coordinates, normals and blendshapes after
// this mesh's own; the appended faces' indices are shifted by this mesh's vertex count.
void Mesh::addMesh(Mesh& other) {
    if (&other == this) {
        // Appending a mesh to itself reads what it writes: append a copy instead.
        Mesh copy("");
        copy = other;
        addMesh(copy);
        return;
    }
    // n is this mesh's vertex count and m the other's; each appended vertex index is offset by n.
    const std::size_t n = vertices.size(), m = other.vertices.size();
    // Everything is checked before anything changes.
    for (std::size_t f = 0; f < other.faces.size(); ++f)
        for (size_t index : other.faces[f])
            VORLUNE_CHECK(index < m) << "face " << f << " of the appended mesh holds the vertex index " << index
                                     << ", it has " << m << " vertices";
    VORLUNE_CHECK(detail::hasOneListPerFaceOrNone(*this)) << "texture coordinates are not one list per face";
    VORLUNE_CHECK(detail::hasOneListPerFaceOrNone(other))
        << "the appended mesh's texture coordinates are not one list per face";
    // After the append, each blendshape of this mesh holds its own list plus the other's list of
    // the same name, or the other's m vertices when it has none; for example, with n = 4 and m = 3
    // an own list of 4 grows to 7 = n + m.
    for (const auto& it : blendshapes) {
        const auto found = other.blendshapes.find(it.first);
        const std::size_t size = it.second.size() + (found != other.blendshapes.end() ? found->second.size() : m);
        if (size != n + m)
            ::vorlune::detail::CheckThrower() &
                ::vorlune::detail::CheckMessage("blendshapes[it->first].size() == vertices.size()", size, n + m)
                    << it.first;
    }
    // A blendshape found only in the other mesh gets the n former vertices in front, so its own
    // list must hold exactly m entries.
    for (const auto& it : other.blendshapes) {
        if (blendshapes.count(it.first)) continue;
        if (n + it.second.size() != n + m)
            ::vorlune::detail::CheckThrower() &
                ::vorlune::detail::CheckMessage("blendshapes[it->first].size() == vertices.size()",
                                                n + it.second.size(), n + m)
                    << it.first;
    }

    // Marks where the appended faces begin, for the blank coordinates and the patch indices below.
    const std::size_t firstNewFace = faces.size();
    const bool hadCoordinates = !parametrization.uvMapping.empty();
    const bool otherHasCoordinates = !other.parametrization.uvMapping.empty();
    faces.reserve(faces.size() + other.faces.size());
    // Example: with n = 4, the other mesh's face {0, 1, 2} is stored as {4, 5, 6}.
    for (const std::vector<size_t>& face : other.faces) {
        faces.push_back(face);
        for (size_t& index : faces.back()) index += n;
    }
    // Taken before the insert below, so that it holds only the first n vertices; it becomes the
    // base for blendshapes found only in the other mesh.
    const std::vector<cv::Point3f> formerVertices(vertices.begin(), vertices.end());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    std::vector<std::vector<cv::Point2d>>& uv = parametrization.uvMapping;
    // When only one side had coordinates, the other side's faces get blank lists, which keeps one
    // coordinate list per face.
    if (hadCoordinates || otherHasCoordinates) {
        if (!hadCoordinates) detail::appendBlankCoordinates(faces, 0, firstNewFace, uv);
        if (otherHasCoordinates)
            uv.insert(uv.end(), other.parametrization.uvMapping.begin(), other.parametrization.uvMapping.end());
        else
            detail::appendBlankCoordinates(faces, firstNewFace, faces.size(), uv);
    }
    // Normals follow the vertices only when both sides have one per vertex; a list for the first
    // mesh alone would describe no vertex list, so it goes.
    if (!verticesNormals.empty() || !other.verticesNormals.empty()) {
        if (verticesNormals.size() == n && other.verticesNormals.size() == m) {
            verticesNormals.insert(verticesNormals.end(), other.verticesNormals.begin(), other.verticesNormals.end());
        } else {
            verticesNormals.clear();
        }
    }
    // Runs after the faces are appended, starting at firstNewFace.
    detail::patchIndicesForAppendedFaces(*this, firstNewFace);

    if (blendshapes.empty() && other.blendshapes.empty()) return;
    std::set<std::string> ownNames;
    for (auto& it : blendshapes) {
        ownNames.insert(it.first);
        const auto found = other.blendshapes.find(it.first);
        // The other mesh's blendshape of the same name, or else its plain vertices, fills the
        // tail.
        const std::vector<cv::Point3f>& tail = found != other.blendshapes.end() ? found->second : other.vertices;
        it.second.insert(it.second.end(), tail.begin(), tail.end());
    }
    for (const auto& it : other.blendshapes) {
        // Names present before this loop were already extended above and are skipped here.
        if (ownNames.count(it.first)) continue;
        std::vector<cv::Point3f>& list = blendshapes[it.first];
        list = formerVertices;
        list.insert(list.end(), it.second.begin(), it.second.end());
    }
}

void Mesh::loadBlendshapes(std::string dir, std::vector<std::string>* names) {
    const size_t numVertices = vertices.size();
    std::vector<std::vector<cv::Point3f>> deltaVertices;
    std::vector<std::string> found;
    // A non-empty name list selects the binary files by name; a null or empty one scans the folder
    // and collects the names it finds.
    const bool named = names && !names->empty();
    if (named) {
        const bool binLoadedSuccesfully = loadBinBlendshapes(dir, numVertices, *names, deltaVertices);
        VORLUNE_CHECK(binLoadedSuccesfully) << "could not load binary blendshapes!";
    } else {
        loadBin2BlendshapesInFolder(dir, numVertices, found, deltaVertices);
    }
    const std::vector<std::string>& used = named ? *names : found;

    // Built and checked aside; the mesh changes only once everything holds.
    VORLUNE_CHECK(numVertices > 0);
    std::map<std::string, std::vector<cv::Point3f>> loaded;
    // Assumes deltaVertices holds one list per name in used, in the same order.
    for (size_t blendshapeIndex = 0; blendshapeIndex < used.size(); ++blendshapeIndex) {
        VORLUNE_CHECK_EQ(deltaVertices[blendshapeIndex].size(), numVertices);
        std::vector<cv::Point3f>& positions = loaded[used[blendshapeIndex]];
        const std::vector<cv::Point3f>& deltas = deltaVertices[blendshapeIndex];
        // A repeated name appends to its earlier entry instead of overwriting it, so the map ends
        // up with fewer keys than names and the check after the loop throws; for example, names
        // {"a", "a"} give 1 key for 2 names.
        const std::size_t start = positions.size();
        positions.resize(start + numVertices);
        for (size_t j = 0; j < numVertices; ++j) positions[start + j] = vertices[j] + deltas[j];
    }
    if (loaded.size() != used.size())
        ::vorlune::detail::CheckThrower() &
            ::vorlune::detail::CheckMessage("blendshapes.size() == blendshapeNamesPtr->size()", loaded.size(),
                                            used.size());
    // Replaces every existing blendshape, not only those with the loaded names.
    blendshapes.swap(loaded);
    // The names the scan found are passed back only when the caller supplied an empty list.
    if (names && !named) names->insert(names->end(), found.begin(), found.end());
}

}  // namespace vorlune
