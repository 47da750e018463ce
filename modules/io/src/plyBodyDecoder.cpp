// Decodes a PLY body (binary little-endian or ASCII) held in memory: sizes the outputs the request
// asks for, then hands the body to its decoder (plyBinaryBody.cpp, plyAsciiBody.cpp).

#include <cstdint>

#include "hugePageReserve.hpp"
#include "plyBodyRecords.hpp"
#include "plyLayout.hpp"

namespace ondrel {
namespace ply {
namespace records {
namespace {

int vertexRole(const Property& p) {
    if (p.isList) return None;
    static const char* names[VertexRoleCount] = {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "w"};
    for (int r = 0; r < VertexRoleCount; ++r)
        if (p.name == names[r]) return r;
    return None;
}

int faceRole(const Property& p) {
    if (p.isList && (p.name == "vertex_indices" || p.name == "vertex_index")) return Indices;
    if (p.isList && p.name == "texcoord") return Texcoord;
    if (!p.isList && p.name == "texnumber") return TexNumber;
    return FaceNone;
}

}  // namespace

// Roles keep the first property of each name.
std::vector<int> vertexRoles(const Element& e) {
    std::vector<int> roles;
    bool seen[VertexRoleCount] = {};
    for (const Property& p : e.properties) {
        int r = vertexRole(p);
        if (r != None && seen[r]) r = None;
        if (r != None) seen[r] = true;
        roles.push_back(r);
    }
    return roles;
}

std::vector<int> faceRoles(const Element& e) {
    std::vector<int> roles;
    bool seen[3] = {};
    for (const Property& p : e.properties) {
        int r = faceRole(p);
        if (r != FaceNone && seen[r]) r = FaceNone;
        if (r != FaceNone) seen[r] = true;
        roles.push_back(r);
    }
    return roles;
}

}  // namespace records

namespace {

using records::Sizing;

void sizeOutputs(const Header& header, const Request& request, Body& body, Sizing& s) {
    const HeaderParts parts = describe(header);
    const std::size_t vertexCount = static_cast<std::size_t>(header.count("vertex"));
    const std::size_t faceCount = static_cast<std::size_t>(header.count("face"));
    s.positions = request.vertex.positions && parts.vertex.positions;
    s.normals = request.vertex.normals && parts.vertex.normals;
    s.colors = request.vertex.colors && parts.vertex.colors;
    s.weights = request.vertex.weights && parts.vertex.weights;
    s.faces = request.faces && parts.faces;
    s.uv = request.uv != UvMode::None && parts.uvMapping;
    s.textureIndices = request.textureIndices && parts.textureIndices;
    if (s.positions) body.positions.assign(vertexCount, cv::Point3f());
    if (s.normals) body.normals.assign(vertexCount, cv::Point3f());
    if (s.colors) body.colors.assign(vertexCount, cv::Vec3b());
    if (s.weights) body.weights.assign(vertexCount, 0.f);
    if (s.faces) {
        detail::reserveWithHugePages(body.faces, faceCount);
        body.faces.resize(faceCount);
    }
    if (s.uv && request.uv == UvMode::PerCorner) {
        detail::reserveWithHugePages(body.uvMapping, faceCount);
        body.uvMapping.resize(faceCount);
    }
    if (s.uv && request.uv == UvMode::FlatTriangles) body.flatUv.assign(faceCount * 6, 0.f);
    if (s.textureIndices) body.textureIndices.assign(faceCount, 0);
}

}  // namespace

DecodeFault decodeBody(const char* data, std::size_t size, const Header& header, const Request& request, Body& body,
                       std::string& error) {
    body = Body();
    Sizing sizing;
    sizeOutputs(header, request, body, sizing);
    if (header.format == Format::Ascii) return records::decodeAscii(data, size, header, request, sizing, body, error);
    return records::decodeBinary(data, size, header, request, sizing, body, error);
}

}  // namespace ply
}  // namespace ondrel
