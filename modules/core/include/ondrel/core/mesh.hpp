#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/meshMatching.hpp"
#include "ondrel/core/meshMeasures.hpp"
#include "ondrel/core/meshSelections.hpp"
#include "ondrel/core/meshTextureSpace.hpp"
#include "ondrel/core/meshTopology.hpp"
#include "ondrel/core/patchBasedParametrization.hpp"
#include "ondrel/core/pointScaling.hpp"
#include "ondrel/core/poseRT.hpp"
#include "ondrel/core/types.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {

// The library's textured polygon mesh. Every member is public and is read and written directly;
// the caches (`edges`, `vertex2faces`, `neighboringFaces`, `isWatertight`) describe `faces` as they
// were when last built and are not refreshed by writes to the members: rebuild them
// (fillVertex2faces, findEdgesFast) after changing `faces` or `vertices`. Operations that read a
// cache rebuild it, refuse it or work on a fresh local copy when it does not have one list per
// vertex or face; those already linear in the mesh (findBoundary, selectConnectedComponents,
// computeVerticesAdjacency) also check that it describes the faces. Operations whose cost follows
// one vertex or one selection (computeVertexNormal, the dilations, getBoundaryWithVertex) check
// only the entries they read: a cache that is in range but stale is trusted there.
class VELMORA_EXPORT Mesh {
public:
    // Loads the model at `filename` (an empty name gives an empty mesh, whatever the switches).
    // Loading builds `vertex2faces`, and the edge caches when `findEdges` is set.
    Mesh(const std::string& filename, bool findEdges = true, bool readNormals = true, bool readTexture = false,
         std::string* textureName = nullptr);
    // Loads the model from `stream`; `filename`'s suffix picks the reader (no texture is read).
    Mesh(std::istream* stream, const std::string& filename, bool findEdges = true, bool readNormals = true,
         bool readTexture = false, std::string* textureName = nullptr);
    // Copies every member except `blendshapes`, which stays empty; logs INFO "Mesh object copied".
    Mesh(const Mesh& other);
    // Copies every member, `blendshapes` included; logs nothing.
    Mesh& operator=(const Mesh& other);
    ~Mesh() = default;

    // Exchanges every member with `other` except `blendshapes` and `isWatertight`.
    void swap(Mesh& other);
    // Empties geometry, parametrization and caches; `blendshapes`, `isWatertight`, `encrypt` and
    // `physicalUnits` keep their values.
    void clear();

    // The loading pipeline both constructors run: resets `encrypt` and `physicalUnits`, then, for a
    // non-empty `filename`, reads the model by its extension (file form when `stream` is null; the
    // file must exist, else vorlune::CheckFailedException "Check failed: doesFileExist(filename) "),
    // scales texture coordinates to texture pixels (file form with `readTexture`), recomputes
    // missing normals, repairs zero normals and builds `vertex2faces` (and the edge caches with
    // `findEdges`). A file the readers cannot read leaves the mesh empty.
    void initialize(std::istream* stream, const std::string& filename, bool findEdges, bool readNormals,
                    bool readTexture, std::string* textureName);
    // Replaces every member (blendshapes too) by the mesh read from `filename` with edges and
    // normals and without texture.
    void read(const std::string& filename);
    // Replaces every member by the mesh read from `filename` with its texture, without edges and
    // normals.
    void readTexturedMesh(const std::string& filename);
    // Writes the model to `path` (by its extension when `formatDispatch`, else ASCII PLY whatever
    // the extension), with normals when `writeNormals` and there are some; with a non-empty
    // `textureFile` also the texture coordinates (normalised; the texture must have a size, else
    // vorlune::CheckFailedException "Check failed: texture.cols && texture.rows ") and the texture
    // image written to `textureFile`, encrypted in place when `encrypt` is set. Writer errors
    // propagate (see saveModel).
    void save(const std::string& path, const std::string& textureFile, bool formatDispatch,
              bool writeNormals) const;
    // Writes vertices and faces only (ERROR "texture is not saved" when a texture is held).
    void write(const std::string& path) const;
    // Replaces the texture (sharing its pixels) and scales the texture coordinates, which must be
    // normalised, to its pixels.
    void setTexture(cv::Mat& texture);
    // Appends `other`'s vertices, faces (indices shifted) and texture coordinates, merging the
    // blendshapes (a name one mesh lacks takes that mesh's rest positions); `other` is not changed.
    // Validates first and changes nothing when it throws vorlune::CheckFailedException: an index
    // of `other` past its vertices, texture coordinates not one list per face, or blendshape lists
    // that would not hold one position per vertex. A side without texture coordinates gets (0, 0)
    // per corner when the other side has some, so there stays one list per face. Normals are
    // appended when both sides have one per vertex and dropped otherwise; the appended faces have
    // no patch in `faceIndex2patchIndex` (SIZE_MAX), which is emptied when it was not one entry
    // per face.
    void addMesh(Mesh& other);
    // Replaces `blendshapes` by the folder's blendshape files, stored as absolute positions (vertex
    // plus displacement): the given names, or, when `names` is null or empty, every file of the
    // folder and its sub-folders (the names found are appended to `names`). Loads and validates
    // aside and throws vorlune::CheckFailedException, leaving the mesh as it was, for a missing
    // folder or file, a file of the wrong size, a mesh without vertices ("numVertices > 0") or a
    // repeated name.
    void loadBlendshapes(std::string dir, std::vector<std::string>* names = nullptr);

