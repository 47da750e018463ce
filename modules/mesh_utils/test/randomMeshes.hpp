#pragma once

// Seeded test meshes: a jittered grid with holes, and the same made non-manifold (bow-ties, edges
// of three faces, duplicate faces and faces repeating an index).

#include <random>
#include <vector>

#include <opencv2/core.hpp>

namespace meshgen {

struct TestMesh {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
};

// (n + 1)^2 points of spacing `step`, jittered, two triangles per cell, a share of cells left out.
inline TestMesh holedGrid(unsigned seed, int n, float step, double holeShare) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.2f * step, 0.2f * step);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TestMesh mesh;
    for (int r = 0; r <= n; ++r)
        for (int c = 0; c <= n; ++c) mesh.vertices.emplace_back(c * step + jitter(random), r * step + jitter(random), jitter(random));
    auto at = [n](int r, int c) { return size_t(r) * (n + 1) + c; };
    auto uvOf = [n](size_t v) { return cv::Point2d(double(v % (n + 1)) / n, double(v / (n + 1)) / n); };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (unit(random) < holeShare) continue;
            const bool flipDiagonal = unit(random) < 0.5;
            const std::vector<std::vector<size_t>> cell =
                flipDiagonal ? std::vector<std::vector<size_t>>{{at(r, c), at(r, c + 1), at(r + 1, c + 1)},
                                                                {at(r, c), at(r + 1, c + 1), at(r + 1, c)}}
                             : std::vector<std::vector<size_t>>{{at(r, c), at(r, c + 1), at(r + 1, c)},
                                                                {at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)}};
            for (const auto& face : cell) {
                if (unit(random) < holeShare / 2) continue;
                mesh.faces.push_back(face);
                mesh.uvMapping.push_back({uvOf(face[0]), uvOf(face[1]), uvOf(face[2])});
            }
        }
    return mesh;
}

inline TestMesh nonManifold(unsigned seed, int n, float step) {
    TestMesh mesh = holedGrid(seed, n, step, 0.15);
    std::mt19937 random(seed * 7 + 1);
    std::uniform_int_distribution<size_t> vertex(0, mesh.vertices.size() - 1);
    auto add = [&](std::vector<size_t> face) {
        mesh.uvMapping.push_back({{0.1, 0.2}, {0.3, 0.1}, {0.2, 0.4}});
        mesh.faces.push_back(std::move(face));
    };
    const size_t original = mesh.faces.size();
    for (int k = 0; k < 4 && original > 0; ++k) {
        const auto face = mesh.faces[vertex(random) % original];
        add({face[0], face[1], vertex(random)});             // a third face on an edge
        add(face);                                           // a duplicate
        add({face[2], face[1], face[0]});                    // a duplicate the other way round
        add({face[0], face[0], face[1]});                    // a repeated index
        const size_t far = vertex(random);                   // a bow-tie on face[0]
        add({face[0], far, (far + 1) % mesh.vertices.size()});
    }
    return mesh;
}

}  // namespace meshgen
