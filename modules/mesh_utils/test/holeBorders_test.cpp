/*
 * Tests hole contour search and border refinement. findInitialHoleContours is checked on small
 * graphs, on malformed input, and against the literal walk on random multigraphs. refineBorders
 * and refineBordersOnConnectedComponents are run on a grid with a square hole, a cube, a lone
 * triangle, bad input, cancellation at several points, and random meshes compared with the literal
 * forms. The last two tests pin getScales and refindAlongContour, which place contour vertices by
 * arc-length fraction.
 */
#include <random>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cancelOnFirstWrite.hpp"
#include "cancelOnLogLine.hpp"
#include "core/test/meshFixtures.hpp"
#include "literalReferences.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/mesh_utils/holeBorders.hpp"
#include "randomMeshes.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Graph = std::vector<std::vector<size_t>>;
using Points = std::vector<cv::Point3f>;
using UvLists = std::vector<std::vector<cv::Point2d>>;

// Lists each edge at both ends, so the result is symmetric; a self-loop (v,v) appears twice in v's
// list, and repeated edges repeat.
Graph graphOf(size_t vertexCount, const std::vector<std::pair<size_t, size_t>>& edges) {
    Graph graph(vertexCount);
    for (const auto& e : edges) {
        graph[e.first].push_back(e.second);
        graph[e.second].push_back(e.first);
    }
    return graph;
}

TEST(HoleContours, TouchingLoopsSplitAndOpenChainsGiveNone) {
    // Two triangles' rims touching at vertex 2, and an open chain 5-6-7.
    Graph graph = graphOf(8, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}, {5, 6}, {6, 7}});
    // Seeded with one entry so the test can see that contours are appended, not overwritten.
    Faces contours = {{42}};
    findInitialHoleContours(graph, contours, 3);
    ASSERT_EQ(contours.size(), 3u);  // appended to what was there
    EXPECT_EQ(contours[0], (std::vector<size_t>{42}));
    for (size_t k = 1; k < 3; ++k) EXPECT_EQ(contours[k].size(), 3u);
    // Vertex 2 joins both rims, so each contour holds it exactly once, for a total of 2.
    EXPECT_EQ(std::count(contours[1].begin(), contours[1].end(), 2u) +
                  std::count(contours[2].begin(), contours[2].end(), 2u),
              2);
}

// Each case breaks the symmetry the walk relies on; the checks after the throw require the graph
// to be left as passed and nothing to be appended.
TEST(HoleContours, RefusesGraphsThatAreNotSymmetricMultigraphs) {
    const std::vector<Graph> refused = {
        {{1}, {}},            // one-sided
        {{1, 1}, {0}},        // two edges one way, one back
        {{0}},                // a self-loop listed once
        {{5}, {}},            // past the graph
    };
    // The graph is taken by value so each case starts from its own copy.
    for (Graph graph : refused) {
        const Graph before = graph;
        Faces contours;
        EXPECT_THROW(findInitialHoleContours(graph, contours, 3), std::invalid_argument);
        EXPECT_EQ(graph, before);
        EXPECT_TRUE(contours.empty());
    }
}

TEST(HoleContours, RandomMultigraphsMatchTheLiteralWalk) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        const size_t n = 3 + random() % 40;
        std::vector<std::pair<size_t, size_t>> edges;
        const size_t edgeCount = random() % (3 * n);
        // Endpoints are drawn independently, so self-loops and repeated edges occur.
        for (size_t e = 0; e < edgeCount; ++e) edges.emplace_back(random() % n, random() % n);  // loops, repeats
        // A hub of high degree, so the indexed lists are used too.
        for (size_t e = 0; e < 40 && round % 3 == 0; ++e) edges.emplace_back(0, 1 + random() % (n - 1));
        Graph graph = graphOf(n, edges), expectedGraph = graph;
        Faces contours, expected;
        // minLength cycles through 0 to 3, so contours shorter than 3 are kept in some rounds.
        const size_t minLength = round % 4;
        findInitialHoleContours(graph, contours, minLength);
        literal::findInitialHoleContours(expectedGraph, expected, minLength);
        ASSERT_EQ(contours, expected) << round;
    }
}