    // Rebuilds `vertex2faces`: per vertex, the faces using it in increasing order (a face listing
    // a vertex twice appears twice). Throws vorlune::CheckFailedException, leaving the cache as it
    // was, when a face index is >= vertices.size().
    void fillVertex2faces();
    // Rebuilds `neighboringFaces`, `edges` and `isWatertight` from the vertex pairs of all faces
    // (any face size); two faces sharing several pairs are neighbours once per pair. With `verbose`
    // logs the watertightness result and edges of more than two faces. O(P log P) for P pairs.
    // Throws vorlune::CheckFailedException, leaving the caches as they were, for a bad index.
    void findEdgesFast(bool verbose);
    // Rebuilds `neighboringFaces` and `edges` for a triangle mesh: neighbours share exactly two
    // vertices. `isWatertight` is untouched. Throws vorlune::CheckFailedException, leaving the
    // caches as they were, for a face that is not a triangle or a bad index.
    void findEdges();
    // Unit normal of a vertex from the normals of the faces around it (`faceNormals` indexed by
    // face), as `vertex2faces` lists them when each listed face exists and holds the vertex (a list
    // that misses a face is trusted), else as the faces hold it. Throws cv::Exception (-215) for a
    // vertex out of range, a vertex of no face, or face normals that cancel;
    // vorlune::CheckFailedException when `faceNormals` is too short.
    cv::Point3f computeVertexNormal(const std::vector<cv::Point3f>& faceNormals, size_t vertexIndex) const;

    // Extent of the vertices along `direction` (not normalised): max - min of the projections.
    // Logs WARNING "empty mesh!" and returns 0 without vertices; throws
    // vorlune::CheckFailedException ("height >= 0.0f") when the projections are NaN.
    float getHeight(const cv::Vec3f& direction) const;
    // The vertex mean (with `vertexMean` or no faces), the centre of mass of a watertight mesh, or
    // the weighted triangle centre of an open one (each triangle weighs |(P1-P0).(P2-P0)|; the
    // vertex mean when those weights sum to zero or overflow). Throws cv::Exception (-215) without
    // vertices.
    cv::Point3f getCentroid(bool vertexMean) const;
    // Minimum and maximum of the vertices and, when `corners` is given, the box's eight corners
    // (x slowest, z fastest). Without vertices every output is left untouched.
    void computeBoundingBox(cv::Point3f* minPoint, cv::Point3f* maxPoint,
                            std::vector<cv::Point3f>* corners = nullptr) const;

