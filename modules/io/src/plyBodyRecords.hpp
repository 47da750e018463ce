#pragma once

// Internal to the PLY body decoders: property roles, the outputs a request sizes, and the stores
// the binary and the ASCII decoder share.

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "plyLayout.hpp"

namespace ondrel {
namespace ply {
namespace records {

// A vertex index given as any numeric value: integral, non-negative, below the vertex count.
inline bool toIndex(double value, std::uint64_t vertexCount, std::size_t& index) {
    if (!(value >= 0) || value >= static_cast<double>(vertexCount) || value != std::floor(value)) return false;
    index = static_cast<std::size_t>(value);
    return true;
}

inline bool toInt(double value, int& out) {
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(value);
    return true;
}

// Property roles inside the vertex and face elements.
enum Role { None = -1, X, Y, Z, NX, NY, NZ, Red, Green, Blue, W, VertexRoleCount };
enum FaceRole { FaceNone = -1, Indices, Texcoord, TexNumber };

// The role of each property of a vertex or face element, in order (None / FaceNone for others).
std::vector<int> vertexRoles(const Element& e);
std::vector<int> faceRoles(const Element& e);

// Which outputs the request asks for and the header holds; those are sized in the body.
struct Sizing {
    bool positions, normals, colors, weights, faces, uv, textureIndices;
};

// Stores one vertex value by role.
inline void storeVertexValue(int role, double value, std::size_t i, const Sizing& s, Body& body) {
    switch (role) {
        case X: if (s.positions) body.positions[i].x = static_cast<float>(value); break;
        case Y: if (s.positions) body.positions[i].y = static_cast<float>(value); break;
        case Z: if (s.positions) body.positions[i].z = static_cast<float>(value); break;
        case NX: if (s.normals) body.normals[i].x = static_cast<float>(value); break;
        case NY: if (s.normals) body.normals[i].y = static_cast<float>(value); break;
        case NZ: if (s.normals) body.normals[i].z = static_cast<float>(value); break;
        case Red: if (s.colors) body.colors[i][0] = cv::saturate_cast<uchar>(value); break;
        case Green: if (s.colors) body.colors[i][1] = cv::saturate_cast<uchar>(value); break;
        case Blue: if (s.colors) body.colors[i][2] = cv::saturate_cast<uchar>(value); break;
        case W: if (s.weights) body.weights[i] = static_cast<float>(value); break;
        default: break;
    }
}

// Texture values of one face, read as floats; `values(k)` gives value k.
template <typename Values>
bool storeFaceUv(const Request& request, std::size_t face, std::size_t corners, std::size_t valueCount,
                 const Values& values, Body& body, std::string& error) {
    if (request.uv == UvMode::PerCorner) {
        if (valueCount < 2 * corners) {
            std::ostringstream message;
            message << "face " << face << ": " << valueCount << " texture values for " << corners << " corners";
            error = message.str();
            return false;
        }
        // One exact allocation per face and no zero fill (a default-constructed scratch array of
        // points would be cleared on every face).
        std::vector<cv::Point2d>& out = body.uvMapping[face];
        out.reserve(corners);
        // The flip is taken in double, where 1 - v is exact for a stored float v, so that the
        // writer's 1 - v gives back the very float: a loaded file saves back byte for byte.
        for (std::size_t c = 0; c < corners; ++c)
            out.emplace_back(values(2 * c), 1.0 - static_cast<double>(values(2 * c + 1)));
    } else if (request.uv == UvMode::FlatTriangles) {
        if (valueCount < 6) {
            std::ostringstream message;
            message << "face " << face << ": " << valueCount << " texture values, a triangle needs 6";
            error = message.str();
            return false;
        }
        float* out = &body.flatUv[6 * face];
        for (std::size_t k = 0; k < 6; ++k) out[k] = (k % 2) ? 1.f - values(k) : values(k);
    }
    return true;
}

// The two body decoders, each bounded by `size`; the outputs named in `s` are already sized.
DecodeFault decodeBinary(const char* data, std::size_t size, const Header& header, const Request& request,
                         const Sizing& s, Body& body, std::string& error);
DecodeFault decodeAscii(const char* data, std::size_t size, const Header& header, const Request& request,
                        const Sizing& s, Body& body, std::string& error);

}  // namespace records
}  // namespace ply
}  // namespace ondrel
