/*
 * Tests the mesh subset operations: choosing faces by index list or mask, removing faces, choosing
 * vertices by mask, dropping unreferenced vertices, and reading one face's corner points. The
 * fixture gives every face UV corners whose x is the face's own index, so uvFaceTags shows which
 * source face each output face came from after any reordering. vertexToFacesOf rebuilds the
 * vertex-to-face table from the output's vertices and faces alone, which gives the table that
 * table the output's own table must equal. Each test checks which geometry is kept and which
 * per-face, per-vertex and whole-mesh fields are carried over, rebuilt or cleared. It also checks
 * that bad input throws before the output changes.
 */
#include <gtest/gtest.h>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;

// Five triangles over six vertices, each with texture coordinates that name the face, built edge
// caches and a blendshape.
vorlune::Mesh fiveFaces() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // Vertex i sits at (i, i % 2, 0), for example vertex 3 at (3, 1, 0), so every vertex differs
    // and a reordered or dropped vertex shows in a comparison.
    for (int i = 0; i < 6; ++i) mesh.vertices.emplace_back(static_cast<float>(i), static_cast<float>(i % 2), 0.f);
    mesh.verticesNormals.assign(6, cv::Point3f(0, 0, 1));
    mesh.faces = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}, {0, 2, 4}};
    // All three UV corners of face f have x = f, so corners[0].x still names the source face once
    // faces are picked, reordered or repeated.
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        mesh.parametrization.uvMapping.push_back({{double(f), 0}, {double(f), 1}, {double(f), 2}});
    mesh.parametrization.texture = cv::Mat::zeros(4, 4, CV_8UC1);
    // Faces 0 and 1 use patch 0, faces 2 and 3 patch 1, face 4 patch 2, so a subset's patch list
    // shows whether each face kept its own entry.
    mesh.parametrization.faceIndex2patchIndex = {0, 0, 1, 1, 2};
    // Both caches are built here, so the tests can tell whether an operation drops them, hands
    // them on or rebuilds them.
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    mesh.encrypt = true;
    mesh.physicalUnits = PHYSICAL_UNITS_INCHES;
    mesh.blendshapes["smile"] = mesh.vertices;
    return mesh;
}

// Gives the expected face list in the order of indices, repeating a face once for each time its
// index appears.
Faces facesOf(const vorlune::Mesh& source, const std::vector<size_t>& indices) {
    Faces faces;
    for (size_t i : indices) faces.push_back(source.faces[i]);
    return faces;
}

// Reads the tag from each face's first UV corner, so every face passed in must have at least one
// corner.
std::vector<double> uvFaceTags(const vorlune::Mesh& mesh) {
    std::vector<double> tags;
    for (const auto& corners : mesh.parametrization.uvMapping) tags.push_back(corners[0].x);
    return tags;
}

// Rebuilds the table on a fresh mesh holding only vertices and faces, so the result ignores any
// cache the operation left behind.
std::vector<std::vector<size_t>> vertexToFacesOf(const vorlune::Mesh& mesh) {
    vorlune::Mesh copy = meshtest::emptyMesh();
    copy.vertices = mesh.vertices;
    copy.faces = mesh.faces;
    copy.fillVertex2faces();
    return copy.vertex2faces;
}