    // Fills `output` with this mesh restricted to the listed faces, in list order (repeats
    // repeat); all vertices are kept, `vertex2faces` is rebuilt and the edge caches are left empty.
    // Texture coordinates and `faceIndex2patchIndex` follow their faces (a patch list that is not
    // one entry per face is emptied).
    // Throws vorlune::CheckFailedException, leaving `output` untouched, for an index >= faces.size().
    void getMeshSubsetFromFaces(const std::vector<size_t>& faceIndices, Mesh& output) const;
    // As above with the faces whose mask entry is set, in increasing order.
    void getMeshSubsetFromFaces(const std::vector<bool>& facesMask, Mesh& output) const;
    // As above with an 8-bit single-channel mask of one element per face (any shape, read in
    // row-major order). Throws vorlune::CheckFailedException for another type or element count.
    void getMeshSubsetFromFaces(const cv::Mat& facesMask, Mesh& output) const;
    // Fills `output` with this mesh without the listed faces (each removed once; indices past the
    // face count remove nothing); all vertices kept, `vertex2faces` rebuilt, edge caches rebuilt
    // when this mesh had them built; coordinates and patch indices follow as in the subset.
    void removeFacesFromMesh(const std::vector<size_t>& faceIndices, Mesh& output) const;
    void removeFacesFromMesh(const std::vector<bool>& facesMask, Mesh& output) const;
    // In-place forms: the result replaces every member of this mesh.
    void removeFacesFromMesh(const std::vector<size_t>& faceIndices);
    void removeFacesFromMesh(const std::vector<bool>& facesMask);
    // Fills `output` (cleared first; its blendshapes, isWatertight, encrypt and physicalUnits kept)
    // with the vertices whose mask element is non-zero and the faces whose vertices were all kept,
    // renumbered. Throws cv::Exception (-215) for a mask that is not 8-bit single-channel and
    // vorlune::CheckFailedException for a mask with more elements than vertices.
    void getMeshSubset(cv::Mat verticesMask, Mesh& output) const;
    // Fills `output` with the vertices some face uses (as getMeshSubset).
    void removeUnreferencedVertices(Mesh& output) const;
    // In-place form: every member not produced by the subset takes an empty mesh's value.
    void removeUnreferencedVertices();

    // Computes every face corner's texture coordinate (pixels of the texture) from the face's
    // patch: the corners are projected into the patch's source image and moved to its place in
    // the atlas; a face whose corner leaves its patch gets (0, rows - 1) per corner (WARNING
    // "projected vertex is outside of its texture patch: ...") and loses its patch. Faces run in
    // parallel (FillUvMappingLoopBody); the result is the same for any thread count. Refuses,
    // changing nothing: `faceIndex2patchIndex` not one entry per face (cv::Exception -215), a patch
    // index or a patched face's vertex index out of range or more than INT_MAX faces
    // (vorlune::CheckFailedException), a projection error.
    // Throws CancelException before it starts and after it has committed when the flag is set.
    void fillUvMapping();

    // Fills `output` with a copy of this mesh (blendshapes included, untransformed) whose vertices
    // are moved by `pose` and whose normals are turned by its rotation. `output` may be this mesh.
    void project3d(const PoseRT& pose, Mesh& output) const;
    // Moves this mesh in place by `pose`.
    void project3d(const PoseRT& pose);
    // The pose x' = R·(x - c), c the vertex mean, R the rotation turning the normalised
    // `currentVerticalDirection` onto `targetDirection` (expected of unit length); parallel
    // directions give no turn, opposite ones a half turn about an axis perpendicular to them.
    // Throws cv::Exception (-215) without vertices or when the first direction's length <= 1e-6.
    PoseRT getCanonicPose(cv::Point3d currentVerticalDirection, cv::Point3d targetDirection) const;
    // Moves this mesh by getCanonicPose of the two directions and returns that pose.
    PoseRT projectToCanonicPose(cv::Point3d currentVerticalDirection, cv::Point3d targetDirection);
    // Moves this mesh so that `plane` lands on `targetPlane` (whose normal should be of unit
    // length) and returns the pose applied; a result missing the target by more than 1e-6 is
    // logged at ERROR ("Invalid transform to canonic plane: ..."). Errors as getCanonicPose.
    PoseRT projectToCanonicPose(cv::Vec4f plane, cv::Vec4f targetPlane);
    // Turns this mesh into the MeshLab frame of the capture orientation and puts its centroid
    // at the origin; `plane` (moved along) and `pose` (the pose applied) are optional.
    // Throws cv::Exception (-215) for a mesh without vertices.
    void projectToMeshlabSystem(const DeviceOrientation& orientation, cv::Vec4f* plane, PoseRT* pose);
    // Selects the faces with all (`allVertices`) or any of their vertices strictly below
    // `threshold` in a·x + b·y + c·z + d (the plane not normalised). Fills `facesMask` (one entry
    // per face) and `subMesh` (getMeshSubsetFromFaces) when given; either may alias this mesh's
    // data. Throws vorlune::CheckFailedException, writing nothing, for a vertex index out of range.
    void getFacesOnPlaneOrBelow(const cv::Vec4f& plane, std::vector<bool>* facesMask, Mesh* subMesh,
                                float threshold, bool allVertices) const;

