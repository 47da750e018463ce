#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Selection = std::vector<size_t>;
using Edges = std::vector<std::pair<size_t, size_t>>;
using meshtest::LogCapture;

vorlune::Mesh withCaches(std::vector<cv::Point3f> vertices, std::vector<std::vector<size_t>> faces) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(faces);
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    return mesh;
}

// Six triangles fanned about vertex 0, closing into a disc with rim 1..6.
vorlune::Mesh fanDisc() {
    std::vector<cv::Point3f> vertices = {{0, 0, 0}};
    std::vector<std::vector<size_t>> faces;
    for (int i = 0; i < 6; ++i) {
        vertices.emplace_back(std::cos(i * CV_PI / 3), std::sin(i * CV_PI / 3), 0.f);
        faces.push_back({0, size_t(1 + i), size_t(1 + (i + 1) % 6)});
    }
    return withCaches(vertices, faces);
}

vorlune::Mesh twoSeparateTriangles() {
    return withCaches({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
}

vorlune::Mesh tetrahedron() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTetrahedron(mesh);
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    return mesh;
}

TEST(SelectConnectedComponents, GrowsSeedsToTheirPieces) {
    const vorlune::Mesh mesh = twoSeparateTriangles();
    const struct {
        Selection seeds, expected;
    } cases[] = {{{1}, {1}}, {{1, 0}, {0, 1}}, {{}, {}}};
    for (const auto& c : cases) {
        Selection selected = {99};
        vorlune::Mesh subMesh = meshtest::emptyMesh();
        vorlune::selectConnectedComponents(mesh, c.seeds, &selected, &subMesh);
        EXPECT_EQ(selected, c.expected);
        EXPECT_EQ(subMesh.vertices.size(), 6u);
        EXPECT_EQ(subMesh.faces.size(), c.expected.size());
    }
}

// A repeated seed is queued twice; it fails the status check when it comes up the second time.
TEST(SelectConnectedComponents, RefusesASeedGivenTwice) {
    const vorlune::Mesh mesh = twoSeparateTriangles();
    for (const Selection& seeds : {Selection{1, 1}, Selection{0, 1, 0}}) {
        Selection selected = {99};
        vorlune::Mesh subMesh = meshtest::emptyMesh();
        try {
            vorlune::selectConnectedComponents(mesh, seeds, &selected, &subMesh);
            ADD_FAILURE() << seeds.size();
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_STREQ(e.what(), "Check failed: faceStatuses[faceIndex] == FACE_QUEUED ");
        }
        EXPECT_EQ(selected, (Selection{99}));
        EXPECT_TRUE(subMesh.faces.empty());
    }
}

TEST(SelectConnectedComponents, OutputsMayAliasTheInputs) {
    vorlune::Mesh mesh = fanDisc();
    mesh.faces.push_back({7, 8, 9});
    mesh.vertices.resize(10);
    mesh.fillVertex2faces();
    mesh.findEdgesFast(false);
    Selection selection = {2};
    vorlune::selectConnectedComponents(mesh, selection, &selection, &mesh);
    EXPECT_EQ(selection, (Selection{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh.faces.size(), 6u);
}

TEST(Selections, RefuseStaleCachesAndBadIndices) {
    const vorlune::Mesh good = fanDisc();
    vorlune::Mesh noCache = good;
    noCache.neighboringFaces.clear();
    vorlune::Mesh farNeighbour = good;
    farNeighbour.neighboringFaces[0].push_back(6);
    vorlune::Mesh staleVertexFaces = good;
    staleVertexFaces.vertex2faces[1] = {6};
    Selection out;
    try {
        vorlune::selectConnectedComponents(noCache, {0}, &out, nullptr);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: mesh.neighboringFaces.size() == mesh.faces.size() (0 vs. 6) ");
    }
    try {
        vorlune::selectConnectedComponents(farNeighbour, {0}, &out, nullptr);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: neighboringFacesDescribeFaces(mesh) (neighboringFaces does not describe "
                               "the faces: rebuild it with findEdgesFast)");
    }
    EXPECT_THROW(vorlune::selectConnectedComponents(good, {6}, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(vorlune::dilateSelection(farNeighbour, {0}, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(vorlune::dilateSelection(farNeighbour, {1}, 2, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(vorlune::dilateSelection(good, {7}, 2, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(vorlune::dilateSelectionByVertexNeighbourhood(staleVertexFaces, {0}, &out, nullptr),
                 vorlune::CheckFailedException);
    vorlune::Mesh noVertexFaces = good;
    noVertexFaces.vertex2faces.pop_back();
    try {
        vorlune::dilateSelectionByVertexNeighbourhood(noVertexFaces, {0}, &out, nullptr);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: mesh.vertex2faces.size() == mesh.vertices.size() (6 vs. 7) ");
    }
    EXPECT_THROW(vorlune::findBoundary(noCache, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_TRUE(out.empty());
}

TEST(DilateSelection, AddsRingsOfNeighbours) {
    vorlune::Mesh strip = meshtest::emptyMesh();
    meshtest::makeGrid(strip, 1);
    strip.vertices.clear();
    strip.faces.clear();
    for (int i = 0; i < 10; ++i) strip.vertices.emplace_back(float(i), float(i % 2), 0.f);
    for (size_t i = 0; i + 2 < 10; ++i) strip.faces.push_back({i, i + 1, i + 2});
    strip.fillVertex2faces();
    strip.findEdgesFast(false);

    Selection one, rings;
    vorlune::dilateSelection(strip, {3}, &one, nullptr);
    EXPECT_EQ(one, (Selection{2, 3, 4}));
    for (int count : {0, 1, -3}) {
        vorlune::dilateSelection(strip, {3}, count, &rings, nullptr);
        EXPECT_EQ(rings, one) << count;
    }
    vorlune::dilateSelection(strip, {3}, 2, &rings, nullptr);
    EXPECT_EQ(rings, (Selection{1, 2, 3, 4, 5}));
    vorlune::dilateSelection(strip, {3}, 1000000000, &rings, nullptr);
    EXPECT_EQ(rings.size(), strip.faces.size());
}

// A dilation reads the lists of the faces it grows from, and checks those entries only: a stale
// entry elsewhere in the cache does not stop it (its cost follows the selection, not the mesh).
TEST(DilateSelection, ChecksOnlyTheEntriesItReads) {
    vorlune::Mesh disc = fanDisc();
    disc.neighboringFaces[0].push_back(6);
    disc.vertex2faces[4] = {0, 6};
    Selection dilated;
    vorlune::dilateSelection(disc, {3}, &dilated, nullptr);
    EXPECT_EQ(dilated, (Selection{2, 3, 4}));
    vorlune::dilateSelection(disc, {3}, 2, &dilated, nullptr);
    EXPECT_EQ(dilated, (Selection{1, 2, 3, 4, 5}));
    // Face 0 holds vertices 0, 1 and 2: vertex 4's list is not read. A listed face that lacks the
    // vertex is taken as listed.
    disc.vertex2faces[1] = {3};
    vorlune::dilateSelectionByVertexNeighbourhood(disc, {0}, &dilated, nullptr);
    EXPECT_EQ(dilated, (Selection{0, 1, 2, 3, 4, 5}));
    disc.vertex2faces[0] = {0};
    vorlune::dilateSelectionByVertexNeighbourhood(disc, {0}, &dilated, nullptr);
    EXPECT_EQ(dilated, (Selection{0, 1, 3}));
}

TEST(DilateSelection, ByVertexNeighbourhoodTakesTheWholeFan) {
    const vorlune::Mesh disc = fanDisc();
    Selection dilated;
    vorlune::dilateSelectionByVertexNeighbourhood(disc, {4}, &dilated, nullptr);
    EXPECT_EQ(dilated, (Selection{0, 1, 2, 3, 4, 5}));
}

// A cache of the right length whose entries are in range but no longer describe the faces: the
// functions that are linear in the mesh anyway tell it apart, instead of answering from it.
TEST(Selections, CachesThatNoLongerDescribeTheFacesAreRefusedOrRebuilt) {
    // A closed tetrahedron whose last face was then moved to a new corner: three faces now have
    // open edges, while the cache still lists three neighbours for every face (no boundary).
    vorlune::Mesh reshaped = tetrahedron();
    reshaped.vertices.emplace_back(1, 1, 1);
    reshaped.faces[3] = {1, 2, 4};
    Selection out = {9};
    EXPECT_THROW(vorlune::findBoundary(reshaped, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_THROW(vorlune::selectConnectedComponents(reshaped, {0}, &out, nullptr), vorlune::CheckFailedException);
    EXPECT_EQ(out, Selection{9});
    reshaped.findEdgesFast(false);
    vorlune::findBoundary(reshaped, &out, nullptr);
    EXPECT_EQ(out, (Selection{1, 2, 3}));

    // The triangle-only edge search lists the same neighbours for triangles: accepted.
    vorlune::Mesh disc = fanDisc();
    disc.findEdges();
    vorlune::findBoundary(disc, &out, nullptr);
    EXPECT_EQ(out.size(), 6u);
    // Nor does it list a repeated triangle, which the pair search lists once per shared pair.
    vorlune::Mesh doubled = fanDisc();
    doubled.faces.push_back(doubled.faces[0]);
    doubled.fillVertex2faces();
    doubled.findEdges();
    vorlune::findBoundary(doubled, &out, nullptr);
    // Faces 1 and 5 now count three neighbours (face 0 and its copy across one edge).
    EXPECT_EQ(out, (Selection{0, 2, 3, 4, 6}));
    // Lists in another order describe the same neighbours.
    std::reverse(disc.neighboringFaces[0].begin(), disc.neighboringFaces[0].end());
    vorlune::selectConnectedComponents(disc, {0}, &out, nullptr);
    EXPECT_EQ(out.size(), 6u);

    // Two triangles made to share the pair (1, 2) after their vertex lists were built: vertex 1's
    // list misses the second face and vertex 3's names a face without it. The adjacency rebuilds.
    vorlune::Mesh joined = twoSeparateTriangles();
    joined.faces[1] = {2, 1, 4};
    std::vector<std::vector<size_t>> adjacency;
    vorlune::computeVerticesAdjacency(joined, adjacency);
    EXPECT_EQ(adjacency[1], (std::vector<size_t>{2, 0, 4}));
    EXPECT_TRUE(adjacency[3].empty());
    EXPECT_EQ(joined.vertex2faces[1], (std::vector<size_t>{0, 1}));
}

// Triangles that repeat an index: both builders' caches describe the faces, and the functions that
// check a cache against the faces take either.
TEST(Selections, TakeTheCachesOfBothBuildersForTrianglesThatRepeatAnIndex) {
    const std::vector<cv::Point3f> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const struct {
        const char* what;
        std::vector<std::vector<size_t>> faces;
    } cases[] = {
        {"beside an ordinary triangle", {{0, 1, 2}, {0, 0, 1}}},
        {"two sharing the repeated pair", {{0, 0, 1}, {0, 0, 2}, {1, 2, 3}}},
        {"one index three times", {{0, 0, 0}, {0, 1, 2}}},
        {"repeated whole", {{0, 0, 1}, {1, 0, 0}, {0, 1, 2}}},
        {"between two ordinary ones", {{0, 1, 2}, {1, 1, 2}, {1, 3, 2}}},
    };
    for (const auto& c : cases) {
        for (const bool pairSearch : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pairSearch ? ", findEdgesFast" : ", findEdges"));
            vorlune::Mesh mesh = withCaches(vertices, c.faces);
            if (!pairSearch) mesh.findEdges();
            Selection boundary, component;
            EXPECT_NO_THROW(vorlune::findBoundary(mesh, &boundary, nullptr));
            EXPECT_NO_THROW(vorlune::selectConnectedComponents(mesh, {0}, &component, nullptr));
            EXPECT_FALSE(component.empty());
        }
    }
}

TEST(FindBoundary, FacesWithAnOpenEdge) {
    Selection boundary = {5};
    vorlune::findBoundary(tetrahedron(), &boundary, nullptr);
    EXPECT_TRUE(boundary.empty());
    vorlune::findBoundary(withCaches({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), &boundary, nullptr);
    EXPECT_EQ(boundary, (Selection{0}));
    vorlune::findBoundary(meshtest::emptyMesh(), &boundary, nullptr);
    EXPECT_TRUE(boundary.empty());
}

TEST(GetFaceEdges, PairsOfSortedIndices) {
    Edges edges = {{1, 1}};
    vorlune::getFaceEdges({7, 2, 5}, edges);
    EXPECT_EQ(edges, (Edges{{2, 5}, {5, 7}, {2, 7}}));
    vorlune::getFaceEdges({}, edges);
    EXPECT_TRUE(edges.empty());
}

TEST(GetBoundaryWithVertex, WalksTheRimOfAFan) {
    for (size_t vertex = 0; vertex < 7; ++vertex) {
        vorlune::Mesh disc = fanDisc();
        disc.vertex2faces.clear();
        disc.neighboringFaces.clear();
        Edges edges;
        vorlune::getBoundaryWithVertex(disc, vertex, edges);
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(edges, (Edges{{1, 2}, {1, 6}, {2, 3}, {3, 4}, {4, 5}, {5, 6}})) << vertex;
    }
}

// Walking a fan meets each face again once per later face: those INFO lines are kept while INFO
// is logged (and not even built when it is not, which bench/meshSelections times).
TEST(GetBoundaryWithVertex, NamesFacesMetAgainWhileInfoIsLogged) {
    vorlune::Mesh disc = fanDisc();
    Edges logged, quiet;
    {
        LogCapture log;
        vorlune::getBoundaryWithVertex(disc, 0, logged);
        EXPECT_EQ(log.texts(google::GLOG_INFO), (std::vector<std::string>{
                                                    "getBoundaryWithVertex face 1 was visited before",
                                                    "getBoundaryWithVertex face 1 was visited before",
                                                    "getBoundaryWithVertex face 2 was visited before",
                                                }));
    }
    const google::LogSeverity level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_WARNING;
    LogCapture log;
    vorlune::getBoundaryWithVertex(disc, 0, quiet);
    FLAGS_minloglevel = level;
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(quiet, logged);
    EXPECT_EQ(logged.size(), 6u);
}

// The walk reads only the entries of the faces it meets; one that contradicts the faces (a face
// past the end, a face without the vertex) has both caches rebuilt, and the walk gives the rim.
TEST(GetBoundaryWithVertex, RebuildsCachesWhoseEntriesItReadsContradictTheFaces) {
    struct Case {
        const char* name;
        std::function<void(vorlune::Mesh&)> spoil;
    };
    const Case cases[] = {
        {"face past the end", [](vorlune::Mesh& m) { m.vertex2faces[1] = {6}; }},
        {"face without its vertex", [](vorlune::Mesh& m) { m.vertex2faces[2] = {3, 4}; }},
        {"neighbours of the wrong length", [](vorlune::Mesh& m) { m.neighboringFaces.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorlune::Mesh disc = fanDisc();
        c.spoil(disc);
        Edges edges;
        vorlune::getBoundaryWithVertex(disc, 1, edges);
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(edges, (Edges{{1, 2}, {1, 6}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}));
        EXPECT_EQ(disc.vertex2faces, fanDisc().vertex2faces);
        EXPECT_EQ(disc.neighboringFaces, fanDisc().neighboringFaces);
    }
    // A face index past the vertices is refused (by the rebuild it leads to).
    vorlune::Mesh broken = fanDisc();
    broken.faces[0][1] = 40;
    Edges edges;
    EXPECT_THROW(vorlune::getBoundaryWithVertex(broken, 0, edges), vorlune::CheckFailedException);
}

TEST(GetBoundaryWithVertex, ClosedMeshHasNoStartingFace) {
    vorlune::Mesh mesh = tetrahedron();
    Edges edges = {{1, 2}};
    LogCapture log;
    vorlune::getBoundaryWithVertex(mesh, 0, edges);
    EXPECT_TRUE(edges.empty());
    EXPECT_EQ(log.count(google::GLOG_WARNING,
                        "getBoundaryWithVertex face has too many neighbors, this vertex can't lie on boundary!"),
              3u);
    EXPECT_EQ(log.count(google::GLOG_WARNING, "getBoundaryWithVertex could not find starting face!"), 1u);
    EXPECT_THROW(vorlune::getBoundaryWithVertex(mesh, 4, edges), vorlune::CheckFailedException);

    mesh.vertices.emplace_back(9, 9, 9);
    vorlune::getBoundaryWithVertex(mesh, 4, edges);
    EXPECT_EQ(log.count(google::GLOG_WARNING, "getBoundaryWithVertex vertex does not belong to any faces!"), 1u);
}

TEST(ComputeVerticesAdjacency, FollowsTheWindingNotTheDiagonal) {
    vorlune::Mesh quad = meshtest::emptyMesh();
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.faces = {{0, 1, 2, 3}};
    std::vector<std::vector<size_t>> adjacency;
    vorlune::computeVerticesAdjacency(quad, adjacency);
    EXPECT_EQ(adjacency, (std::vector<std::vector<size_t>>{{1, 3}, {2, 0}, {3, 1}, {0, 2}}));
    EXPECT_EQ(quad.vertex2faces.size(), 4u);
}

TEST(ComputeBoundaryVertices, OpenEdgesAndQuadDiagonals) {
    const vorlune::Mesh disc = fanDisc();
    Selection boundary = {3, 42};
    vorlune::computeBoundaryVertices(disc.faces, boundary);
    EXPECT_EQ(boundary, (Selection{1, 2, 3, 4, 5, 6, 42}));
    vorlune::computeBoundaryVertices(disc.faces, boundary);
    EXPECT_EQ(boundary, (Selection{1, 2, 3, 4, 5, 6, 42}));
    boundary.clear();
    vorlune::computeBoundaryVertices({{0, 1, 2, 3}, {0, 2, 3, 4}}, boundary);
    EXPECT_EQ(boundary, (Selection{0, 1, 2, 3, 4}));
    boundary.clear();
    vorlune::computeBoundaryVertices(tetrahedron().faces, boundary);
    EXPECT_TRUE(boundary.empty());
}

TEST(FindConnectedComponents, LabelsPiecesByTheirLowestFace) {
    const struct {
        const char* name;
        std::vector<std::vector<size_t>> faces;
        Selection expected;
    } cases[] = {
        {"faces 0 and 2 one piece", {{0, 1, 2}, {3, 4, 5}, {1, 2, 6}}, {0, 1, 0}},
        {"bowtie", {{0, 1, 2}, {2, 3, 4}}, {0, 1}},
        {"three faces on an edge", {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}}, {0, 0, 0}},
        {"duplicated face", {{0, 1, 2}, {0, 1, 2}}, {0, 0}},
        {"unwelded seam", {{0, 1, 2}, {3, 4, 5}}, {0, 1}},
    };
    for (const auto& c : cases) {
        vorlune::Mesh mesh = meshtest::emptyMesh();
        mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
        mesh.faces = c.faces;
        Selection labels = {7};
        vorlune::findConnectedComponents(mesh, labels);
        EXPECT_EQ(labels, c.expected) << c.name;
    }
    vorlune::Mesh bad = meshtest::emptyMesh();
    bad.vertices.resize(2);
    bad.faces = {{0, 1, 2}};
    Selection labels;
    EXPECT_THROW(vorlune::findConnectedComponents(bad, labels), vorlune::CheckFailedException);
}

// Components agree with repeated connected selections from the lowest unlabelled face, the
// definition hosts know, on random meshes.
TEST(FindConnectedComponents, MatchesRepeatedSelectionsOnRandomMeshes) {
    std::mt19937 random(21);
    for (int round = 0; round < 50; ++round) {
        const size_t vertexCount = 4 + random() % 30;
        std::vector<std::vector<size_t>> faces(random() % 40);
        for (auto& face : faces) {
            face.resize(3);
            for (size_t& index : face) index = random() % vertexCount;
        }
        vorlune::Mesh mesh = withCaches(std::vector<cv::Point3f>(vertexCount), faces);
        Selection labels;
        vorlune::findConnectedComponents(mesh, labels);
        Selection expected(faces.size(), SIZE_MAX);
        size_t next = 0;
        for (size_t f = 0; f < faces.size(); ++f) {
            if (expected[f] != SIZE_MAX) continue;
            Selection piece;
            vorlune::selectConnectedComponents(mesh, {f}, &piece, nullptr);
            for (size_t g : piece) expected[g] = next;
            ++next;
        }
        ASSERT_EQ(labels, expected) << round;
    }
}

}  // namespace
