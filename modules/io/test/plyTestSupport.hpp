#pragma once

// Fixtures of the model-file tests: a small textured mesh and binary PLY bytes built by hand.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace modelfiles_test {

// Two triangles and a quad over five vertices, with per-corner texture coordinates.
struct SmallMesh {
    std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}, {0.25f, -3.5f, 1e-3f}};
    std::vector<cv::Point3f> normals{{0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}, {1, 0, 0}, {0, -1, 0}};
    std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}, {1, 4, 2, 3}};
    std::vector<std::vector<cv::Point2d>> uv{{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}},
                                             {{0, 0}, {1, 1}, {0.25, 0.75}},
                                             {{0.9, 0.1}, {0.8, 0.2}, {0.7, 0.3}, {0.6, 0.4}}};
};

// Appends little-endian values to a byte string.
class Bytes {
public:
    explicit Bytes(std::string text = "") : bytes_(std::move(text)) {}
    template <typename T>
    Bytes& put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes_.append(raw, sizeof(T));
        return *this;
    }
    Bytes& text(const std::string& t) {
        bytes_ += t;
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// A binary triangle file: 3 vertices, the given face records after the header.
inline std::string triangleHeader(const std::string& faceCount = "1", const std::string& vertexCount = "3") {
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertexCount +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faceCount +
           "\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\nend_header\n";
}

inline Bytes threeVertices(const std::string& header) {
    Bytes b(header);
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) b.put(v);
    return b;
}

}  // namespace modelfiles_test
