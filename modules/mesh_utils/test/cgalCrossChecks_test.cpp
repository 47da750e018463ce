// Volume and pieces of meshes against CGAL's Polygon Mesh Processing, an implementation written
// apart from ours. CGAL is header-heavy, so this file is built on its own (see the tests' CMake).

#include <gtest/gtest.h>

#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>

#include <map>
#include <random>

#include "mesh_utils/test/randomMeshes.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/mesh_utils/meshQueries.hpp"

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

struct Faces {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
};

// The convex hull of random points on a sphere of radius `radius` around `centre`: a closed
// triangle mesh with a known orientation (outward, counter-clockwise).
Faces hullOfSpherePoints(unsigned seed, int count, cv::Point3f centre, float radius) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        const double x = gauss(random), y = gauss(random), z = gauss(random), n = std::sqrt(x * x + y * y + z * z);
        // Float coordinates from the start, so CGAL and we measure the very same points.
        points.emplace_back(float(centre.x + radius * x / n), float(centre.y + radius * y / n),
                            float(centre.z + radius * z / n));
    }
    SurfaceMesh hull;
    CGAL::convex_hull_3(points.begin(), points.end(), hull);
    Faces out;
    std::map<SurfaceMesh::Vertex_index, size_t> index;
    for (SurfaceMesh::Vertex_index v : hull.vertices()) {
        const Point& p = hull.point(v);
        index[v] = out.vertices.size();
        out.vertices.emplace_back(float(p.x()), float(p.y()), float(p.z()));
    }
    for (SurfaceMesh::Face_index f : hull.faces()) {
        std::vector<size_t> face;
        for (SurfaceMesh::Vertex_index v : CGAL::vertices_around_face(hull.halfedge(f), hull)) face.push_back(index.at(v));
        out.faces.push_back(face);
    }
    return out;
}

SurfaceMesh toSurfaceMesh(const Faces& mesh) {
    SurfaceMesh out;
    for (const cv::Point3f& p : mesh.vertices) out.add_vertex(Point(p.x, p.y, p.z));
    for (const auto& face : mesh.faces) {
        std::vector<SurfaceMesh::Vertex_index> corners;
        for (size_t v : face) corners.emplace_back(SurfaceMesh::Vertex_index(std::uint32_t(v)));
        EXPECT_TRUE(out.add_face(corners).is_valid()) << "the fixture must be a manifold CGAL accepts";
    }
    return out;
}

TEST(CgalCrossChecks, VolumeOfClosedMeshesAgreesWithCgal) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Faces hull = hullOfSpherePoints(seed, 40 + 30 * int(seed), {float(seed), -2.5f, 0.75f}, 0.5f + 0.25f * seed);
        const double reference = PMP::volume(toSurfaceMesh(hull));
        ASSERT_GT(reference, 0.0);
        // Float sums over float points: agreement to a few float ulps of the total.
        EXPECT_NEAR(calcVolume(hull.vertices, hull.faces), reference, 1e-5 * reference) << "seed " << seed;

        Faces inverted = hull;
        for (auto& face : inverted.faces) std::reverse(face.begin(), face.end());
        EXPECT_NEAR(calcVolume(inverted.vertices, inverted.faces), -reference, 1e-5 * reference) << "seed " << seed;
    }
}

// A sphere of about 100k faces far from the origin: each face's term is large beside the volume
// they add up to, so a sum that rounds them away is visibly off.
TEST(CgalCrossChecks, VolumeOfALargeMeshFarFromTheOriginAgreesWithCgal) {
    const Faces hull = hullOfSpherePoints(2024, 50000, {10, 20, 30}, 1.f);
    ASSERT_GT(hull.faces.size(), 99000u);
    const double reference = PMP::volume(toSurfaceMesh(hull));
    ASSERT_NEAR(reference, 4.18879, 1e-2);  // a little under the sphere it is inscribed in
    EXPECT_NEAR(calcVolume(hull.vertices, hull.faces), reference, 1e-6 * reference);
}

// Islands of jittered grids with holes (faces CGAL refuses as non-manifold are left out of both
// sides): our pieces of faces sharing an edge are CGAL's face components, face for face.
TEST(CgalCrossChecks, EdgeConnectedPiecesAgreeWithCgal) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Faces mesh;
        for (int island = 0; island < 4; ++island) {
            const meshgen::TestMesh grid = meshgen::holedGrid(seed * 16 + unsigned(island), 12, 1.f, 0.35);
            const size_t offset = mesh.vertices.size();
            for (const cv::Point3f& p : grid.vertices) mesh.vertices.push_back(p + cv::Point3f(40.f * island, 0, 0));
            for (auto face : grid.faces) {
                for (size_t& v : face) v += offset;
                mesh.faces.push_back(face);
            }
        }
        SurfaceMesh reference;
        for (const cv::Point3f& p : mesh.vertices) reference.add_vertex(Point(p.x, p.y, p.z));
        Faces accepted{mesh.vertices, {}};
        for (const auto& face : mesh.faces) {
            std::vector<SurfaceMesh::Vertex_index> corners;
            for (size_t v : face) corners.emplace_back(SurfaceMesh::Vertex_index(std::uint32_t(v)));
            if (reference.add_face(corners).is_valid()) accepted.faces.push_back(face);
        }
        ASSERT_EQ(accepted.faces.size(), reference.number_of_faces());

        auto cgalLabels = reference.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:piece").first;
        const std::size_t cgalCount = PMP::connected_components(reference, cgalLabels);

        std::vector<std::vector<size_t>> components;
        std::vector<int> ours;
        findMeshConnectedByFaceComponents(accepted.faces, components, &ours);
        ASSERT_EQ(components.size(), cgalCount) << "seed " << seed;
        // The same partition: each CGAL piece maps to exactly one of ours and back.
        std::map<std::size_t, int> cgalToOurs;
        std::map<int, std::size_t> oursToCgal;
        for (SurfaceMesh::Face_index f : reference.faces()) {
            const std::size_t c = cgalLabels[f];
            const int o = ours[std::size_t(f)];
            EXPECT_EQ(cgalToOurs.emplace(c, o).first->second, o) << "seed " << seed << " face " << std::size_t(f);
            EXPECT_EQ(oursToCgal.emplace(o, c).first->second, c) << "seed " << seed << " face " << std::size_t(f);
        }
    }
}

}  // namespace
