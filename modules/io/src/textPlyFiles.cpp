// ASCII PLY files: reader and writer.

#include <glog/logging.h>

#include <charconv>
#include <cstring>

#include "modelFileBytes.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/io/plyHeader.hpp"
#include "ondrel/utils/check.hpp"
#include "plyLayout.hpp"
#include "plyReading.hpp"
#include "plyWriterInputs.hpp"

namespace ondrel {
namespace {

// Appends a number as the standard stream would print it (six significant digits, "%g" form).
void appendNumber(std::string& out, double value) {
    // Thirty-two bytes hold any six-digit general form of a double, sign and exponent included (as
    // in "-1.23457e-308"), so to_chars cannot run out of room and result.ptr marks the end of the
    // written text.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, long long value) {
    // A long long takes at most 20 characters with its sign, so 24 bytes always suffice.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

}  // namespace

// The file's bytes are read, then its header, and then only the parts both requested and present
// are decoded into a body. Those parts are swapped into the caller's vectors at the end, so a part
// that is not requested or not in the file leaves its output as it was.
void loadModelFromTextPLY(const std::string& path, std::vector<cv::Point3f>* vertices,
                          std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                          std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture, std::string* textureName,
                          PhysicalUnits* physicalUnits, std::vector<float>* verticesWeights) {
    detail::PlyFileBytes bytes;
    // If the bytes cannot be read, the function logs and returns before any output is touched.
    if (!bytes.read(path, false)) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    ply::Header header;
    if (!detail::readPlyHeader(bytes.data(), bytes.size(), path, header)) return;
    const ply::HeaderParts parts = ply::describe(header);
    const bool existVertices = parts.vertex.positions, existVerticesNormals = parts.vertex.normals;
    // Normals without positions fail the check, and texture coordinates without faces go to
    // plyAssert.
    VORLUNE_CHECK(existVertices || !existVerticesNormals);
    detail::plyAssert(parts.faces || !parts.uvMapping, "existFaces || !existUvMapping", "loadModelFromTextPLY",
                      __LINE__);
    // A requested part that the file lacks is only logged; the request built below then leaves
    // that output unchanged.
    if (vertices && !parts.vertex.positions) LOG(INFO) << "Error: vertices doesn't exist in mesh file.";
    if (verticesNormals && !parts.vertex.normals) LOG(INFO) << "Error: normals doesn't exist in mesh file.";
    if (faces && !parts.faces) LOG(INFO) << "Error: faces doesn't exist in mesh file.";
    if (uvMapping && !parts.uvMapping) LOG(INFO) << "Error: uvMapping doesn't exist in mesh file.";
    if (verticesWeights && !parts.vertex.weights) LOG(INFO) << "Error: weights doesn't exist in mesh file.";

    ply::Request request;
    // Each part is requested only when the caller gave an output for it and the header describes
    // it, so every swap below has a non-null target.
    request.vertex.positions = vertices && parts.vertex.positions;
    request.vertex.normals = verticesNormals && parts.vertex.normals;
    request.vertex.weights = verticesWeights && parts.vertex.weights;
    request.faces = faces && parts.faces;
    request.uv = uvMapping && parts.uvMapping ? ply::UvMode::PerCorner : ply::UvMode::None;
    ply::Body body;
    const ply::DecodeFault fault = detail::readPlyBody(bytes.data(), bytes.size(), path, header, request, body);
    // Faces that are not triangles are only logged, one line per face, and are still handed over.
    if (request.faces || request.uv != ply::UvMode::None)
        for (const std::size_t corners : body.faceCorners)
            if (corners != 3) LOG(INFO) << "vertices count in face: " << corners;
    switch (fault) {
        case ply::DecodeFault::None: break;
        case ply::DecodeFault::AsciiVertexCount:
            detail::plyAssert(false, "values.size() == (size_t)verticesValuesInLine", "loadModelFromTextPLY",
                              __LINE__);
            break;
        case ply::DecodeFault::AsciiFaceCount:
            detail::plyAssert(false,
                              "values.size() == ((existFaces ? 1 + countVertices : 0) + (existUvMapping ? 1 + 2 * "
                              "countVertices : 0))",
                              "loadModelFromTextPLY", __LINE__);
            break;
        // A malformed body returns before the commit, so no output receives partly decoded data.
        case ply::DecodeFault::Malformed: return;
    }

    if (physicalUnits) *physicalUnits = detail::plyUnits(header);
    // The swap hands over the decoded vector without a copy; the caller's old contents move into
    // body and are dropped with it.
    if (request.vertex.positions) vertices->swap(body.positions);
    if (request.vertex.normals) verticesNormals->swap(body.normals);
    if (request.vertex.weights) verticesWeights->swap(body.weights);
    const std::size_t faceCount = static_cast<std::size_t>(header.count("face"));
    if (request.faces || request.uv != ply::UvMode::None) {
        // The resize keeps the caller's entries up to the header's face count. For example, with 2
        // faces and a blank second face line, entry 1 keeps its old value, or stays empty if the
        // resize created it.
        if (request.faces) faces->resize(faceCount);
        if (request.uv != ply::UvMode::None) uvMapping->resize(faceCount);
        // Only ASCII bodies have face lines, so the blank-line skip applies to ASCII alone.
        const bool ascii = header.format == ply::Format::Ascii;
        for (std::size_t i = 0; i < faceCount; ++i) {
            // A face line holding no value leaves that face as the caller had it.
            if (ascii && body.faceLineBlank[i]) continue;
            if (request.faces) (*faces)[i].swap(body.faces[i]);
            if (request.uv != ply::UvMode::None) (*uvMapping)[i].swap(body.uvMapping[i]);
        }
    }
    loadTexture(path, detail::firstTextureName(header), texture, textureName);
}

// Inputs are gathered and checked first. The header and every vertex and face line are then built
// into one string, which is written together with the texture in a single call.
void saveModelToTextPLY(const std::string& path, const std::vector<cv::Point3f>* vertices,
                        const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
                        const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                        const cv::Mat* texture, const std::vector<int>* facesFlags,
                        const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt) {
    // In the order of the struct's fields: no texture name list, colours, weights or texture numbers.
    detail::PlyWriterInputs in{vertices, verticesNormals, faces,   uvMapping, facesFlags,
                               comments, nullptr,         nullptr, nullptr,   nullptr};
    std::vector<std::string> singleName;
    detail::takeGivenLists(in, textureName, singleName);
    // UV mapping or face flags are accepted only together with faces; the text argument names that
    // condition for the report.
    detail::checkPlyWriterInputs(path, in, in.faces || (!in.uvMapping && !in.facesFlags),
                                 "saveFaces || (!saveUvMapping && !saveFacesFlags)", "saveModelToTextPLY");

    const std::size_t vertexCount = in.vertices ? in.vertices->size() : 0;
    const std::size_t faceCount = in.faces ? in.faces->size() : 0;
    std::string file = dumpPlyHeader(*in.textureNames, in.vertices != nullptr, in.verticesNormals != nullptr,
                                     in.faces != nullptr, in.uvMapping != nullptr, in.facesFlags != nullptr, false,
                                     false, vertexCount, faceCount, comments, physicalUnits, false, false);
    // The reserve is an estimate only: 1000 vertices with normals and 500 faces without UVs add
    // 80000 + 15000 bytes after the header, and the string grows if that is too small.
    file.reserve(file.size() + vertexCount * (in.verticesNormals ? 80 : 40) + faceCount * (in.uvMapping ? 90 : 30));
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const cv::Point3f& v = (*in.vertices)[i];
        // A vertex line is "x y z", followed by " nx ny nz" when normals are given, each at six
        // significant digits, so finer precision does not reach the file.
        appendNumber(file, v.x);
        file += ' ';
        appendNumber(file, v.y);
        file += ' ';
        appendNumber(file, v.z);
        if (in.verticesNormals) {
            const cv::Point3f& n = (*in.verticesNormals)[i];
            file += ' ';
            appendNumber(file, n.x);
            file += ' ';
            appendNumber(file, n.y);
            file += ' ';
            appendNumber(file, n.z);
        }
        file += '\n';
    }
    for (std::size_t i = 0; i < faceCount; ++i) {
        const std::vector<size_t>& face = (*in.faces)[i];
        // A face line starts with its corner count and then the indices; a triangle 4, 5, 6 gives
        // "3 4 5 6".
        appendInteger(file, static_cast<long long>(face.size()));
        for (size_t index : face) {
            file += ' ';
            appendInteger(file, static_cast<long long>(index));
        }
        if (in.uvMapping) {
            file += ' ';
            // The texture-coordinate list states twice the face's corner count and then u and v
            // pairs; with v flipped, a corner (0.25, 0.1) is written as "0.25 0.9".
            appendInteger(file, static_cast<long long>(2 * face.size()));
            for (const cv::Point2d& uv : (*in.uvMapping)[i]) {
                file += ' ';
                appendNumber(file, uv.x);
                file += ' ';
                appendNumber(file, 1.0 - uv.y);
            }
        }
        if (in.facesFlags) {
            file += ' ';
            // The face flag, when given, is the last value on the face line.
            appendInteger(file, (*in.facesFlags)[i]);
        }
        file += '\n';
    }

    detail::writePlyAndTexture(path, file.data(), file.size(), encrypt, texture, textureName);
}

}  // namespace ondrel
