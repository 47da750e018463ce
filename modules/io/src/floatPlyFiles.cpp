// Binary PLY files read into and written from flat float arrays.

#include <glog/logging.h>

#include <stdexcept>

#include "modelFileBytes.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "plyLayout.hpp"
#include "plyReading.hpp"
#include "plyWriterInputs.hpp"

namespace ondrel {
namespace {

// Decodes PLY bytes into whichever outputs are non-null; when the header or body reader rejects
// the file it returns early, with every output, textureName and physicalUnits included, left as it
// was.
void readFloatPly(const char* data, std::size_t size, const std::string& source, std::vector<float>* vertices,
                  std::vector<float>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                  std::vector<float>* uvMapping, PhysicalUnits* physicalUnits, std::string* textureName) {
    ply::Header header;
    if (!detail::readPlyHeader(data, size, source, header)) return;
    const ply::HeaderParts parts = ply::describe(header);
    const bool existFacesTextureIndices = parts.textureIndices;
    // Faces with texture index lists are not handled by this float reader, so such a file fails
    // the check.
    VORLUNE_CHECK(!existFacesTextureIndices);
    // Normals without positions, or uv without faces, are rejected as inconsistent.
    detail::plyAssert(parts.vertex.positions || !parts.vertex.normals, "existVertices || !existVerticesNormals",
                      "loadModelFromBinPLYinFloat", __LINE__);
    detail::plyAssert(parts.faces || !parts.uvMapping, "existFaces || !existUvMapping", "loadModelFromBinPLYinFloat",
                      __LINE__);

    // Asks the body reader only for parts that are both wanted and present in the header.
    ply::Request request;
    request.vertex.positions = vertices && parts.vertex.positions;
    request.vertex.normals = verticesNormals && parts.vertex.normals;
    request.faces = faces && parts.faces;
    request.uv = uvMapping && parts.uvMapping ? ply::UvMode::FlatTriangles : ply::UvMode::None;
    ply::Body body;
    if (detail::readPlyBody(data, size, source, header, request, body) != ply::DecodeFault::None) return;

    const std::size_t vertexCount = static_cast<std::size_t>(header.count("vertex"));
    const std::size_t faceCount = static_cast<std::size_t>(header.count("face"));
    if (textureName) *textureName = detail::firstTextureName(header);
    if (physicalUnits) *physicalUnits = detail::plyUnits(header);
    // Given outputs are sized from the header even where the file lacks their part.
    if (vertices) vertices->resize(3 * vertexCount);
    if (verticesNormals) verticesNormals->resize(3 * vertexCount);
    // Unlike vertices and normals, faces and uv are sized only when requested, so a given but
    // absent faces or uv keeps its earlier contents.
    if (request.faces) faces->resize(faceCount);
    if (request.uv != ply::UvMode::None) uvMapping->resize(6 * faceCount);
    if (vertices && !parts.vertex.positions) LOG(INFO) << "Error: vertices doesn't exist in mesh file.";
    if (verticesNormals && !parts.vertex.normals) LOG(INFO) << "Error: normals doesn't exist in mesh file.";
    if (faces && !parts.faces) LOG(INFO) << "Error: faces doesn't exist in mesh file.";
    if (uvMapping && !parts.uvMapping) LOG(INFO) << "Error: uvMapping doesn't exist in mesh file.";

    // Interleaves points as x y z, so vertex 2 fills floats 6, 7 and 8.
    if (request.vertex.positions)
        for (std::size_t i = 0; i < vertexCount; ++i) {
            (*vertices)[3 * i] = body.positions[i].x;
            (*vertices)[3 * i + 1] = body.positions[i].y;
            (*vertices)[3 * i + 2] = body.positions[i].z;
        }
    if (request.vertex.normals)
        for (std::size_t i = 0; i < vertexCount; ++i) {
            (*verticesNormals)[3 * i] = body.normals[i].x;
            (*verticesNormals)[3 * i + 1] = body.normals[i].y;
            (*verticesNormals)[3 * i + 2] = body.normals[i].z;
        }
    // Swapping moves the decoded lists out without copying; the caller's old contents go to body
    // and are freed with it.
    if (request.faces) faces->swap(body.faces);
    if (request.uv != ply::UvMode::None) uvMapping->swap(body.flatUv);
}

}  // namespace

// Reads the whole stream into memory and decodes it under the name "PLY stream" for messages; a
// rejected file leaves the outputs untouched, with no result to tell the caller.
void loadModelFromBinPLYinFloat(std::istream& stream, std::vector<float>* vertices,
                                std::vector<float>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                                std::vector<float>* uvMapping, PhysicalUnits* physicalUnits, std::string* textureName) {
    std::string bytes;
    detail::readStreamBytes(stream, bytes);
    readFloatPly(bytes.data(), bytes.size(), "PLY stream", vertices, verticesNormals, faces, uvMapping, physicalUnits, textureName);
}

// Returns false only when the file bytes cannot be read, with encrypted passed on to the file
// reader; a file whose header or body is rejected still returns true with outputs as they were.
bool loadModelFromBinPLYinFloat(const std::string& path, bool encrypted, std::vector<float>* vertices,
                                std::vector<float>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                                std::vector<float>* uvMapping, PhysicalUnits* physicalUnits, std::string* textureName) {
    detail::PlyFileBytes bytes;
    if (!bytes.read(path, encrypted)) return false;
    readFloatPly(bytes.data(), bytes.size(), path, vertices, verticesNormals, faces, uvMapping, physicalUnits,
                 textureName);
    return true;
}

// Reads the file unencrypted; when it cannot be read, only logs and returns.
void loadModelFromBinPLYinFloat(const std::string& path, std::vector<float>* vertices,
                                std::vector<float>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                                std::vector<float>* uvMapping, PhysicalUnits* physicalUnits, std::string* textureName) {
    detail::PlyFileBytes bytes;
    if (!bytes.read(path, false)) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    readFloatPly(bytes.data(), bytes.size(), path, vertices, verticesNormals, faces, uvMapping, physicalUnits,
                 textureName);
}

// Regroups the flat arrays into points and per-face corner lists and hands them to
// saveModelToBinPLY without normals or the other optional parts; malformed sizes throw
// std::invalid_argument before anything is written.
void saveFloatModelToBinPLY(const std::string& path, const std::vector<float>* vertices,
                            const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                            const std::string& textureName, const cv::Mat* texture,
                            const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt) {
    if (vertices && vertices->size() % 3 != 0)
        throw std::invalid_argument("cannot write PLY file " + path + ": " + std::to_string(vertices->size()) +
                                    " vertex floats are not a whole number of x y z triples");
    // A null vertices pointer is passed on as null, not as an empty point list.
    std::vector<cv::Point3f> points;
    if (vertices) {
        points.resize(vertices->size() / 3);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = cv::Point3f((*vertices)[3 * i], (*vertices)[3 * i + 1], (*vertices)[3 * i + 2]);
    }
    std::vector<std::vector<cv::Point2d>> corners;
    // uv is written only together with faces; uv given without faces is dropped.
    const bool withUv = faces && uvMapping;
    if (withUv) {
        if (uvMapping->size() / 6 < faces->size())
            throw std::invalid_argument("cannot write PLY file " + path + ": " + std::to_string(uvMapping->size()) +
                                        " texture floats for " + std::to_string(faces->size()) +
                                        " faces, six per face are needed");
        corners.resize(faces->size());
        for (std::size_t i = 0; i < faces->size(); ++i) {
            // Face i takes floats 6i to 6i + 5 as three u v pairs, so face 2 reads floats 12 to
            // 17.
            const float* uv = &(*uvMapping)[6 * i];
            corners[i] = {cv::Point2d(uv[0], uv[1]), cv::Point2d(uv[2], uv[3]), cv::Point2d(uv[4], uv[5])};
        }
    }
    saveModelToBinPLY(path, vertices ? &points : nullptr, nullptr, faces, withUv ? &corners : nullptr, textureName,
                      texture, nullptr, comments, physicalUnits, encrypt, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ondrel
