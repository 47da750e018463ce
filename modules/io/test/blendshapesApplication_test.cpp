#include <cstring>

#include <gtest/gtest.h>

#include "ondrel/io/blendshapesApplication.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

std::string deltaFile(const std::vector<cv::Point3f>& deltas) {
    std::string bytes(deltas.size() * sizeof(cv::Point3f), '\0');
    std::memcpy(bytes.data(), deltas.data(), bytes.size());
    return bytes;
}

// Four vertices, vertex 1 used by no face; blendshape "a" moves x by the former index,
// blendshape "b" moves y by 10.
struct BlendshapeFolder {
    velmora_test::TempFolder dir;
    vorlune::Mesh mesh{""};
    BlendshapeFolder() {
        mesh.vertices = {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0}};
        mesh.faces = {{0, 2, 3}};
        dir.write("a.bin", deltaFile({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
        dir.write("b.bin", deltaFile({{0, 10, 0}, {0, 10, 0}, {0, 10, 0}, {0, 10, 0}}));
        dir.write("short.bin", deltaFile({{0, 0, 0}}));
    }
};

TEST(BlendshapeApplication, MapOrderWeightsAndFormerIndices) {
    BlendshapeFolder f;
    applyBlendshapes(f.mesh, f.dir.path(), {{"b", 1.f}, {"a", 0.5f}});
    ASSERT_EQ(f.mesh.vertices.size(), 3u);
    EXPECT_EQ(f.mesh.faces, (std::vector<std::vector<size_t>>{{0, 1, 2}}));
    EXPECT_EQ(f.mesh.vertices[0], cv::Point3f(0, 10, 0));
    EXPECT_EQ(f.mesh.vertices[1], cv::Point3f(2 + 2 * 0.5f, 10, 0));  // former vertex 2
    EXPECT_EQ(f.mesh.vertices[2], cv::Point3f(3 * 0.5f, 12, 0));      // former vertex 3
}

TEST(BlendshapeApplication, EmptyMapOnlyRemovesUnusedVerticesAndCompactsPerVertexData) {
    BlendshapeFolder f;
    f.mesh.verticesNormals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    f.mesh.blendshapes["smile"] = {{9, 0, 0}, {9, 1, 0}, {9, 2, 0}, {9, 3, 0}};
    applyBlendshapes(f.mesh, f.dir.path(), {});
    EXPECT_EQ(f.mesh.vertices, (std::vector<cv::Point3f>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
    EXPECT_EQ(f.mesh.verticesNormals, (std::vector<cv::Point3f>{{0, 0, 1}, {0, 1, 0}, {0, 0, -1}}));
    EXPECT_EQ(f.mesh.blendshapes["smile"], (std::vector<cv::Point3f>{{9, 0, 0}, {9, 2, 0}, {9, 3, 0}}));
}

TEST(BlendshapeApplication, BadInputIsRefusedBeforeTheMeshChanges) {
    BlendshapeFolder f;
    const auto before = f.mesh.vertices;
    const std::vector<std::map<std::string, float>> refused = {
        {{"short", 1.f}}, {{"missing", 1.f}}, {{"../a", 1.f}}, {{"a ", 1.f}}};
    for (const auto& weights : refused) {
        EXPECT_THROW(applyBlendshapes(f.mesh, f.dir.path(), weights), std::runtime_error);
        EXPECT_EQ(f.mesh.vertices, before);
    }
    EXPECT_THROW(applyBlendshapes(f.mesh, f.dir / "nowhere", {}), std::runtime_error);
    EXPECT_THROW(moveMeshVertices(f.mesh, f.dir.path(), {1.f}, {"a", "b"}), vorlune::CheckFailedException);
    EXPECT_EQ(f.mesh.vertices, before);
}

}  // namespace
