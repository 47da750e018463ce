#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/cancellation.hpp"
#include "utils/test/testSupport.hpp"

// Small meshes with known answers, shared by the mesh tests.

namespace meshtest {

inline vorlune::Mesh emptyMesh() { return vorlune::Mesh("", false, false, false, nullptr); }

// Unit tetrahedron on the origin, faces wound counter-clockwise seen from outside (volume 1/6).
inline void makeTetrahedron(vorlune::Mesh& mesh) {
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
}

// Unit cube [0,1]^3 as 12 outward-wound triangles; vertex i sits at (i>>2 & 1, i>>1 & 1, i & 1).
inline void makeUnitCube(vorlune::Mesh& mesh) {
    mesh.vertices.clear();
    for (int i = 0; i < 8; ++i)
        mesh.vertices.emplace_back(static_cast<float>((i >> 2) & 1), static_cast<float>((i >> 1) & 1),
                                   static_cast<float>(i & 1));
    mesh.faces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
}

// Two triangles sharing the vertex pair (1, 2).
inline void makeTwoTriangles(vorlune::Mesh& mesh) {
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.faces = {{0, 1, 2}, {2, 1, 3}};
}

// A grid of (n x n) squares, each split into two triangles, in the z = 0 plane.
inline void makeGrid(vorlune::Mesh& mesh, int n) {
    mesh.vertices.clear();
    mesh.faces.clear();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) mesh.vertices.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.f);
    auto at = [n](int x, int y) { return static_cast<size_t>(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            mesh.faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            mesh.faces.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
}

using LogCapture = velmora_test::LogCapture;

// Raises the cancellation flag for its lifetime; the library never clears it, the test does.
struct CancelRequested {
    CancelRequested() { cancelRequestHandler(0); }
    ~CancelRequested() { __atomic_store_n(&die_ondrel_die, 0, __ATOMIC_RELEASE); }
    CancelRequested(const CancelRequested&) = delete;
    CancelRequested& operator=(const CancelRequested&) = delete;
};

}  // namespace meshtest
