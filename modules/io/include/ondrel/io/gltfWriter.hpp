#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "ondrel/io/gltfCommon.hpp"
#include "ondrel/io/skeletonTypes.hpp"
#include "ondrel/utils/export.hpp"

// Writing glTF 2.0: one document in memory (a JSON tree and one byte buffer) written as a ".gltf"
// text with its buffer in a file beside it or embedded as a data URI. Every object of the document
// lists its members sorted by name; every bufferView starts at a multiple of 4 bytes.

namespace vorlune {

// Appends `value` to `array` (a null value becomes an array) and returns its index.
VELMORA_EXPORT int InsertToJsonArray(Json::Value& array, Json::Value value);

// The "buffers" entry of `length` bytes at `data`. With a path the bytes are written to that file
// (replaced whole or left as it was) and the uri is its file name, percent-encoded; with an empty
// path the uri is "data:application/octet-stream;base64," and the standard Base64 text. Throws
// std::invalid_argument for a negative length or null data, std::runtime_error naming the path
// when the file cannot be written.
VELMORA_EXPORT Json::Value CreateBuffer(const char* data, int length, std::string bufferPath);

// Reads the file that `buffer.uri` names (percent-decoded, relative to `folder`) whole into
// `buffer.data`; returns 0. Throws std::runtime_error naming the path for a data, absolute or ".."
// uri and for a file it cannot read whole; `buffer.data` is then unchanged.
VELMORA_EXPORT int ReadBuffer(std::string folder, GltfBuffer& buffer);

// A bufferView entry; "target" only when non-zero, "byteStride" only when `byteStride` is given.
VELMORA_EXPORT Json::Value CreateBufferView(int buffer, int byteOffset, int byteLength, BufferViewTarget target,
                                            const int* byteStride);

// An accessor entry; "min" and "max" (copies) only when given.
VELMORA_EXPORT Json::Value CreateAccessor(int bufferView, int byteOffset, ComponentType componentType, int count,
                                          std::string type, const Json::Value* min, const Json::Value* max);

// A mesh of one triangle primitive with "POSITION", "TEXCOORD_0" and "indices".
VELMORA_EXPORT Json::Value CreateMesh(int indices, int positions, int textureCoordinates);

// An animation of one "LINEAR" sampler (input, output) and one channel driving `path` of `node`.
VELMORA_EXPORT Json::Value CreateAnimation(int node, int input, int output, std::string path, std::string name);

// Per-axis minimum and maximum of the x, y, z triples of `points`, as JSON arrays of three reals.
// Throws std::invalid_argument for a null pointer or fewer than three floats.
VELMORA_EXPORT void FindBounds(const std::vector<float>* points, Json::Value& min, Json::Value& max);

// Builds one glTF document. Every Add checks its whole input before it appends anything: a refused
// call throws std::invalid_argument and leaves the writer as it was. Index arguments must name
// entries added before. The buffer is refused past 2^31 - 1 bytes. One thread at a time.
class VELMORA_EXPORT GltfWriter {
public:
    // A document holding only "asset": {"version": "2.0"}.
    GltfWriter();

    // Writes the document with one "buffers" entry of its own (none for an empty buffer) to
    // `gltfPath` and the buffer to `bufferPath`, or embedded as a data URI when that is empty. The
    // uri is the buffer's path relative to the .gltf's folder, percent-encoded. Both files are
    // replaced only once both are complete; the writer is left unchanged. Throws std::runtime_error
    // naming the path when the document refers to missing or mismatched entries or a file cannot
    // be written (old files kept, no temporaries left).
    void WriteToFile(const std::string& gltfPath, const std::string& bufferPath) const;

    // The document as the JSON library's styled text (Json::StyledWriter), without "buffers".
    std::string GetJson() const;

    // Adds a mesh, its node (appended to scene 0) and returns the mesh index. Faces of k corners
    // are fanned into triangles (c0, ci, ci+1), each corner keeping its coordinate pair; the pairs
    // are compared as float32. Vertices whose corners carry different pairs are split: vertices
    // keep their indices and copies follow. Refuses null or empty arrays, faces under 3 corners,
    // indices past the vertices, coordinate lists not matching their faces (ERROR "Unexpected face
    // size: <n>") and non-finite values. O(C log C) in the corner count.
    int AddModel(const std::vector<cv::Point3f>* vertices, const std::vector<std::vector<size_t>>* faces,
                 const std::vector<std::vector<cv::Point2d>>* uvMapping);
    // Flat form: x, y, z per vertex (a multiple of 3 floats), triangles only, six floats (u, v per
    // corner) per face. Otherwise as the point form.
    int AddModel(const std::vector<float>* vertices, const std::vector<std::vector<size_t>>* faces,
                 const std::vector<float>* uvMapping);

