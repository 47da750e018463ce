#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "ondrel/io/gltfCommon.hpp"
#include "ondrel/io/skeletonTypes.hpp"
#include "ondrel/utils/export.hpp"

// Reader of glTF 2.0 documents (.gltf text with external, named-stream or base64 "data:" buffers
// and images). The constructor reads everything and mirrors the sections as plain records holding
// the document's indices; GetMesh checks those indices as it extracts one combined mesh, its
// texture, morph targets, skeleton, bone frames, nodes and animations.

namespace vorlune {

// A document the reader refuses: the message names the document and the fault. Everything the
// document can get wrong ends here, never in a crash or an exception of another kind.
class VELMORA_EXPORT GltfReaderError : public std::runtime_error {
public:
    explicit GltfReaderError(const std::string& message) : std::runtime_error(message) {}
};

struct GltfBufferView {
    int buffer = -1;
    int byteOffset = 0;
    int byteLength = 0;
    int byteStride = 0;
    BufferViewTarget target = GLTF_NO_TARGET;
};

// The "sparse" part of an accessor; count 0 when it has none.
struct GltfSparse {
    int count = 0;
    int indicesBufferView = -1;
    int indicesByteOffset = 0;
    ComponentType indicesComponentType = ComponentType(0);
    int valuesBufferView = -1;
    int valuesByteOffset = 0;
};

struct GltfAccessor {
    int bufferView = -1;  // -1: zeros, unless sparse values replace some
    int byteOffset = 0;
    ComponentType componentType = ComponentType(0);
    int count = 0;
    std::string type;
    bool normalized = false;
    GltfSparse sparse;
};

// The first primitive of a mesh; -1 for an attribute it lacks.
struct GltfMesh {
    int indices = -1;
    int position = -1;
    int joints = -1;
    int weights = -1;
    int texcoord = -1;
    int skin = -1;  // from the last node that instantiates the mesh
    int mode = 4;   // triangles
    std::vector<int> targets;  // "POSITION" of each morph target, -1 when a target has none
};

struct GltfSkin {
    int inverseBindMatrices = -1;
    int skeleton = -1;
    std::vector<int> joints;
};

struct GltfNode {
    std::string name;
    int mesh = -1;
    int skin = -1;
    std::vector<float> matrix;       // empty or 16 values, column-major
    std::vector<float> translation;  // empty or 3
    std::vector<float> rotation;     // empty or 4: x, y, z, w
    std::vector<float> scale;        // empty or 3
    std::vector<int> children;
    int parent = -1;
};

// One channel with its sampler resolved; node -1 when the channel names no node.
struct GltfAnimationTarget {
    int node = -1;
    std::string path;
    int input = -1;
    int output = -1;
    std::string interpolation;
};

struct GltfAnimation {
    std::string name;
    std::vector<GltfAnimationTarget> targets;
};

// Bone frames of one animation: key time in seconds -> bones by id, posed as at that time.
using GltfBoneFrames = std::map<float, std::map<int, Bone>>;

class OutputBudget;  // internal to the reader
struct BoneWalk;     // internal to the reader

class VELMORA_EXPORT GltfReader {
public:
    // Reads the document at `path` with its buffers and images, resolved against its folder. A
    // document that cannot be opened, is no regular file, is binary glTF or does not parse logs one
    // ERROR and leaves the reader empty. Throws GltfReaderError for a document it refuses (a
    // refused or missing buffer, a wrong JSON kind, an index out of range, a cycle of nodes, a
    // required extension, buffer entries that repeat one source past a bound). Entries that name
    // one file or stream read it once: repeated buffers are copies of it, repeated images share
    // its decoded pixels. The copies may take 8 times the bytes of all distinct buffers, in
    // whatever order the entries come, or 64 MiB, whichever is larger ("data:" uris are not
    // repeats: each is decoded from its own text).
    explicit GltfReader(const std::string& path);
    // The same from the streams in `namesStreams`: `path` names the document, buffers and images
    // are looked up by their uri and never on disk. The streams are read only while this runs:
    // the member namesStreams keeps their pointers afterwards, but nothing reads through them.
    // Throws GltfReaderError when `path` is not among them or its stream is null or not good.
    GltfReader(const std::string& path, std::map<std::string, std::istream*>& namesStreams);
    ~GltfReader();

