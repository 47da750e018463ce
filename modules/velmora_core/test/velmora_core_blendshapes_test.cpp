/*
 * Tests the two blendshape C functions on a triangle handle whose temporary folder holds a.bin,
 * which moves every vertex by (1,0,0), and b.bin, which moves it by (0,2,0). One test checks that
 * a morph-pose text of name=weight lines moves the vertices by the weighted deltas. Another checks
 * that a null argument gives -1 and a bad folder, file, text or mesh gives -2, each leaving the
 * vertices as they were. A third checks that loading replaces the handle's blendshape set, but
 * keeps it when the folder is missing.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "ondrel/core/mesh.hpp"
#include "utils/test/testSupport.hpp"
#include "velmora_core.h"

namespace {

// Raw bytes of count equal cv::Point3f deltas, laid out the way a .bin blendshape file holds them;
// 3 deltas make 3 * 12 = 36 bytes.
std::string deltaFile(size_t count, cv::Point3f delta) {
    std::vector<cv::Point3f> deltas(count, delta);
    std::string bytes(count * sizeof(cv::Point3f), '\0');
    std::memcpy(bytes.data(), deltas.data(), bytes.size());
    return bytes;
}

struct HandleWithFolder {
    velmora_test::TempFolder dir;
    std::unique_ptr<vorlune::Mesh> mesh = std::make_unique<vorlune::Mesh>("");
    HandleWithFolder() {
        mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->faces = {{0, 1, 2}};
        dir.write("a.bin", deltaFile(3, {1, 0, 0}));
        dir.write("b.bin", deltaFile(3, {0, 2, 0}));
    }
};

TEST(CInterfaceBlendshapes, AppliesAMorphPoseText) {
    HandleWithFolder h;
    EXPECT_EQ(applyBlendshapesToMeshObject(h.mesh.get(), h.dir.path().c_str(), "b=1\na=0.5\n"), 0);
    // Vertex 1 starts at (1,0,0); b adds (0,2,0) * 1 and a adds (1,0,0) * 0.5, giving (1.5,2,0).
    EXPECT_EQ(h.mesh->vertices[1], cv::Point3f(1.5f, 2, 0));
    // A later line of a name wins; the carriage return stays on its line's weight text.
    EXPECT_EQ(applyBlendshapesToMeshObject(h.mesh.get(), h.dir.path().c_str(), "b=1\r\nb=0.25\n"), 0);
    // The weights act on the already moved vertices: b at its last weight 0.25 adds (0,0.5,0) to
    // (1.5,2,0).
    EXPECT_EQ(h.mesh->vertices[1], cv::Point3f(1.5f, 2.5f, 0));
}

TEST(CInterfaceBlendshapes, HostileInputGivesAStatusAndLeavesTheMesh) {
    HandleWithFolder h;
    const auto before = h.mesh->vertices;
    const std::string missing = h.dir / "nowhere";
    struct Case {
        const char* dir;
        const char* text;
        int status;
    };
    // A null string gives -1; a missing folder, an unknown name, a space before '=' and a
    // path-like name each give -2.
    const Case cases[] = {{nullptr, "a=1", -1},
                          {h.dir.path().c_str(), nullptr, -1},
                          {missing.c_str(), "", -2},
                          {h.dir.path().c_str(), "c=1", -2},
                          {h.dir.path().c_str(), "a =1", -2},
                          {h.dir.path().c_str(), "../a=1", -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(applyBlendshapesToMeshObject(h.mesh.get(), c.dir, c.text), c.status) << (c.text ? c.text : "null");
        EXPECT_EQ(h.mesh->vertices, before);
    }
    EXPECT_EQ(applyBlendshapesToMeshObject(nullptr, h.dir.path().c_str(), ""), -1);
    // Twelve bytes hold one delta, not one for each of the triangle's three vertices, so the file
    // is refused.
    h.dir.write("short.bin", "123456789012");
    EXPECT_EQ(applyBlendshapesToMeshObject(h.mesh.get(), h.dir.path().c_str(), "short=1"), -2);
    vorlune::Mesh empty("");
    // Even with empty text, a mesh without vertices fails the vertex check and gives -2.
    EXPECT_EQ(applyBlendshapesToMeshObject(&empty, h.dir.path().c_str(), ""), -2);
}

TEST(CInterfaceBlendshapes, LoadsReplacesAndRefusesAMissingFolder) {
    HandleWithFolder h;
    ASSERT_EQ(loadBlendshapesForMeshObject(h.mesh.get(), h.dir.path().c_str()), 0);
    ASSERT_EQ(h.mesh->blendshapes.size(), 2u);
    // The loaded shape holds vertex 2's position (0,1,0) plus b's delta (0,2,0).
    EXPECT_EQ(h.mesh->blendshapes["b"][2], cv::Point3f(0, 3, 0));

    velmora_test::TempFolder other;
    other.write("c.bin", deltaFile(3, {0, 0, 1}));
    ASSERT_EQ(loadBlendshapesForMeshObject(h.mesh.get(), other.path().c_str()), 0);
    // Loading another folder replaces the set instead of adding to it, so only c remains.
    EXPECT_EQ(h.mesh->blendshapes.size(), 1u);

    EXPECT_EQ(loadBlendshapesForMeshObject(h.mesh.get(), (other / "nowhere").c_str()), -2);
    EXPECT_EQ(h.mesh->blendshapes.size(), 1u) << "a mistyped folder keeps the loaded blendshapes";

    other.write("d.bin", "short");
    // A file too short for the triangle's vertices makes the whole load fail.
    EXPECT_EQ(loadBlendshapesForMeshObject(h.mesh.get(), other.path().c_str()), -2);
    vorlune::Mesh empty("");
    EXPECT_EQ(loadBlendshapesForMeshObject(&empty, h.dir.path().c_str()), -2);
    EXPECT_EQ(loadBlendshapesForMeshObject(nullptr, h.dir.path().c_str()), -1);
}

}  // namespace
