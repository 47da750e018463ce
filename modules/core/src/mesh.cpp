/*
 * Builds, copies, exchanges and empties meshes. Both constructors set default flags and hand the
 * actual loading to initialize. Copy construction and assignment duplicate every cache; the copy
 * constructor leaves blendshapes out, but assignment copies them. swap exchanges storage member by
 * member instead of copying, and clear gives the vectors' memory back.
 */
#include "ondrel/core/mesh.hpp"

#include <utility>

#include <glog/logging.h>

namespace vorlune {

Mesh::Mesh(const std::string& filename, bool findEdges, bool readNormals, bool readTexture,
           std::string* textureName)
    : isWatertight(false), encrypt(false), physicalUnits(PHYSICAL_UNITS_METERS) {
    // No stream is given here, so initialize gets a null stream together with the filename.
    initialize(nullptr, filename, findEdges, readNormals, readTexture, textureName);
}

Mesh::Mesh(std::istream* stream, const std::string& filename, bool findEdges, bool readNormals,
           bool readTexture, std::string* textureName)
    : isWatertight(false), encrypt(false), physicalUnits(PHYSICAL_UNITS_METERS) {
    initialize(stream, filename, findEdges, readNormals, readTexture, textureName);
}

Mesh::Mesh(const Mesh& other)
    : vertices(other.vertices),
      verticesNormals(other.verticesNormals),
      faces(other.faces),
      parametrization(other.parametrization),
      edges(other.edges),
      vertex2faces(other.vertex2faces),
      neighboringFaces(other.neighboringFaces),
      isWatertight(other.isWatertight),
      encrypt(other.encrypt),
      physicalUnits(other.physicalUnits) {
    // Blendshapes are deliberately not copied: copies are made for geometry work, and the
    // per-name position lists are the mesh's largest member.
    LOG(INFO) << "Mesh object copied";
}

Mesh& Mesh::operator=(const Mesh& other) {
    // Returns at once when a mesh is assigned to itself, skipping all eleven member copies.
    if (this == &other) return *this;
    vertices = other.vertices;
    verticesNormals = other.verticesNormals;
    faces = other.faces;
    parametrization = other.parametrization;
    edges = other.edges;
    vertex2faces = other.vertex2faces;
    neighboringFaces = other.neighboringFaces;
    isWatertight = other.isWatertight;
    encrypt = other.encrypt;
    physicalUnits = other.physicalUnits;
    blendshapes = other.blendshapes;
    return *this;
}

void Mesh::swap(Mesh& other) {
    // Each exchange moves only buffers, not elements. isWatertight and blendshapes are not among
    // the members exchanged, so each mesh keeps its own.
    vertices.swap(other.vertices);
    verticesNormals.swap(other.verticesNormals);
    faces.swap(other.faces);
    // Member by member: the parametrization's copy would duplicate every patch image.
    std::swap(parametrization.camera, other.parametrization.camera);
    parametrization.patches.swap(other.parametrization.patches);
    parametrization.faceIndex2patchIndex.swap(other.parametrization.faceIndex2patchIndex);
    parametrization.imageIndex2patchesIndices.swap(other.parametrization.imageIndex2patchesIndices);
    parametrization.uvMapping.swap(other.parametrization.uvMapping);
    std::swap(parametrization.texture, other.parametrization.texture);
    edges.swap(other.edges);
    vertex2faces.swap(other.vertex2faces);
    neighboringFaces.swap(other.neighboringFaces);
    std::swap(encrypt, other.encrypt);
    std::swap(physicalUnits, other.physicalUnits);
}

namespace {

// clear() keeps the capacity; a cleared mesh should hand its memory back.
template <typename T>
void release(std::vector<T>& values) {
    // The temporary takes over the old buffer and frees it when it is destroyed at the end of this
    // statement.
    std::vector<T>().swap(values);
}

}  // namespace

void Mesh::clear() {
    // Only the geometry, parametrization and caches are emptied; isWatertight, encrypt,
    // physicalUnits and blendshapes keep their values.
    release(vertices);
    release(verticesNormals);
    release(faces);
    parametrization.clear();
    edges.clear();
    release(vertex2faces);
    release(neighboringFaces);
}

}  // namespace vorlune