// A flat 4 x 4 grid of spacing 0.01 with the centre square left out: a square hole of side 0.01.
meshgen::TestMesh gridWithSquareHole() {
    meshgen::TestMesh mesh;
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 4; ++c) mesh.vertices.emplace_back(0.01f * c, 0.01f * r, 0.f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (r == 1 && c == 1) continue;
            // Vertex r*5+c; each cell splits along its diagonal a to a+6, with both triangles
            // counterclockwise seen from +z; skipping cell (1,1) leaves corners 6, 7, 12, 11
            // around the hole and 30 faces.
            const size_t a = r * 5 + c;
            mesh.faces.push_back({a, a + 1, a + 6});
            mesh.faces.push_back({a, a + 6, a + 5});
        }
    // UV x holds the vertex's own index, so after vertices are renumbered a face corner still
    // names the vertex it came from.
    for (const auto& f : mesh.faces)
        mesh.uvMapping.push_back({{f[0] * 1.0, 0}, {f[1] * 1.0, 0}, {f[2] * 1.0, 0}});
    return mesh;
}

TEST(BorderRefinement, ClosesASmallSquareHoleWithTwoTriangles) {
    meshgen::TestMesh mesh = gridWithSquareHole();
    const meshgen::TestMesh before = mesh;
    // The hole's diagonal is about 0.0141, under the 0.02 limit, so its right-angled corners can
    // be filled.
    refineBorders(mesh.vertices, mesh.faces, &mesh.uvMapping, 0.02f);
    // Two triangles fill the hole; the grid corners 4 and 20, each on one face only, lose that
    // face as a tip.
    ASSERT_EQ(mesh.faces.size(), before.faces.size());
    EXPECT_EQ(mesh.uvMapping.size(), mesh.faces.size());
    // Corners 4 and 20 end up in no face and are removed, so 25 vertices become 23; corners 0 and
    // 24 each touch a diagonal lying inside their angle, which blocks a fill there.
    EXPECT_EQ(mesh.vertices.size(), before.vertices.size() - 2);
    const std::set<double> holeCorners = {6, 7, 11, 12};
    // Filling faces are appended, so the last two are the new ones.
    for (size_t f = mesh.faces.size() - 2; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        // The new triangles wind like the grid (normal +z); the hole is not smoothed.
        const cv::Point3f n = (mesh.vertices[face[1]] - mesh.vertices[face[0]]).cross(mesh.vertices[face[2]] - mesh.vertices[face[0]]);
        EXPECT_GT(n.z, 0.f);
        for (int k = 0; k < 3; ++k) {
            const double original = mesh.uvMapping[f][k].x;  // the fixture's coordinate names the vertex
            EXPECT_EQ(holeCorners.count(original), 1u) << original;
            EXPECT_EQ(mesh.vertices[face[k]], before.vertices[static_cast<size_t>(original)]);
        }
    }
}

// A closed cube has no single-face pairs and so no contours; the extra unused vertex and the two
// faces with a repeated index are all the call removes, with no coordinate lists passed.
TEST(BorderRefinement, ClosedMeshOnlyLosesDegenerateFacesAndUnusedVertices) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    Points vertices = cube.vertices;
    vertices.emplace_back(5, 5, 5);
    Faces faces = cube.faces;
    faces.push_back({0, 1, 1});
    faces.push_back({1, 0, 1});
    refineBorders(vertices, faces, nullptr, 0.5f);
    EXPECT_EQ(faces, cube.faces);
    EXPECT_EQ(vertices, cube.vertices);
}