TEST(MeshSubsets, FaceSubsetKeepsListOrderAndEveryVertex) {
    const vorlune::Mesh source = fiveFaces();
    const struct {
        std::vector<size_t> indices;
    } cases[] = {{{2, 0}}, {{1, 1}}, {{}}, {{4, 3, 2, 1, 0}}};
    for (const auto& c : cases) {
        vorlune::Mesh out = meshtest::emptyMesh();
        // A leftover blendshape on the output must be replaced by the source's set, as the check
        // on blendshapes below requires.
        out.blendshapes["stale"] = {};
        source.getMeshSubsetFromFaces(c.indices, out);
        EXPECT_EQ(out.faces, facesOf(source, c.indices));
        // Since each tag is its source face index, the expected tags are just the selected indices
        // as doubles.
        std::vector<double> tags(c.indices.begin(), c.indices.end());
        EXPECT_EQ(uvFaceTags(out), tags);
        // Vertices are kept whole even where no chosen face uses them. With {1, 1}, only vertices
        // 1, 2 and 3 are referenced, yet all six remain.
        EXPECT_EQ(out.vertices, source.vertices);
        EXPECT_EQ(out.verticesNormals, source.verticesNormals);
        EXPECT_EQ(out.vertex2faces, vertexToFacesOf(out));
        // The source's edge caches describe its own face list: they are not handed on.
        EXPECT_TRUE(out.edges.empty() && out.neighboringFaces.empty());
        // With the edge caches left empty, the output is reported as not watertight.
        EXPECT_FALSE(out.isWatertight);
        EXPECT_EQ(out.blendshapes, source.blendshapes);
        // Each face keeps its own patch.
        std::vector<size_t> patches;
        // For {2, 0} this builds {1, 0}: the patch of source face 2, then that of face 0.
        for (size_t i : c.indices) patches.push_back(source.parametrization.faceIndex2patchIndex[i]);
        EXPECT_EQ(out.parametrization.faceIndex2patchIndex, patches);
        // Equal data pointers mean the output shares the source's texture buffer instead of
        // holding a deep copy.
        EXPECT_EQ(out.parametrization.texture.data, source.parametrization.texture.data);
        EXPECT_TRUE(out.encrypt);
        EXPECT_EQ(out.physicalUnits, PHYSICAL_UNITS_INCHES);
    }
}

TEST(MeshSubsets, FaceSubsetRefusesIndicesPastTheEndAndLeavesTheOutput) {
    const vorlune::Mesh source = fiveFaces();
    vorlune::Mesh out = meshtest::emptyMesh();
    out.vertices = {{1, 2, 3}};
    // Index 5 equals the face count, so the whole call is refused even though index 0 is valid.
    EXPECT_THROW(source.getMeshSubsetFromFaces(std::vector<size_t>{0, 5}, out), vorlune::CheckFailedException);
    // A bool mask longer than the face list that selects an entry past the end (index 6 here) is
    // refused.
    std::vector<bool> longMask(7, false);
    longMask[6] = true;
    EXPECT_THROW(source.getMeshSubsetFromFaces(longMask, out), vorlune::CheckFailedException);
    // Both refusals leave the output's single vertex in place, so the checks run before anything
    // is written.
    EXPECT_EQ(out.vertices.size(), 1u);
}

