#pragma once

// The textured grid the FBX benchmarks export: a mesh of the size they name, with texture
// coordinates on every corner, built the same way for each of them.

#include <cstddef>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"

namespace velmora_bench {

// A side x side grid of vertices 0.01 apart in x and y, at z = height(x, y), two triangles per
// cell and texture coordinates spanning the unit square, corner by corner.
template <typename Height>
vorlune::Mesh texturedGrid(int side, Height height) {
    vorlune::Mesh mesh("");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mesh.vertices.emplace_back(x * 0.01f, y * 0.01f, height(x, y));
    auto uv = [side](std::size_t v) {
        return cv::Point2d(double(v % side) / (side - 1), double(v / side) / (side - 1));
    };
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const std::size_t a = std::size_t(y) * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.faces.push_back({a, b, d});
            mesh.faces.push_back({a, d, c});
            mesh.parametrization.uvMapping.push_back({uv(a), uv(b), uv(d)});
            mesh.parametrization.uvMapping.push_back({uv(a), uv(d), uv(c)});
        }
    return mesh;
}

}  // namespace velmora_bench