    // Appends to every non-null output the document's meshes combined into one (positions, three
    // vertex indices per triangle, two texture coordinates per triangle corner, one x y z list per
    // morph target), its skeleton and, per animation, the bones posed at each key time; sets
    // `*texture` to the first image (sharing its pixels) when the document has one; appends its
    // nodes and animations. Throws GltfReaderError for data it refuses and then changes no output.
    void GetMesh(std::vector<float>* xyz, std::vector<std::vector<size_t>>* faces, std::vector<float>* uv,
                 cv::Mat* texture, std::vector<std::vector<float>>* blendshapes, BonesData* bonesData,
                 std::vector<GltfBoneFrames>* boneFrames, std::vector<Node>* nodesData,
                 std::vector<Animation>* animationsData) const;

    // Reading in single steps, as GetMesh does it. Every step checks what it reads as GetMesh
    // does, including records a host edited (a negative offset, length, count or stride, an index
    // below -1), and throws GltfReaderError naming the document for an index, accessor or value it
    // refuses, also when `root` is no JSON object; its output is then unchanged. GetMesh gives the
    // same results faster.

    // Parses `stream` as the document and reads every section (replacing what the reader held).
    // Text that is binary glTF or no JSON object logs ERROR "Could not parse gltf file!" and
    // leaves the reader empty. Throws GltfReaderError for a stream that is not good or a section
    // it refuses. Buffers and images come from "data:" uris and buffer views and, for a reader
    // made from a path, from files beside that document; a reader made from streams reads no
    // stream but `stream` here, so a buffer uri naming one is refused and an image uri naming one
    // leaves that image empty (after a WARNING). ReadBuffers and ParseTextures do the same.
    void init(std::istream& stream);
    // One section of `root` each, appended to its records: 0 when the section was read, -1 (after
    // an ERROR line "Unable to parse <section>: ...") when it is missing or not an array.
    // ParseAnimations and ParseTextures return -1 whatever they read. What a step derives from
    // positions in the document (a repeated buffer's copy, a node's parent, a mesh's skin from the
    // nodes of the latest ParseNodes, an image from the views and buffers of the latest
    // ParseBufferViews and ReadBuffers) is what a fresh reader of the edited `root` derives, and
    // lands in the records the step appends, never in records of an earlier run.
    int ReadBuffers();
    int ParseBufferViews();
    int ParseAccessors();
    int ParseNodes();
    int ParseMeshes();
    int ParseSkins();
    int ParseAnimations();
    int ParseTextures();

    // Address of the first element of `accessor` inside its buffer when it has the given component
    // type and type, and its buffer view and every element lie inside the data; null with an ERROR
    // line otherwise (also for an accessor without view or with sparse values). A host casts it to
    // the element type; elements lie byteStride apart when the view gives one.
    void* GetDataPointer(int accessor, ComponentType componentType, std::string type);
    const void* GetDataPointer(int accessor, ComponentType componentType, std::string type) const;