TEST(MeshSubsets, FaceMasksOfAnyShapeSelectTheSameFaces) {
    const vorlune::Mesh source = fiveFaces();
    const std::vector<size_t> expected = {0, 3, 4};

    vorlune::Mesh out = meshtest::emptyMesh();
    source.getMeshSubsetFromFaces(std::vector<bool>{true, false, false, true, true}, out);
    EXPECT_EQ(out.faces, facesOf(source, expected));
    // A bool mask shorter than the face list counts the missing entries as unselected, so faces 0
    // and 3 remain.
    source.getMeshSubsetFromFaces(std::vector<bool>{true, false, false, true}, out);  // short mask
    EXPECT_EQ(out.faces, facesOf(source, {0, 3}));

    // Any nonzero byte selects a face. The values 1, 255 and 7 pick faces 0, 3 and 4, the same
    // faces as the first bool mask.
    const uchar values[5] = {1, 0, 0, 255, 7};
    cv::Mat row(1, 5, CV_8UC1), column(5, 1, CV_8UC1);
    for (int i = 0; i < 5; ++i) row.at<uchar>(0, i) = column.at<uchar>(i, 0) = values[i];
    // Non-continuous views: a column and a row of a larger matrix.
    cv::Mat wide(5, 3, CV_8UC1, cv::Scalar(0)), tall(3, 5, CV_8UC1, cv::Scalar(0));
    column.copyTo(wide.col(1));
    row.copyTo(tall.row(2));
    // Only the element count matters for a cv::Mat mask, not its shape or whether its rows are
    // continuous.
    for (const cv::Mat& mask : {row, column, cv::Mat(wide.col(1)), cv::Mat(tall.row(2))}) {
        vorlune::Mesh fromMat = meshtest::emptyMesh();
        source.getMeshSubsetFromFaces(mask, fromMat);
        EXPECT_EQ(fromMat.faces, facesOf(source, expected));
    }

    // Returns the exception text, or an empty string when the call succeeds, so a missing throw
    // fails the equality check.
    auto failure = [&](const cv::Mat& mask) -> std::string {
        try {
            source.getMeshSubsetFromFaces(mask, out);
        } catch (const vorlune::CheckFailedException& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(failure(cv::Mat(1, 5, CV_32FC1)), "Check failed: facesMask.type() == CV_8UC1 ");
    // Unlike a bool vector, a cv::Mat mask must hold exactly one entry per face: the 4 elements of
    // a 2 x 2 mask against 5 faces fail.
    EXPECT_EQ(failure(cv::Mat(2, 2, CV_8UC1)), "Check failed: facesMask.total() == faces.size() (4 vs. 5) ");
}

TEST(MeshSubsets, FaceRemovalKeepsOrderAndRebuildsCachesThatWereBuilt) {
    const vorlune::Mesh source = fiveFaces();
    const struct {
        std::vector<size_t> removed;
        std::vector<size_t> kept;
    } cases[] = {{{3, 1}, {0, 2, 4}}, {{7}, {0, 1, 2, 3, 4}}, {{1, 1}, {0, 2, 3, 4}}, {{4, 0, 4, 0}, {1, 2, 3}}};
    for (const auto& c : cases) {
        vorlune::Mesh out = meshtest::emptyMesh();
        source.removeFacesFromMesh(c.removed, out);
        EXPECT_EQ(out.faces, facesOf(source, c.kept));
        EXPECT_EQ(uvFaceTags(out), std::vector<double>(c.kept.begin(), c.kept.end()));
        EXPECT_EQ(out.vertices, source.vertices);
        EXPECT_EQ(out.vertex2faces, vertexToFacesOf(out));
        // The expected caches come from findEdgesFast run on the kept faces alone, so the output
        // must hold caches rebuilt for its own face list.
        vorlune::Mesh rebuilt = meshtest::emptyMesh();
        rebuilt.vertices = out.vertices;
        rebuilt.faces = out.faces;
        rebuilt.findEdgesFast(false);
        EXPECT_EQ(out.edges, rebuilt.edges);
        EXPECT_EQ(out.neighboringFaces, rebuilt.neighboringFaces);
        EXPECT_EQ(out.isWatertight, rebuilt.isWatertight);
        EXPECT_EQ(out.blendshapes, source.blendshapes);
    }

    // Edge caches never built: they stay empty.
    vorlune::Mesh plain = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(plain);
    vorlune::Mesh out = meshtest::emptyMesh();
    // A one-entry bool mask removes only face 0 and keeps the rest.
    plain.removeFacesFromMesh(std::vector<bool>{true}, out);
    EXPECT_EQ(out.faces, (Faces{{2, 1, 3}}));
    EXPECT_TRUE(out.edges.empty() && out.neighboringFaces.empty());

    // Built, but no shared edge: `edges` is empty while the neighbour lists exist.
    vorlune::Mesh apart = meshtest::emptyMesh();
    apart.vertices.assign(6, cv::Point3f());
    apart.faces = {{0, 1, 2}, {3, 4, 5}};
    apart.findEdgesFast(false);
    // The two triangles share no edge, so `edges` is empty after the build. The single neighbour
    // list left for the kept face shows the caches count as built and are rebuilt anyway.
    apart.removeFacesFromMesh(std::vector<size_t>{0}, out);
    EXPECT_EQ(out.neighboringFaces.size(), 1u);
}

TEST(MeshSubsets, InPlaceRemovalEqualsTheOutOfPlaceForm) {
    const vorlune::Mesh source = fiveFaces();
    vorlune::Mesh expected = meshtest::emptyMesh();
    source.removeFacesFromMesh(std::vector<size_t>{0, 2}, expected);
    vorlune::Mesh mesh = fiveFaces();
    // The in-place form with mask {true, false, true} removes faces 0 and 2, the same faces as the
    // index list above, so faces 1, 3 and 4 remain.
    mesh.removeFacesFromMesh(std::vector<bool>{true, false, true});
    EXPECT_EQ(mesh.faces, expected.faces);
    EXPECT_EQ(mesh.neighboringFaces, expected.neighboringFaces);
    EXPECT_EQ(mesh.vertex2faces, expected.vertex2faces);
    EXPECT_EQ(mesh.blendshapes, source.blendshapes);
    EXPECT_EQ(uvFaceTags(mesh), (std::vector<double>{1, 3, 4}));
}

TEST(MeshSubsets, VertexSubsetKeepsFacesWhoseVerticesAllSurvive) {
    vorlune::Mesh quadAndTriangle = meshtest::emptyMesh();
    quadAndTriangle.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quadAndTriangle.verticesNormals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
    // The third face has no corners. It holds no dropped vertex, so a vertex subset always keeps
    // it.
    quadAndTriangle.faces = {{0, 1, 2, 3}, {0, 2, 3}, {}};
    quadAndTriangle.parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{5, 5}, {6, 6}, {7, 7}}, {}};
    quadAndTriangle.parametrization.texture = cv::Mat::zeros(2, 2, CV_8UC1);
    quadAndTriangle.parametrization.faceIndex2patchIndex = {1, 2, 3};

    // Any nonzero byte keeps a vertex: vertices 0, 2 and 3 stay and are renumbered 0, 1 and 2.
    const uchar select[4] = {1, 0, 9, 255};
    cv::Mat row(1, 4, CV_8UC1), column(4, 1, CV_8UC1), square(2, 2, CV_8UC1);
    for (int i = 0; i < 4; ++i)
        row.at<uchar>(0, i) = column.at<uchar>(i, 0) = square.at<uchar>(i / 2, i % 2) = select[i];
    for (const cv::Mat& mask : {row, column, square}) {
        vorlune::Mesh out = meshtest::emptyMesh();
        // These output fields are set beforehand to show which ones getMeshSubset leaves alone
        // (blendshapes, encrypt) and which it clears (edges).
        out.blendshapes["kept"] = {};
        out.encrypt = true;
        out.edges[{0, 1}] = {0, 1};
        quadAndTriangle.getMeshSubset(mask, out);
        EXPECT_EQ(out.vertices, (std::vector<cv::Point3f>{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
        EXPECT_EQ(out.verticesNormals, (std::vector<cv::Point3f>{{0, 0, 1}, {0, 0, 3}, {0, 0, 4}}));
        // The quad uses the dropped vertex 1 and is removed. The triangle {0, 2, 3} becomes {0, 1,
        // 2}, and the empty face stays empty.
        EXPECT_EQ(out.faces, (Faces{{0, 1, 2}, {}}));
        EXPECT_EQ(out.parametrization.uvMapping.size(), 2u);
        EXPECT_EQ(out.parametrization.uvMapping[0][0], cv::Point2d(5, 5));
        EXPECT_EQ(out.parametrization.texture.data, quadAndTriangle.parametrization.texture.data);
        // The patch list is cleared, not filtered, while UV lists follow the kept faces: the
        // triangle's list, starting at (5, 5), comes first.
        EXPECT_TRUE(out.parametrization.faceIndex2patchIndex.empty());
        EXPECT_TRUE(out.edges.empty() && out.vertex2faces.empty());
        EXPECT_EQ(out.blendshapes.count("kept"), 1u);
        EXPECT_TRUE(out.encrypt);
    }

    // A short mask leaves the remaining vertices out.
    vorlune::Mesh out = meshtest::emptyMesh();
    // With only two mask entries, vertices 2 and 3 are dropped. Both real faces use them, so only
    // the empty face survives.
    quadAndTriangle.getMeshSubset(cv::Mat(1, 2, CV_8UC1, cv::Scalar(1)), out);
    EXPECT_EQ(out.vertices.size(), 2u);
    EXPECT_EQ(out.faces, (Faces{{}}));
}

TEST(MeshSubsets, VertexSubsetRefusesBadMasksBeforeTouchingTheOutput) {
    vorlune::Mesh source = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(source);
    vorlune::Mesh out = meshtest::emptyMesh();
    out.vertices = {{1, 2, 3}};
    try {
        source.getMeshSubset(cv::Mat(1, 4, CV_8UC3, cv::Scalar(1, 1, 1)), out);
        FAIL();
    } catch (const cv::Exception& e) {
        // The message holds the type macro's expanded arithmetic text, so it must match that text
        // exactly. func names the function that threw.
        EXPECT_EQ(e.err, "verticesMask.type() == (((0) & ((1 << 3) - 1)) + (((1)-1) << 3))");
        EXPECT_EQ(e.func, "getMeshSubset");
    }
    // A mask longer than the vertex list is refused, unlike a short one.
    EXPECT_THROW(source.getMeshSubset(cv::Mat(1, 5, CV_8UC1, cv::Scalar(1)), out), vorlune::CheckFailedException);
    source.faces.push_back({0, 1, 4});
    // A face that names vertex 4 of a four-vertex mesh makes the call throw even when the mask
    // keeps every vertex.
    EXPECT_THROW(source.getMeshSubset(cv::Mat(1, 4, CV_8UC1, cv::Scalar(1)), out), vorlune::CheckFailedException);
    // None of the three failures changed the output.
    EXPECT_EQ(out.vertices.size(), 1u);
}

TEST(MeshSubsets, UnreferencedVerticesAreDroppedAndFacesRenumbered) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // Vertex 1 is used by no face. Removing it shifts every higher index down by one, so 2, 3 and
    // 4 become 1, 2 and 3.
    mesh.vertices = {{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.faces = {{0, 2, 3}, {3, 2, 4}};
    mesh.blendshapes["smile"] = mesh.vertices;
    mesh.encrypt = true;
    // No vertex-to-face cache was built: usage comes from the faces themselves.
    vorlune::Mesh out = meshtest::emptyMesh();
    mesh.removeUnreferencedVertices(out);
    EXPECT_EQ(out.vertices, (std::vector<cv::Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(out.faces, (Faces{{0, 1, 2}, {2, 1, 3}}));

    // A stale cache that claims vertex 1 is used changes nothing.
    mesh.fillVertex2faces();
    // Vertex 1 is marked as used by face 0 in the cache, yet usage is still read from the faces,
    // so the result matches the run without a cache.
    mesh.vertex2faces[1] = {0};
    mesh.removeUnreferencedVertices();
    EXPECT_EQ(mesh.vertices, out.vertices);
    EXPECT_EQ(mesh.faces, out.faces);
    // After the in-place call, blendshapes are empty, encrypt is false and the units are meters,
    // whatever these held before.
    EXPECT_TRUE(mesh.blendshapes.empty());
    EXPECT_FALSE(mesh.encrypt);
    EXPECT_EQ(mesh.physicalUnits, PHYSICAL_UNITS_METERS);
    EXPECT_TRUE(mesh.vertex2faces.empty());
}

TEST(MeshSubsets, OutputMayBeTheMeshItself) {
    vorlune::Mesh mesh = fiveFaces();
    // Passing the mesh as its own output still gives faces 4 and 0 in that order, with their UV
    // tags.
    mesh.getMeshSubsetFromFaces(std::vector<size_t>{4, 0}, mesh);
    EXPECT_EQ(mesh.faces, (Faces{{0, 2, 4}, {0, 1, 2}}));
    EXPECT_EQ(uvFaceTags(mesh), (std::vector<double>{4, 0}));

    mesh.removeFacesFromMesh(std::vector<size_t>{0}, mesh);
    EXPECT_EQ(mesh.faces, (Faces{{0, 1, 2}}));

    // A mask of three ones keeps vertices 0 to 2, and the remaining face {0, 1, 2} uses only them.
    mesh.getMeshSubset(cv::Mat(1, 3, CV_8UC1, cv::Scalar(1)), mesh);
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.faces, (Faces{{0, 1, 2}}));
    EXPECT_FALSE(mesh.parametrization.texture.empty());
    EXPECT_EQ(mesh.blendshapes.count("smile"), 1u);
}

TEST(MeshSubsets, FaceVerticesInTheFacesOrder) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    mesh.faces = {{1, 2, 3}, {4, 0, 2}};
    std::vector<cv::Point3f> points(7);
    // The output vector is resized to the face's corner count, 7 down to 3, and filled in the
    // face's own vertex order.
    vorlune::getFaceVertices(mesh, 1, points);
    EXPECT_EQ(points, (std::vector<cv::Point3f>{{4, 0, 0}, {0, 0, 0}, {2, 0, 0}}));
    // Face index 2 is one past the two faces.
    EXPECT_THROW(vorlune::getFaceVertices(mesh, 2, points), vorlune::CheckFailedException);
    mesh.faces.push_back({5});
    // The new face names vertex 5 of a five-vertex list, so the overload taking vertices and faces
    // directly refuses it.
    EXPECT_THROW(vorlune::getFaceVertices(mesh.vertices, mesh.faces, 2, points), vorlune::CheckFailedException);
    // Neither failure touched the points left by the last successful call.
    EXPECT_EQ(points.size(), 3u);
}

}  // namespace