    // Groups the faces into `targetClustersCount` clusters by merging, again and again, the two
    // adjacent clusters (sharing a vertex pair) whose centres are closest; pieces that share no
    // vertex pair never merge, so more clusters may remain. `labels` gets one cluster number per
    // face, numbered by the clusters' lowest index. Rebuilds the edge caches when they do not fit
    // the faces. Deterministic: ties go to the smaller cluster indices. A face that lists itself
    // in `neighboringFaces` gives a WARNING line (its index) per listing each time its cluster
    // grows and the self-pair comes up. O(M + P log M) for M candidate merges of which P come up. Throws CancelException at its start
    // and at its end (labels written) when the flag is set, vorlune::CheckFailedException for a
    // vertex index out of range or for 2^31 faces or more.
    void facesClusterization(std::vector<size_t>& labels, size_t targetClustersCount);

    // Vertex positions, in the unit `physicalUnits` names.
    std::vector<cv::Point3f> vertices;
    // Empty, or one unit normal per vertex.
    std::vector<cv::Point3f> verticesNormals;
    // Polygons as ordered lists of vertex indices (the order gives the winding).
    std::vector<std::vector<size_t>> faces;
    PatchBasedParametrization parametrization;
    // Cache: (smaller face, larger face) -> the shared vertex pair (smaller index first).
    std::map<std::pair<size_t, size_t>, std::pair<size_t, size_t>> edges;
    // Cache: per vertex, the faces using it, in increasing order.
    std::vector<std::vector<size_t>> vertex2faces;
    // Cache: per face, the faces sharing a vertex pair with it, in increasing order.
    std::vector<std::vector<size_t>> neighboringFaces;
    // Cache: result of the last findEdgesFast.
    bool isWatertight;
    // When set, saving passes encryption to the writers.
    bool encrypt;
    // Length unit of `vertices`.
    PhysicalUnits physicalUnits;
    // Per blendshape name, the absolute position of every vertex.
    std::map<std::string, std::vector<cv::Point3f>> blendshapes;
};

// Replaces `points` by the positions of the face's vertices, in the face's order.
// Throws vorlune::CheckFailedException for a face index or vertex index out of range.
VELMORA_EXPORT void getFaceVertices(const std::vector<cv::Point3f>& vertices,
                                    const std::vector<std::vector<size_t>>& faces, size_t faceIndex,
                                    std::vector<cv::Point3f>& points);
VELMORA_EXPORT void getFaceVertices(const Mesh& mesh, size_t faceIndex, std::vector<cv::Point3f>& points);

// Texture coordinates between pixels of a texture and normalised form, in place. Normalising
// multiplies by the single-precision reciprocals of the size; the texture form refuses a texture
// without columns or rows (vorlune::CheckFailedException "Check failed: texture.cols && texture.rows "),
// the size form checks nothing. Denormalising multiplies by the size.
VELMORA_EXPORT void normalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Mat& texture);
VELMORA_EXPORT void normalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, int width, int height);
VELMORA_EXPORT void denormalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Mat& texture);
VELMORA_EXPORT void denormalizeMapping(std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Size& size);

}  // namespace vorlune