    // Appends the count / 3 triangles of index accessor `accessor`, each index plus `offset`
    // (which must not be negative); returns their number.
    int ReadFaces(int accessor, std::vector<std::vector<size_t>>& faces, int offset) const;
    // Appends the x y z floats of a "VEC3" float accessor; returns its count.
    int ReadVertices(int accessor, std::vector<float>& xyz) const;
    // Appends the two texture coordinates per element of a "VEC2" accessor (floats, or normalized
    // unsigned bytes or shorts); returns its count.
    int ReadVerticesUv(int accessor, std::vector<float>& uv) const;
    // Brings the joints of the mesh's skin and all their ancestors into `bonesData.bones` and
    // appends the joints not yet listed to `bonesData.joints`; each new joint's bone gets its
    // inverse bind matrix as stored (into a new 4x4 float matrix when the bone's is of another
    // shape or type). `root` becomes the topmost ancestor of the last joint. A mesh without skin
    // changes nothing. Linear in the joints and the ancestors not yet present.
    void ReadBones(const GltfMesh& mesh, BonesData& bonesData) const;
    // Appends `verticesCount` lists of four links (joint index into the mesh's skin, weight) from
    // JOINTS_0 and WEIGHTS_0, zero links when the mesh has neither. Refuses accessors whose count
    // is not `verticesCount` and joint indices beyond the skin's joints.
    void ReadJointsAndWeights(const GltfMesh& mesh, int verticesCount, std::vector<std::vector<BoneLink>>& links) const;
    // Adds the bone of node `nodeIdx` (its rest transform) and of each of its ancestors to `bones`
    // where missing, lists `childIdx` (-1: none) among the node's children and each node among its
    // parent's, each once; returns the topmost ancestor.
    int AddNodeAndParentsToBones(int nodeIdx, int childIdx, std::map<int, Bone>& bones) const;
    // The bone frames of animation `animation`: for every bone of `bones` that its channels drive,
    // at every time of the bone's key list (the sorted union of its channels' key times), a copy
    // of the rest bone with each driven property as its channel gives it at that time.
    void ReadAnimation(int animation, const std::map<int, Bone>& bones, GltfBoneFrames& frames) const;
    // Sets the property of `bone` that the channel drives to the channel's value at key `frame`
    // (into a new 3x1 or 4x1 float matrix when the bone's is of another shape or type); logs
    // WARNING "Unknown animated property: <path>" for other paths.
    void ReadAnimatedPropertyForBone(int frame, Bone* bone, const GltfAnimationTarget& animationTarget) const;

    Json::Value root;
    std::string baseDirectory;
    std::vector<std::vector<char>> buffers;
    std::vector<GltfBufferView> bufferViews;
    std::vector<GltfAccessor> accessors;
    std::vector<GltfMesh> meshes;
    std::vector<GltfSkin> skins;
    std::vector<GltfNode> nodes;
    std::vector<GltfAnimation> animations;
    std::vector<std::pair<std::string, cv::Mat>> textures;
    std::map<std::string, std::istream*> namesStreams;

private:
    struct Extraction;
    struct MeshParts;

    // The bytes the document came with, its text and its buffers (a source several entries name
    // counted once): what the extraction may output is proportional to them.
    size_t inputBytes() const;

    void readSections();
    // The bytes a uri names: a base64 "data:" uri, a named stream (only while the stream
    // constructor runs), or a regular file beside the document. Returns the fault (a refused uri,
    // nothing found), or the empty string on success.
    std::string readUri(std::string_view uri, std::vector<char>& bytes) const;
    std::string imageBytes(const Json::Value& image, const std::string& where, std::string& bytes) const;
    // Every index between the records in range, node arrays of their fixed sizes, no node among
    // its own descendants: what the extraction follows without further checks.
    void checkReferences() const;

    void readGeometry(Extraction& out) const;
    void readTriangles(size_t mesh, const MeshParts& part, bool withUv, Extraction& out) const;
    std::vector<int> addSkin(int skin, BonesData& bones, BoneWalk& walk) const;
    int addBoneChain(int nodeIdx, int childIdx, std::map<int, Bone>& bones, BoneWalk& walk) const;
    void readLinks(const GltfMesh& mesh, size_t verticesCount, std::vector<std::vector<BoneLink>>& links) const;
    void readBoneFrames(Extraction& out) const;
    void readAnimationFrames(int animation, const std::map<int, Bone>& bones, GltfBoneFrames& frames,
                             OutputBudget& budget) const;
    void readNodes(Extraction& out) const;
    void readAnimations(Extraction& out) const;

    std::string document_;      // the path the reader was given, for messages
    bool fromStreams_ = false;  // uris name streams, never files
    size_t documentBytes_ = 0;  // length of the document text
    size_t repeatedBufferBytes_ = 0;  // buffers that copy an earlier entry's source
    // Where the latest ReadBuffers, ParseBufferViews and ParseNodes began in their records: the
    // positions later steps read in the document's indices count from there.
    size_t documentBuffers_ = 0, documentViews_ = 0, documentNodes_ = 0;
    // The constructor's streams while it runs, null afterwards: the host may let them go.
    const std::map<std::string, std::istream*>* streamsInUse_ = nullptr;
};

}  // namespace vorlune