// The limit of 10 is far above the triangle's sides. Its one face holds all three contour
// vertices, so the first corner is a tip; collapsing it leaves no surviving face, so the call logs
// once and restores everything.
TEST(BorderRefinement, ALoneTriangleIsLeftAsItWasOrDroppedAsAPiece) {
    Points vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Faces faces = {{0, 1, 2}};
    UvLists uv = {{{0, 0}, {1, 0}, {0, 1}}};
    meshtest::LogCapture log;
    refineBorders(vertices, faces, &uv, 10.f);
    EXPECT_EQ(log.count(google::GLOG_INFO, "Empty mesh after refining borders! Refining borders canceled!"), 1u);
    EXPECT_EQ(faces, (Faces{{0, 1, 2}}));
    EXPECT_EQ(uv.size(), 1u);

    // With a second piece, the lone triangle goes.
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    // Shifts the triangle's indices past the cube's eight vertices so both pieces share one array.
    for (auto& f : faces)
        for (size_t& i : f) i += cube.vertices.size();
    Points both = cube.vertices;
    both.insert(both.end(), vertices.begin(), vertices.end());
    Faces bothFaces = cube.faces;
    bothFaces.push_back(faces[0]);
    // The triangle's piece refines to nothing and is dropped along with its vertices, leaving
    // exactly the cube.
    refineBordersOnConnectedComponents(both, bothFaces, nullptr);
    EXPECT_EQ(bothFaces, cube.faces);
    EXPECT_EQ(both.size(), 8u);
}

// Three malformed inputs: a coordinate list one face short, one face's coordinates one corner
// short, and an index past the vertices; each must throw before any edit.
TEST(BorderRefinement, RefusesBadInputWithoutChange) {
    meshgen::TestMesh mesh = gridWithSquareHole();
    const meshgen::TestMesh before = mesh;
    UvLists shortUv(mesh.uvMapping.begin(), mesh.uvMapping.end() - 1);
    EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, &shortUv, 0.02f), vorlune::CheckFailedException);
    EXPECT_THROW(refineBordersOnConnectedComponents(mesh.vertices, mesh.faces, &shortUv), vorlune::CheckFailedException);
    UvLists badCorner = mesh.uvMapping;
    badCorner[3].pop_back();
    EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, &badCorner, 0.02f), vorlune::CheckFailedException);
    mesh.faces[0][0] = 999;
    EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, nullptr, 0.02f), vorlune::CheckFailedException);
    // The bad index is put back by hand, so the comparisons cover every other entry.
    mesh.faces[0][0] = before.faces[0][0];
    EXPECT_EQ(mesh.faces, before.faces);
    EXPECT_EQ(mesh.vertices, before.vertices);
}

// Three cancel points, each set by the logged line named. At the start nothing has changed. At
// refineBorders' end line the work is complete, so the result equals an uncancelled run even
// though the call throws. In the per-piece driver, a cancel leaves the input as it was at the
// call.
TEST(BorderRefinement, CancellationLeavesTheMeshAsRuled) {
    {
        meshgen::TestMesh mesh = gridWithSquareHole();
        const meshgen::TestMesh before = mesh;
        meshgen::CancelOnLogLine cancel("Refining borders...");
        EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, &mesh.uvMapping, 0.02f), CancelException);
        EXPECT_EQ(mesh.faces, before.faces);
        EXPECT_EQ(mesh.vertices, before.vertices);
        EXPECT_EQ(mesh.uvMapping, before.uvMapping);
    }
    {
        meshgen::TestMesh mesh = gridWithSquareHole(), refined = gridWithSquareHole();
        refineBorders(refined.vertices, refined.faces, &refined.uvMapping, 0.02f);
        meshgen::CancelOnLogLine cancel("done.");
        EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, &mesh.uvMapping, 0.02f), CancelException);
        EXPECT_EQ(mesh.faces, refined.faces);  // already refined
        EXPECT_EQ(mesh.vertices, refined.vertices);
    }
    {
        meshgen::TestMesh mesh = gridWithSquareHole();
        const meshgen::TestMesh before = mesh;
        meshgen::CancelOnLogLine cancel("done.");
        EXPECT_THROW(refineBordersOnConnectedComponents(mesh.vertices, mesh.faces, &mesh.uvMapping), CancelException);
        EXPECT_EQ(mesh.faces, before.faces);
        EXPECT_EQ(mesh.vertices, before.vertices);
    }
}

