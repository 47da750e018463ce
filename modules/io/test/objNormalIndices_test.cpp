// OBJ normals named by the face corners ("v/vt/vn") land on the vertices the corners name.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/io/objFiles.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;

Points readNormals(const std::string& path, Points* vertices = nullptr) {
    Points positions, normals;
    std::vector<std::vector<size_t>> faces;
    ondrel::loadModelFromOBJ(path, &positions, &normals, &faces, nullptr, nullptr, nullptr, nullptr);
    if (vertices) *vertices = positions;
    return normals;
}

TEST(ObjNormalIndices, CornersNameTheirVertexNormal) {
    TempFolder dir;
    struct Case {
        const char* name;
        std::string text;
        Points expected;
    };
    const float half = float(1 / std::sqrt(2.0));
    const Case cases[] = {
        // The normals are listed in another order than the vertices.
        {"v/vt/vn corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 -1\nvn 1 0 0\nvn 0 1 0\nf 1/1/2 2/1/3 3/1/1\n",
         {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"v//vn corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 0\nf 1//2 2//2 3//1\n",
         {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}}},
        // Vertex 1 is named with two normals by its corners: their normalised sum.
        {"two normals on one vertex",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 1 0 0\nvn 0 1 0\nf 1//1 2//1 3//1\nf 1//2 3//2 4//2\n",
         {{half, half, 0}, {1, 0, 0}, {half, half, 0}, {0, 1, 0}}},
        // A vertex no corner names gets no direction; without named normals, file order stays.
        {"unnamed vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nvn 0 0 1\nf 1//1 2//1 3//1\n",
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
        {"no normal indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 0\nf 1 2 3\n", {{0, 0, 1}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("mesh.obj", c.text);
        const Points normals = readNormals(path);
        ASSERT_EQ(normals.size(), c.expected.size());
        for (size_t i = 0; i < normals.size(); ++i) EXPECT_LT(cv::norm(normals[i] - c.expected[i]), 1e-6) << i;
    }

    const std::string outOfRange = dir.write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//2 3//1\n");
    EXPECT_THROW(readNormals(outOfRange), std::runtime_error);
}

// Blender's own OBJ export of its default UV sphere (448 quads and 64 triangles, smooth shading):
// every vertex's normal points away from the centre, the poles included.
TEST(ObjNormalIndices, BlenderSphereNormalsPointOutward) {
    if (!velmora_test::haveTool("blender")) GTEST_SKIP() << "blender is not installed";
    TempFolder dir;
    const std::string path = dir / "head.obj";
    const std::string script =
        "import bpy\n"
        "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
        "bpy.ops.mesh.primitive_uv_sphere_add()\n"
        "bpy.ops.object.shade_smooth()\n"
        "bpy.ops.wm.obj_export(filepath=r'" + path + "', export_normals=True, export_uv=True, "
        "export_materials=False)\n";
    ASSERT_EQ(velmora_test::runTool({"blender", "-b", "--factory-startup", "--python-expr", script}, dir / "log.txt"),
              0);
    Points vertices;
    const Points normals = readNormals(path, &vertices);
    ASSERT_EQ(vertices.size(), 482u);
    ASSERT_EQ(normals.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const cv::Point3f outward = vertices[i] / float(cv::norm(vertices[i]));
        EXPECT_GT(normals[i].dot(outward), 0.99f) << "vertex " << i << " at " << vertices[i] << " has " << normals[i];
    }
}

}  // namespace
