// Binary PLY files with point outputs: the stream and path readers and the writer.

#include <glog/logging.h>

#include <cstring>
#include <sstream>

#include "modelFileBytes.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/plyHeader.hpp"
#include "plyLayout.hpp"
#include "plyReading.hpp"
#include "plyWriterInputs.hpp"

namespace ondrel {
namespace {

// Reads a whole PLY held in memory into the point outputs. Outputs change only when the file is
// read in full; a refused file logs one ERROR line naming `source` and returns false.
bool readPointPly(const char* data, std::size_t size, const std::string& source, std::vector<cv::Point3f>* vertices,
                  std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                  std::vector<std::vector<cv::Point2d>>* uvMapping, std::string* textureName,
                  PhysicalUnits* physicalUnits, std::vector<cv::Vec4b>* verticesColors,
                  std::vector<float>* verticesWeights, std::vector<std::string>* textureNames,
                  std::vector<int>* facesTextureIndices) {
    // The header is parsed on its own first, so the output pointers can be compared with what it
    // declares before the body is decoded. A refused header returns before any output is touched.
    ply::Header header;
    if (!detail::readPlyHeader(data, size, source, header)) return false;
    const ply::HeaderParts parts = ply::describe(header);
    // A wanted output that the header lacks is logged as a WARNING and its pointer is nulled. The
    // request below then skips that part, and the caller's vector keeps its contents.
    if (vertices && !parts.vertex.positions) {
        LOG(WARNING) << "Error: vertices doesn't exist in mesh file.";
        vertices = nullptr;
    }
    if (verticesNormals && !parts.vertex.normals) {
        LOG(WARNING) << "Error: normals doesn't exist in mesh file.";
        verticesNormals = nullptr;
    }
    if (faces && !parts.faces) {
        LOG(WARNING) << "Error: faces doesn't exist in mesh file.";
        faces = nullptr;
    }
    if (uvMapping && !parts.uvMapping) {
        LOG(WARNING) << "Error: uvMapping doesn't exist in mesh file.";
        uvMapping = nullptr;
    }
    if (verticesColors && !parts.vertex.colors) {
        LOG(WARNING) << "Error: vertices colors doesn't exist in mesh file.";
        verticesColors = nullptr;
    }
    if (verticesWeights && !parts.vertex.weights) {
        LOG(WARNING) << "Error: vertices weights doesn't exist in mesh file.";
        verticesWeights = nullptr;
    }
    // Unlike the parts above, missing texture indices are dropped without a warning.
    if (!parts.textureIndices) facesTextureIndices = nullptr;
    // A header that declares normals without positions, or uv coordinates without faces, fails
    // these checks.
    detail::plyAssert(parts.vertex.positions || !parts.vertex.normals, "existVertices || !existVerticesNormals",
                      "loadModelFromBinPLY", __LINE__);
    detail::plyAssert(parts.faces || !parts.uvMapping, "existFaces || !existUvMapping", "loadModelFromBinPLY",
                      __LINE__);

    // The request mirrors the pointers that remain, so the body decoder unpacks only the columns
    // some output will receive. The uv coordinates are requested per face corner.
    ply::Request request;
    request.vertex.positions = vertices != nullptr;
    request.vertex.normals = verticesNormals != nullptr;
    request.vertex.colors = verticesColors != nullptr;
    request.vertex.weights = verticesWeights != nullptr;
    request.faces = faces != nullptr;
    request.uv = uvMapping ? ply::UvMode::PerCorner : ply::UvMode::None;
    request.textureIndices = facesTextureIndices != nullptr;
    ply::Body body;
    // A decode fault returns before the first assignment below. Every output therefore changes
    // together, or none does.
    if (detail::readPlyBody(data, size, source, header, request, body) != ply::DecodeFault::None) return false;

    // Nothing below can fail. The vectors are swapped in, so the decoded buffers move without
    // copying, and the caller's old contents end up in body, which frees them.
    if (physicalUnits) *physicalUnits = detail::plyUnits(header);
    if (textureName) *textureName = detail::firstTextureName(header);
    if (textureNames) *textureNames = header.textureNames;
    if (vertices) vertices->swap(body.positions);
    if (verticesNormals) verticesNormals->swap(body.normals);
    if (verticesWeights) verticesWeights->swap(body.weights);
    if (verticesColors) {
        // Alpha is not stored by this reader: entries the caller had keep theirs, new ones get 0.
        verticesColors->resize(body.colors.size(), cv::Vec4b(0, 0, 0, 0));
        for (std::size_t i = 0; i < body.colors.size(); ++i)
            for (int c = 0; c < 3; ++c) (*verticesColors)[i][c] = body.colors[i][c];
    }
    if (faces) faces->swap(body.faces);
    if (uvMapping) uvMapping->swap(body.uvMapping);
    if (facesTextureIndices) facesTextureIndices->swap(body.textureIndices);
    return true;
}

template <typename T>
inline char* put(char* out, T value) {
    std::memcpy(out, &value, sizeof(T));
    return out + sizeof(T);
}

}  // namespace

// Reads the rest of the stream into memory and parses it there. Refusals name the source "PLY
// stream", and this overload loads no texture image.
void loadModelFromBinPLY(std::istream& stream, std::vector<cv::Point3f>* vertices,
                         std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                         std::vector<std::vector<cv::Point2d>>* uvMapping, std::string* textureName,
                         PhysicalUnits* physicalUnits, std::vector<cv::Vec4b>* verticesColors,
                         std::vector<float>* verticesWeights, std::vector<std::string>* textureNames,
                         std::vector<int>* facesTextureIndices) {
    std::string bytes;
    detail::readStreamBytes(stream, bytes);
    readPointPly(bytes.data(), bytes.size(), "PLY stream", vertices, verticesNormals, faces, uvMapping, textureName, physicalUnits,
                 verticesColors, verticesWeights, textureNames, facesTextureIndices);
}

// Reads the whole file into memory, decrypting it when encrypted is set. An unreadable file is
// logged at INFO level and leaves every output untouched.
void loadModelFromBinPLY(const std::string& path, std::vector<cv::Point3f>* vertices,
                         std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                         std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture, std::string* textureName,
                         PhysicalUnits* physicalUnits, std::vector<cv::Vec4b>* verticesColors,
                         std::vector<float>* verticesWeights, std::vector<std::string>* textureNames,
                         std::vector<int>* facesTextureIndices, bool encrypted) {
    detail::PlyFileBytes bytes;
    if (!bytes.read(path, encrypted)) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    // The texture name always goes into a local, so loadTexture can find the image even when the
    // caller wants no name. A refused file returns before any texture is loaded.
    std::string localTextureName;
    if (!readPointPly(bytes.data(), bytes.size(), path, vertices, verticesNormals, faces, uvMapping, &localTextureName,
                      physicalUnits, verticesColors, verticesWeights, textureNames, facesTextureIndices))
        return;
    // The file bytes are given up before the texture image is loaded, and nothing after this point
    // reads them.
    bytes.release();
    loadTexture(path, localTextureName, texture, textureName);
}

void saveModelToBinPLY(const std::string& path, const std::vector<cv::Point3f>* vertices,
                       const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
                       const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                       const cv::Mat* texture, const std::vector<int>* facesFlags,
                       const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt,
                       const std::vector<cv::Vec4b>* verticesColors, const std::vector<float>* verticesWeights,
                       const std::vector<std::string>* textureNames, const std::vector<int>* facesTextureIndices) {
    // In the order of the struct's fields.
    detail::PlyWriterInputs in{vertices, verticesNormals, faces,          uvMapping,       facesFlags,
                               comments, textureNames,    verticesColors, verticesWeights, facesTextureIndices};
    // singleName is storage that takeGivenLists may use for a one-name list built from
    // textureName, so it is declared here to outlive in. dumpPlyHeader below dereferences
    // in.textureNames without a null check.
    std::vector<std::string> singleName;
    detail::takeGivenLists(in, textureName, singleName);
    // All list-length and index checks run here, before any byte is sized or written. The extra
    // condition refuses uv coordinates without faces.
    detail::checkPlyWriterInputs(path, in, in.faces || !in.uvMapping, "saveFaces || !saveUvMapping",
                                 "saveModelToBinPLY");

    const std::size_t vertexCount = in.vertices ? in.vertices->size() : 0;
    const std::size_t faceCount = in.faces ? in.faces->size() : 0;
    const std::string header = dumpPlyHeader(
        *in.textureNames, in.vertices != nullptr, in.verticesNormals != nullptr, in.faces != nullptr,
        in.uvMapping != nullptr, in.facesFlags != nullptr, in.facesTextureIndices != nullptr, true, vertexCount,
        faceCount, comments, physicalUnits, in.verticesColors != nullptr, in.verticesWeights != nullptr);

    // The whole file is sized first and filled in place, then written in one go.
    const std::size_t vertexRecord =
        12 + (in.verticesNormals ? 12 : 0) + (in.verticesColors ? 4 : 0) + (in.verticesWeights ? 4 : 0);
    // The total size is the header plus one vertex record per vertex. A record is 12 bytes of
    // position, plus 12 for a normal, 4 for RGBA and 4 for a weight when present. Each face adds a
    // count byte and 4 bytes per index. With uv it also adds a second count byte and 8 bytes per
    // corner, and 4 bytes each for a texture index and a flag. For example, a triangle with only
    // uv takes 1 + 12 + 1 + 24 = 38 bytes. The fill loops below must write exactly these fields in
    // this order.
    std::size_t size = header.size() + vertexCount * vertexRecord;
    for (std::size_t i = 0; i < faceCount; ++i) {
        const std::size_t n = (*in.faces)[i].size();
        size += 1 + 4 * n + (in.uvMapping ? 1 + 8 * n : 0) + (in.facesTextureIndices ? 4 : 0) + (in.facesFlags ? 4 : 0);
    }
    detail::ByteBuffer file(size);
    char* out = file.data();
    std::memcpy(out, header.data(), header.size());
    out += header.size();
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const cv::Point3f& v = (*in.vertices)[i];
        out = put(out, v.x);
        out = put(out, v.y);
        out = put(out, v.z);
        if (in.verticesNormals) {
            const cv::Point3f& n = (*in.verticesNormals)[i];
            out = put(out, n.x);
            out = put(out, n.y);
            out = put(out, n.z);
        }
        if (in.verticesColors) {
            std::memcpy(out, &(*in.verticesColors)[i][0], 4);
            out += 4;
        }
        if (in.verticesWeights) out = put(out, (*in.verticesWeights)[i]);
    }
    for (std::size_t i = 0; i < faceCount; ++i) {
        const std::vector<size_t>& face = (*in.faces)[i];
        const std::size_t n = face.size();
        *out++ = static_cast<char>(static_cast<unsigned char>(n));
        for (size_t index : face) out = put(out, static_cast<std::int32_t>(index));
        if (in.uvMapping) {
            *out++ = static_cast<char>(static_cast<unsigned char>(2 * n));
            for (const cv::Point2d& uv : (*in.uvMapping)[i]) {
                out = put(out, static_cast<float>(uv.x));
                out = put(out, static_cast<float>(1.0 - uv.y));
            }
        }
        // The texture index, then the flag, follow the uv list. This order must match the
        // properties dumpPlyHeader declares and the sizing above.
        if (in.facesTextureIndices) out = put(out, static_cast<std::int32_t>((*in.facesTextureIndices)[i]));
        if (in.facesFlags) out = put(out, static_cast<std::int32_t>((*in.facesFlags)[i]));
    }

    // The buffer is passed to writePlyAndTexture along with encrypt, texture and textureName.
    detail::writePlyAndTexture(path, file.data(), size, encrypt, texture, textureName);
}

}  // namespace ondrel