// No log line lies between the poll before the contour walk and the one after it, so the flag is
// set at the walk's first vertex move instead: the walk then runs to its end, having already cut
// tips and filled notches of earlier contours, and the poll after it must take all of that back.
TEST(BorderRefinement, CancellationAfterTheContourWalkTakesItsEditsBack) {
    meshgen::TestMesh mesh = meshgen::holedGrid(4, 9, 0.012f, 0.3);
    // Unused vertices on both sides put the mesh's own ones on pages of their own.
    const size_t padding = 4096;
    mesh.vertices.insert(mesh.vertices.begin(), padding, cv::Point3f(9, 9, 9));
    mesh.vertices.insert(mesh.vertices.end(), padding, cv::Point3f(9, 9, 9));
    for (auto& face : mesh.faces)
        for (size_t& index : face) index += padding;
    const meshgen::TestMesh before = mesh;
    meshgen::TestMesh refined = mesh;
    // An uncancelled run on a copy shows the walk changes the faces, so the cancelled run has
    // something to undo.
    refineBorders(refined.vertices, refined.faces, &refined.uvMapping, 0.02f);
    ASSERT_NE(refined.faces, before.faces);  // the walk has edits to take back

    {
        // Watches the whole vertex buffer, so the first write into it sets the cancel flag;
        // watching() confirms the watch could be set up.
        meshgen::CancelOnFirstWrite cancel(mesh.vertices.data(), mesh.vertices.size() * sizeof(cv::Point3f));
        ASSERT_TRUE(cancel.watching());
        EXPECT_THROW(refineBorders(mesh.vertices, mesh.faces, &mesh.uvMapping, 0.02f), CancelException);
        EXPECT_TRUE(cancel.fired());
    }
    EXPECT_EQ(mesh.faces, before.faces);
    EXPECT_EQ(mesh.uvMapping, before.uvMapping);
    EXPECT_EQ(mesh.vertices, before.vertices);
}

// The piecewise driver in its literal form, over the literal refinement.
void literalOnPieces(Points& vertices, Faces& faces, UvLists& uv) {
    // Face-connected components are taken in the order the search returns them. Each piece gets a
    // full vertex copy, loses the vertices it does not use, and is refined alone.
    std::vector<std::vector<size_t>> components;
    findMeshConnectedByFaceComponents(faces, components);
    Points resultVertices;
    Faces resultFaces;
    UvLists resultUv;
    for (const auto& component : components) {
        Points v = vertices;
        Faces f;
        UvLists u;
        for (size_t i : component) {
            f.push_back(faces[i]);
            u.push_back(uv[i]);
        }
        removeUnreferencedVertices(v, f);
        // A piece that refines to no face is dropped rather than kept as it was.
        if (!literal::refineBorders(v, f, &u, 0.02f)) continue;
        // Offsets each piece's indices by the vertices already gathered, so the pieces
        // concatenate.
        const size_t offset = resultVertices.size();
        for (auto& face : f)
            for (size_t& i : face) i += offset;
        resultVertices.insert(resultVertices.end(), v.begin(), v.end());
        resultFaces.insert(resultFaces.end(), f.begin(), f.end());
        resultUv.insert(resultUv.end(), u.begin(), u.end());
    }
    Faces kept;
    UvLists keptUv;
    // Degenerate faces are dropped across the join, with their coordinate lists kept in step.
    for (size_t i = 0; i < resultFaces.size(); ++i)
        if (!isFaceDegenerated(resultFaces[i])) {
            kept.push_back(resultFaces[i]);
            keptUv.push_back(resultUv[i]);
        }
    // If nothing survives, the input is left untouched.
    if (kept.empty()) return;
    removeUnreferencedVertices(resultVertices, kept);
    vertices = resultVertices;
    faces = kept;
    uv = keptUv;
}