    // Embeds `image` as a JPEG data URI and makes it the base colour of `mesh`. 16-bit images are
    // scaled by 1/257, float ones by 255, grey with alpha is taken as grey. Refuses an empty image,
    // other channel counts and depths, a missing mesh; a failed encoding throws std::runtime_error.
    void AddTexture(int mesh, const cv::Mat& image);
    // The same with an image the uri names (not checked).
    void AddTexture(int mesh, const std::string& uri);
    // Makes the existing `image` the base colour of the existing `mesh` through a new texture and
    // material.
    void AddImage(int mesh, int image);

    // Adds morph targets to `mesh`: per target one displacement per vertex given to AddModel (3
    // floats each, copied to the split vertices), or per element of the POSITION accessor of a mesh
    // the host built in `root`; the mesh's weights start at 0. An empty list
    // changes nothing. Another length logs ERROR "Invalid blendshapes buffer! Expected: <bytes>,
    // actually: <bytes>" and is refused, as are non-finite values.
    void AddBlendshapes(int mesh, const std::vector<std::vector<cv::Point3f>>& targets);
    void AddBlendshapes(int mesh, const std::vector<std::vector<float>>& targets);

    // Animates the morph weights of `node` (whose mesh has one target per column of the CV_32F
    // single-channel `weights`) with one row per key at times i * frameDuration. Refuses an empty
    // matrix, non-finite values, a duration that is not finite or, with more than one row, not
    // positive.
    void AddAnimation(int node, std::string name, cv::Mat& weights, float frameDuration);

    // Adds the skin of `modelId` and replaces "nodes" by `nodes`; scene 0 becomes their roots. The
    // nodes must form a forest; joints are distinct nodes marked isJoint under one common root.
    // Links: four per vertex (as AddBlendshapes counts them) with finite weights >= 0 of positive
    // sum and bones below the joint count, written as given, also those without weight; a bone
    // listed twice is merged into its first link, and the weights are normalised to the sum 1 in
    // float32. Refusals carry the failed condition as their text. Linear in nodes, joints and links.
    void AddSkeleton(int modelId, const std::vector<Node>& nodes, const BonesData& bonesData);

    // Adds node animations (animation i of `nodesAnimation` drives node i): per animation every
    // key list in order, also one no channel uses, then its channels. Key lists must be non-empty,
    // finite, >= 0 and increasing; quaternions finite and non-zero (written normalised);
    // coefficient lists as long as the node mesh's target count. An animation without any channel
    // is not written (its key lists are), with a WARNING. The first argument is not read.
    void AddAnimations(int, const std::vector<Animation>& animations);

    Json::Value root;
    std::vector<char> buffer;
    int bufferIndex = 0;
    double epsilon = 1e-7;

private:
    // What AddModel did to a mesh's vertices, so per-vertex data can follow the split.
    struct MeshVertices {
        size_t givenCount = 0;               // vertices the caller gave
        std::vector<uint32_t> sourceOfCopy;  // per appended copy, the vertex it copies
        int positionAccessor = -1;           // the accessor AddModel made for the positions
    };
    // The vertices per-vertex data of a mesh is given for, and the copies that follow them.
    struct VertexLayout {
        size_t givenCount;
        const std::vector<uint32_t>& sourceOfCopy;
    };

    // Grows `buffer` by `size` bytes and returns the offset of the new bytes; refuses growth past
    // 2^31 - 1 bytes.
    size_t appendBytes(size_t size);
    // The vertices of `mesh`: as AddModel split them, or, for a mesh the host built in `root`, one
    // per element of its POSITION accessor. Refuses (naming `operation`) a missing mesh and a
    // first primitive without a POSITION accessor of 1 to 2^31 - 1 elements.
    VertexLayout meshVertices(int mesh, const char* operation) const;
    int appendFloatView(const std::vector<float>& values, BufferViewTarget target, const int* byteStride);
    // Morph targets of `floatCounts[t]` floats at `targets[t]`.
    void addTargets(int mesh, const std::vector<const float*>& targets, const std::vector<size_t>& floatCounts);

    std::vector<MeshVertices> meshVertices_;
};

}  // namespace vorlune
