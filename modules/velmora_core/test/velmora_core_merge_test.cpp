/*
 * Tests mergeMeshObjects on two unit quads built by newQuad side by side, sharing the edge at x =
 * 1. A successful merge fills the first handle with the fused mesh and a wider texture, while the
 * second keeps its data and can still be released. Snapshot copies each mesh's geometry and
 * texture shape before a failing merge, so the test can prove that null arguments, missing or
 * one-channel textures and the same handle passed twice return a status and change neither mesh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "velmora_core.h"

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/lastError.hpp"

namespace {

// A unit quad with normalised coordinates and a 2 x 2 texture of the given type.
vorlune::Mesh* newQuad(float x, int textureType) {
    // Allocated with new and handed out as a handle, so it is freed only through
    // releaseMeshObject.
    auto* mesh = new vorlune::Mesh("");
    mesh->vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
    mesh->faces = {{0, 1, 2, 3}};
    mesh->parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    // A negative textureType leaves the texture empty; the "without texture" cases use this.
    if (textureType >= 0) mesh->parametrization.texture = cv::Mat(2, 2, textureType, cv::Scalar::all(7));
    return mesh;
}

// Holds copies, not references, so an in-place change made by a failing merge shows up in the
// comparison.
struct Snapshot {
    std::vector<cv::Point3f> vertices;
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uv;
    int textureType;
    cv::Size textureSize;
    explicit Snapshot(const vorlune::Mesh& m)
        : vertices(m.vertices), faces(m.faces), uv(m.parametrization.uvMapping),
          textureType(m.parametrization.texture.type()), textureSize(m.parametrization.texture.size()) {}
    void expectMatches(const vorlune::Mesh& m) const {
        EXPECT_EQ(m.vertices, vertices);
        EXPECT_EQ(m.faces, faces);
        EXPECT_EQ(m.parametrization.uvMapping, uv);
        EXPECT_EQ(m.parametrization.texture.type(), textureType);
        EXPECT_EQ(m.parametrization.texture.size(), textureSize);
    }
};

TEST(CapiMergeTest, MergesTwoHandlesAndKeepsTheSecondUsable) {
    vorlune_Mesh* first = newQuad(0, CV_8UC3);
    vorlune_Mesh* second = newQuad(1, CV_8UC3);
    ASSERT_EQ(mergeMeshObjects(first, second), 0);
    // The shared seam is fused: 4 + 4 - 2 vertices, one texture twice as wide.
    EXPECT_EQ(first->vertices.size(), 6u);
    EXPECT_EQ(first->faces.size(), 2u);
    // Two 2 x 2 textures placed side by side give 4 x 2, and the result is four-channel even
    // though both inputs had three.
    EXPECT_EQ(first->parametrization.texture.size(), cv::Size(4, 2));
    EXPECT_EQ(first->parametrization.texture.type(), CV_8UC4);
    // The second handle keeps its own four vertices.
    EXPECT_EQ(second->vertices.size(), 4u);
    EXPECT_EQ(releaseMeshObject(second), 0);
    EXPECT_EQ(releaseMeshObject(first), 0);
}

TEST(CapiMergeTest, HostileInputsGiveStatusAndChangeNothing) {
    struct Case {
        const char* name;
        int firstTexture, secondTexture;
        bool nullFirst, nullSecond, sameHandle;
        int status;
    };
    // The statuses expected: -1 for a null handle, -3 for a missing or one-channel texture, -2 for
    // the same handle passed twice.
    const std::vector<Case> cases = {
        {"null first", CV_8UC4, CV_8UC4, true, false, false, -1},
        {"null second", CV_8UC4, CV_8UC4, false, true, false, -1},
        {"both null", CV_8UC4, CV_8UC4, true, true, false, -1},
        {"first without texture", -1, CV_8UC3, false, false, false, -3},
        {"second without texture", CV_8UC3, -1, false, false, false, -3},
        {"grey texture", CV_8UC3, CV_8UC1, false, false, false, -3},
        {"same handle twice", CV_8UC3, CV_8UC3, false, false, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorlune_Mesh* first = newQuad(0, c.firstTexture);
        vorlune_Mesh* second = newQuad(1, c.secondTexture);
        const Snapshot firstBefore(*first), secondBefore(*second);
        setLibraryError("");
        const int status = mergeMeshObjects(c.nullFirst ? nullptr : first,
                                            c.nullSecond ? nullptr : (c.sameHandle ? first : second));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: " + std::to_string(c.status));
        firstBefore.expectMatches(*first);
        secondBefore.expectMatches(*second);
        releaseMeshObject(first);
        releaseMeshObject(second);
    }
}

}  // namespace