TEST(BorderRefinement, MatchesTheLiteralFormOnRandomMeshes) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const float step = seed % 3 == 0 ? 0.1f : 0.012f;  // notches narrower than 0.02 get filled
        // Odd seeds build a non-manifold mesh, even seeds a holed grid.
        meshgen::TestMesh mesh = seed % 2 ? meshgen::nonManifold(seed, 9, step) : meshgen::holedGrid(seed, 9, step, 0.3);
        meshgen::TestMesh expected = mesh;
        // survived only labels the failure message; the fast call must match either way.
        const bool survived = literal::refineBorders(expected.vertices, expected.faces, &expected.uvMapping, 0.02f);
        refineBorders(mesh.vertices, mesh.faces, &mesh.uvMapping, 0.02f);
        ASSERT_EQ(mesh.faces, expected.faces) << seed << (survived ? "" : " (empty)");
        ASSERT_EQ(mesh.uvMapping, expected.uvMapping) << seed;
        ASSERT_EQ(mesh.vertices, expected.vertices) << seed;

        // Rebuilt from the same seed, so the per-piece run starts from the same mesh.
        meshgen::TestMesh pieces = seed % 2 ? meshgen::nonManifold(seed, 9, step) : meshgen::holedGrid(seed, 9, step, 0.3);
        meshgen::TestMesh expectedPieces = pieces;
        literalOnPieces(expectedPieces.vertices, expectedPieces.faces, expectedPieces.uvMapping);
        refineBordersOnConnectedComponents(pieces.vertices, pieces.faces, &pieces.uvMapping);
        ASSERT_EQ(pieces.faces, expectedPieces.faces) << seed;
        ASSERT_EQ(pieces.uvMapping, expectedPieces.uvMapping) << seed;
        ASSERT_EQ(pieces.vertices, expectedPieces.vertices) << seed;
    }
}

TEST(ContourScales, ArcLengthPositions) {
    const Points line = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    // Cumulative arc length over total length: segments of 1 and 2 make 3, so the middle vertex
    // sits at 1/3.
    EXPECT_EQ(getScales({0, 1, 2}, line), (std::vector<float>{0.f, 0.33333334f, 1.f}));
    // One vertex gives 0; no vertices give an empty result.
    EXPECT_EQ(getScales({1}, line), (std::vector<float>{0.f}));
    EXPECT_TRUE(getScales({}, line).empty());
    // Two equal vertices have no length, so the second scale is 0/0, which is NaN.
    const std::vector<float> still = getScales({1, 1}, line);
    EXPECT_EQ(still[0], 0.f);
    EXPECT_TRUE(std::isnan(still[1]));
    // Index 3 lies past the three points and fails the check.
    EXPECT_THROW(getScales({0, 3}, line), vorlune::CheckFailedException);
}

TEST(ContourScales, RefindSlidesInnerVerticesOnly) {
    const Points reference = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    Points moving = {{0, 0, 0}, {3, 0, 0}, {3.5f, 0, 0}, {4, 0, 0}};
    // Reference lengths 1, 1, 2 give scales 0, 0.25, 0.5, 1. The moving polyline has length 4, so
    // the inner vertices land at arc lengths 1 and 2, that is x = 1 and x = 2, while the ends
    // stay.
    refindAlongContour({0, 1, 2, 3}, reference, moving);
    EXPECT_EQ(moving[0], cv::Point3f(0, 0, 0));
    EXPECT_NEAR(moving[1].x, 1.f, 1e-6f);
    EXPECT_NEAR(moving[2].x, 2.f, 1e-6f);
    EXPECT_EQ(moving[3], cv::Point3f(4, 0, 0));

    // The points already sit at the reference's fractions, so they hold up to rounding.
    Points same = reference;
    refindAlongContour({0, 1, 2, 3}, reference, same);
    for (size_t k = 0; k < same.size(); ++k) EXPECT_NEAR(same[k].x, reference[k].x, 1e-6f);

    Points untouched = moving;
    // Without inner vertices, an empty or two-vertex contour changes nothing.
    refindAlongContour({}, reference, untouched);
    refindAlongContour({0, 2}, reference, untouched);
    EXPECT_EQ(untouched, moving);

    // A current polyline without length has no bracket: nothing is written.
    Points collapsed = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Points before = collapsed;
    try {
        refindAlongContour({0, 1, 2, 3}, reference, collapsed);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()), "Check failed: flag ");
    }
    EXPECT_EQ(collapsed, before);
    // Index 9 is past the points and throws too.
    EXPECT_THROW(refindAlongContour({0, 1, 9}, reference, collapsed), vorlune::CheckFailedException);
}

}  // namespace
