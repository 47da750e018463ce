/*
 * Checks mergeMeshes, which appends the second mesh into the first and places both textures side
 * by side in one four-channel 8-bit image. The third argument chooses how the second mesh's
 * texture coordinates change: true rescales normalised coordinates to the combined image, false
 * shifts pixel coordinates by the first texture's width. The fourth argument fuses equal vertices
 * and drops unreferenced ones, and vertex normals are recomputed for the merged surface. Refused
 * input throws cv::Exception for texture problems and CheckFailedException for index or size
 * problems, and leaves both meshes unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/core/meshTopology.hpp"
#include "ondrel/mesh_utils/mergeMeshes.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;

// A unit quad at x offset `x`, one face, normalised corner coordinates, the given texture.
vorlune::Mesh makeQuad(float x, const cv::Mat& texture) {
    vorlune::Mesh mesh("");
    mesh.vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
    mesh.faces = {{0, 1, 2, 3}};
    // One coordinate list per face, in the same corner order as the vertices, spanning the whole
    // texture from 0 to 1.
    mesh.parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    mesh.parametrization.texture = texture;
    return mesh;
}

// Every pixel distinct, so a misplaced copy shows.
cv::Mat patternTexture(int rows, int cols, int type, int seed) {
    cv::Mat texture(rows, cols, type);
    const int channels = texture.channels();
    // The uchar cast wraps each value modulo 256, and writing through ptr<uchar> fills any 8-bit
    // type whatever its channel count.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int ch = 0; ch < channels; ++ch)
                texture.ptr<uchar>(r)[c * channels + ch] = static_cast<uchar>(seed + r * 31 + c * 7 + ch * 3);
    return texture;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    // Type and size are compared first because cv::norm needs matching inputs; two empty images of
    // one type count as equal without calling cv::norm.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    return a.empty() || cv::norm(a, b, cv::NORM_INF) == 0;
}

// Compares every field a merge may touch, so a refused merge that changed anything is caught.
void expectSameMesh(const vorlune::Mesh& a, const vorlune::Mesh& b) {
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.parametrization.uvMapping, b.parametrization.uvMapping);
    EXPECT_TRUE(sameImage(a.parametrization.texture, b.parametrization.texture));
    EXPECT_EQ(a.blendshapes, b.blendshapes);
    EXPECT_EQ(a.verticesNormals, b.verticesNormals);
}

TEST(MeshMergeTest, TexturesSideBySideAndCoordinatesRescaled) {
    const cv::Mat textureA = patternTexture(4, 4, CV_8UC3, 1);
    const cv::Mat textureB = patternTexture(2, 2, CV_8UC3, 100);
    vorlune::Mesh first = makeQuad(0, textureA.clone());
    vorlune::Mesh second = makeQuad(5, textureB.clone());

    mergeMeshes(first, second, true, false);

    const cv::Mat& combined = first.parametrization.texture;
    ASSERT_EQ(combined.type(), CV_8UC4);
    ASSERT_EQ(combined.size(), cv::Size(6, 4));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            // The combined image is 6 wide and 4 high, so the area below the 2 by 2 second texture
            // (rows 2 and 3, columns 4 and 5) stays zero, alpha included.
            cv::Vec4b expected(0, 0, 0, 0);
            // Columns 0 to 3 come from the first texture and columns 4 and 5 of rows 0 and 1 from
            // the second, each gaining an opaque alpha.
            if (c < 4) {
                const cv::Vec3b p = textureA.at<cv::Vec3b>(r, c);
                expected = cv::Vec4b(p[0], p[1], p[2], 255);
            } else if (r < 2) {
                const cv::Vec3b p = textureB.at<cv::Vec3b>(r, c - 4);
                expected = cv::Vec4b(p[0], p[1], p[2], 255);
            }
            EXPECT_EQ(combined.at<cv::Vec4b>(r, c), expected) << "row " << r << " column " << c;
        }

    // Factors are rounded to single precision before the double arithmetic.
    const double sA = static_cast<float>(4) / 6.0f, sB = static_cast<float>(2) / 6.0f;
    // The second mesh's u becomes u * 2/6 + 4/6 and its v becomes v * 2/4, so its corner (1, 1)
    // lands at (1, 0.5); the first mesh's u is scaled by 4/6 and its v by 4/4, so v is unchanged.
    const double oB = static_cast<float>(4) / 6.0f, tB = static_cast<float>(2) / 4.0f;
    ASSERT_EQ(first.parametrization.uvMapping.size(), 2u);
    const std::vector<cv::Point2d> expectedA = {{0, 0}, {sA, 0}, {sA, 1}, {0, 1}};
    const std::vector<cv::Point2d> expectedB = {{oB, 0}, {sB + oB, 0}, {sB + oB, tB}, {oB, tB}};
    EXPECT_EQ(first.parametrization.uvMapping[0], expectedA);
    EXPECT_EQ(first.parametrization.uvMapping[1], expectedB);
    // The second mesh's own coordinates are rewritten to the merged layout as well.
    EXPECT_EQ(second.parametrization.uvMapping[0], expectedB);

    // No vertex is fused with the fourth argument false, so the second quad's indices are offset
    // by the first's four vertices.
    EXPECT_EQ(first.vertices.size(), 8u);
    EXPECT_EQ(first.faces, (Faces{{0, 1, 2, 3}, {4, 5, 6, 7}}));
    // The second mesh keeps its geometry but its texture is now four-channel, alpha opaque.
    EXPECT_EQ(second.vertices.size(), 4u);
    ASSERT_EQ(second.parametrization.texture.type(), CV_8UC4);
    EXPECT_EQ(second.parametrization.texture.at<cv::Vec4b>(1, 1)[3], 255);
}

TEST(MeshMergeTest, PixelCoordinatesShiftOnlyTheSecondMesh) {
    vorlune::Mesh first = makeQuad(0, patternTexture(3, 5, CV_8UC4, 0));
    vorlune::Mesh second = makeQuad(5, patternTexture(2, 2, CV_8UC4, 0));
    first.parametrization.uvMapping = {{{1, 2}, {3, 2}, {3, 1}, {1, 1}}};
    second.parametrization.uvMapping = {{{10, 20}, {0, 0}, {1, 1}, {0, 1}}};
    mergeMeshes(first, second, false, false);
    EXPECT_EQ(first.parametrization.uvMapping[0], (std::vector<cv::Point2d>{{1, 2}, {3, 2}, {3, 1}, {1, 1}}));
    // Pixel coordinates: the first mesh keeps its own, the second's u moves right by the first
    // texture's width 5, so (10, 20) becomes (15, 20).
    EXPECT_EQ(first.parametrization.uvMapping[1][0], cv::Point2d(15, 20));
}

TEST(MeshMergeTest, FusesOnlyBitIdenticalVerticesAndCompactsEverything) {
    vorlune::Mesh first = makeQuad(0, patternTexture(2, 2, CV_8UC4, 0));
    vorlune::Mesh second = makeQuad(1, patternTexture(2, 2, CV_8UC4, 0));
    // Shares the seam x = 1: -0 matches +0, a one-ulp difference does not.
    second.vertices[0] = {1, -0.0f, 0};
    second.vertices[3] = {std::nextafter(1.0f, 2.0f), 1, 0};
    // This vertex is dropped by the merge, and the blendshape loses its entry with it.
    first.vertices.push_back({9, 9, 9});  // unreferenced before the merge
    std::vector<cv::Point3f> smile;
    // Each blendshape entry is its vertex raised by 10 in z, so the expected values below show
    // which entries survived and in what order.
    for (const auto& v : first.vertices) smile.push_back(v + cv::Point3f(0, 0, 10));
    first.blendshapes["smile"] = smile;
    first.verticesNormals.assign(first.vertices.size(), cv::Point3f(0, 0, 1));

    mergeMeshes(first, second, true, true);

    const std::vector<cv::Point3f> expected = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                               {2, 0, 0}, {2, 1, 0}, {std::nextafter(1.0f, 2.0f), 1, 0}};
    EXPECT_EQ(first.vertices, expected);
    // Second face: (1, -0, 0) fused into index 1, (2, 0, 0) and (2, 1, 0) became 4 and 5, and the
    // one-ulp vertex became 6 instead of fusing with index 2.
    EXPECT_EQ(first.faces, (Faces{{0, 1, 2, 3}, {1, 4, 5, 6}}));
    ASSERT_EQ(first.blendshapes["smile"].size(), expected.size());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(first.blendshapes["smile"][i], expected[i] + cv::Point3f(0, 0, 10));
    // Vertices brought in by the second mesh, which has no blendshape, hold their base positions.
    for (size_t i = 4; i < expected.size(); ++i) EXPECT_EQ(first.blendshapes["smile"][i], expected[i]);
    // The stale normals (one per former vertex) were recomputed for the merged surface.
    EXPECT_EQ(first.verticesNormals.size(), expected.size());
}

// Allows 1e-6 on each component.
void expectNormalNear(const cv::Point3f& actual, const cv::Point3f& expected, size_t vertex) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << "vertex " << vertex;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << "vertex " << vertex;
    EXPECT_NEAR(actual.z, expected.z, 1e-6f) << "vertex " << vertex;
}

// A floor quad (area 1, facing +z) and a wall quad (area 2, facing -x) folded along their shared
// edge: every vertex gets a unit normal, the edge's weighted by the two areas.
TEST(MeshMergeTest, RecomputedNormalsCountQuadsWithTheirWholeArea) {
    vorlune::Mesh first = makeQuad(0, patternTexture(2, 2, CV_8UC4, 0));
    vorlune::Mesh second = makeQuad(0, patternTexture(2, 2, CV_8UC4, 0));
    // The wall at x = 1 spans z from 0 to 2, area 2; (v1 - v0) x (v2 - v0) = (0, 0, 2) x (0, 1, 2)
    // = (-2, 0, 0), facing -x.
    second.vertices = {{1, 0, 0}, {1, 0, 2}, {1, 1, 2}, {1, 1, 0}};
    first.verticesNormals.assign(4, cv::Point3f(0, 0, 1));

    mergeMeshes(first, second, true, true);

    ASSERT_EQ(first.vertices.size(), 6u);
    ASSERT_EQ(first.verticesNormals.size(), 6u);
    // The two shared-edge vertices sum area times unit normal: 1 * (0, 0, 1) + 2 * (-1, 0, 0) =
    // (-2, 0, 1), of length sqrt(5); the wall's top vertices 4 and 5 get (-1, 0, 0).
    const float s = 1.f / std::sqrt(5.f);
    const std::vector<cv::Point3f> expected = {{0, 0, 1}, {-2 * s, 0, s}, {-2 * s, 0, s},
                                               {0, 0, 1}, {-1, 0, 0},     {-1, 0, 0}};
    for (size_t v = 0; v < expected.size(); ++v) expectNormalNear(first.verticesNormals[v], expected[v], v);
}

TEST(MeshMergeTest, RecomputedNormalsOfTrianglesMatchTheMeshNormals) {
    vorlune::Mesh first = makeQuad(0, patternTexture(2, 2, CV_8UC4, 0));
    vorlune::Mesh second = makeQuad(1, patternTexture(2, 2, CV_8UC4, 0));
    first.faces = {{0, 1, 2}, {0, 2, 3}};
    first.parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    // Lifting one corner makes the first mesh's two triangles non-coplanar, so their normals
    // differ.
    first.vertices[2].z = 0.7f;
    second.faces = {{0, 1, 3}};
    second.parametrization.uvMapping = {{{0, 0}, {1, 0}, {0, 1}}};
    second.vertices[1].z = -0.3f;
    // Placeholder normals, replaced by the merge.
    second.verticesNormals.assign(4, cv::Point3f(1, 0, 0));

    mergeMeshes(first, second, true, false);

    std::vector<cv::Point3f> reference;
    vorlune::computeVerticesNormals(first.vertices, first.faces, reference);
    ASSERT_EQ(first.verticesNormals.size(), reference.size());
    for (size_t v = 0; v < reference.size(); ++v) {
        // The second mesh's corner 2 is on no face and is kept with fusing off, so the reference
        // gives it NaN and the merge must as well.
        if (std::isnan(reference[v].x)) {
            EXPECT_TRUE(std::isnan(first.verticesNormals[v].x)) << "vertex " << v << " lies on no face";
            continue;
        }
        EXPECT_EQ(first.verticesNormals[v], reference[v]) << "vertex " << v;
    }
}

// A 16-bit texture becomes 8-bit by division by 257: 65535 to 255, 25700 to 100, 257 to 1, 514 to
// 2.
TEST(MeshMergeTest, DeepFourChannelTexturesAreScaledNotSaturated) {
    cv::Mat deep(1, 2, CV_16UC4);
    deep.at<cv::Vec4w>(0, 0) = cv::Vec4w(65535, 0, 257 * 100, 65535);
    deep.at<cv::Vec4w>(0, 1) = cv::Vec4w(257, 514, 0, 0);
    vorlune::Mesh first = makeQuad(0, patternTexture(1, 1, CV_8UC4, 0));
    vorlune::Mesh second = makeQuad(5, deep);
    mergeMeshes(first, second, true, false);
    // The 1-pixel-wide first texture puts the deep pixels at columns 1 and 2; a four-channel
    // source keeps its own alpha, including 0.
    EXPECT_EQ(first.parametrization.texture.at<cv::Vec4b>(0, 1), cv::Vec4b(255, 0, 100, 255));
    EXPECT_EQ(first.parametrization.texture.at<cv::Vec4b>(0, 2), cv::Vec4b(1, 2, 0, 0));
    // The second mesh's texture keeps its 16-bit type, unlike the three-channel case above, where
    // it became four-channel.
    EXPECT_EQ(second.parametrization.texture.type(), CV_16UC4);
}

TEST(MeshMergeTest, RefusedInputsLeaveBothMeshesUnchanged) {
    struct Case {
        const char* name;
        bool imageError;
        std::function<void(vorlune::Mesh&, vorlune::Mesh&)> spoil;
    };
    const std::vector<Case> cases = {
        {"first without texture", true, [](vorlune::Mesh& a, vorlune::Mesh&) { a.parametrization.texture = cv::Mat(); }},
        {"second without texture", true, [](vorlune::Mesh&, vorlune::Mesh& b) { b.parametrization.texture = cv::Mat(); }},
        {"grey texture", true, [](vorlune::Mesh&, vorlune::Mesh& b) { b.parametrization.texture = cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)); }},
        {"two channels", true, [](vorlune::Mesh& a, vorlune::Mesh&) { a.parametrization.texture = cv::Mat(2, 2, CV_8UC2, cv::Scalar(1)); }},
        {"16-bit three channels", true, [](vorlune::Mesh&, vorlune::Mesh& b) { b.parametrization.texture = cv::Mat(2, 2, CV_16UC3, cv::Scalar(1)); }},
        {"index past the first's vertices", false, [](vorlune::Mesh& a, vorlune::Mesh&) { a.faces[0][2] = 4; }},
        {"index past the second's vertices", false, [](vorlune::Mesh&, vorlune::Mesh& b) { b.faces[0][0] = 99; }},
        {"coordinates not per face", false, [](vorlune::Mesh&, vorlune::Mesh& b) { b.parametrization.uvMapping.push_back({}); }},
        {"short blendshape", false, [](vorlune::Mesh& a, vorlune::Mesh&) { a.blendshapes["x"] = {{0, 0, 0}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid side holds a 3-channel texture: a premature conversion would show.
        vorlune::Mesh first = makeQuad(0, patternTexture(2, 2, CV_8UC3, 0));
        vorlune::Mesh second = makeQuad(5, patternTexture(2, 2, CV_8UC3, 50));
        c.spoil(first, second);
        vorlune::Mesh firstBefore(""), secondBefore("");
        firstBefore = first;
        secondBefore = second;
        // Missing textures, one or two channels and 16-bit three-channel images are texture
        // errors; bad indices, coordinate lists not matching the faces and short blendshapes fail
        // the checks.
        if (c.imageError)
            EXPECT_THROW(mergeMeshes(first, second, true, true), cv::Exception);
        else
            EXPECT_THROW(mergeMeshes(first, second, true, true), vorlune::CheckFailedException);
        expectSameMesh(first, firstBefore);
        expectSameMesh(second, secondBefore);
    }
}

}  // namespace
