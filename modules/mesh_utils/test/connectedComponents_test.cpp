/*
 * Tests the two labelings of faces, by shared vertex (findMeshConnectedComponents) and by shared
 * pair of corners (findMeshConnectedByFaceComponents), against literal reference labelings. It
 * also tests RemoveIsolatedPieces and selectMaxConnectedComponent. The tests check log lines,
 * cancellation through die_ondrel_die, and that refused or cancelled calls leave their arguments
 * unchanged. Label vectors hold one entry per face, numbered in order of each piece's lowest face.
 */
#include <gtest/gtest.h>

#include "literalReferences.hpp"
#include "cancelOnLogLine.hpp"
#include "core/test/meshFixtures.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/utils/check.hpp"
#include "randomMeshes.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using Points = std::vector<cv::Point3f>;

// The faces share only vertex 2: the vertex finder joins them, while the pair finder keeps them
// apart.
TEST(ConnectedComponents, SharedVertexJoinsOnlyTheVertexFinder) {
    const Faces faces = {{0, 1, 2}, {2, 3, 4}};
    std::vector<Faces> byVertex;
    std::vector<size_t> vertexLabels;
    findMeshConnectedComponents(5, faces, byVertex, &vertexLabels);
    EXPECT_EQ(byVertex, (std::vector<Faces>{faces}));
    EXPECT_EQ(vertexLabels, (std::vector<size_t>{0, 0}));

    std::vector<std::vector<size_t>> byPair;
    std::vector<int> pairLabels;
    findMeshConnectedByFaceComponents(faces, byPair, &pairLabels);
    EXPECT_EQ(byPair, (std::vector<std::vector<size_t>>{{0}, {1}}));
    EXPECT_EQ(pairLabels, (std::vector<int>{0, 1}));
}

TEST(ConnectedComponents, NumbersByLowestFaceAndKeepsFaceOrder) {
    struct Case {
        Faces faces;
        std::vector<size_t> labels;
    };
    const std::vector<Case> cases = {
        {{{0, 1, 2}, {5, 6, 7}, {1, 2, 3}}, {0, 1, 0}},
        {{}, {}},
        {{{}, {0, 1, 2}, {}}, {0, 1, 2}},                 // an empty face stands alone
        {{{4, 5, 6}, {0, 1, 2}, {2, 1, 4}}, {0, 1, 1}},    // vertex 4 alone joins nothing
        {{{0, 0, 1}, {1, 0, 2}, {3, 3, 3}}, {0, 0, 1}},    // repeated indices
        {{{0, 1, 2, 3}, {3, 4, 5}, {0, 2, 6}}, {0, 1, 0}}, // a quad's diagonal (0, 2) is a pair
    };
    for (const Case& c : cases) {
        // Each call logs exactly one info line with its component count.
        meshtest::LogCapture log;
        std::vector<Faces> components;
        std::vector<size_t> labels;
        findMeshConnectedComponents(8, c.faces, components, &labels);
        EXPECT_EQ(log.count(google::GLOG_INFO, "Found " + std::to_string(components.size()) +
                                                   " connected components in mesh."),
                  1u);
        EXPECT_EQ(labels, literal::vertexLabels(8, c.faces)) << ::testing::PrintToString(c.faces);
        std::vector<std::vector<size_t>> byPair;
        std::vector<int> pairLabels;
        findMeshConnectedByFaceComponents(c.faces, byPair, &pairLabels);
        EXPECT_EQ(std::vector<size_t>(pairLabels.begin(), pairLabels.end()), c.labels)
            << ::testing::PrintToString(c.faces);
        // Each face listed under piece k carries label k.
        for (size_t k = 0; k < byPair.size(); ++k)
            for (size_t f : byPair[k]) EXPECT_EQ(pairLabels[f], static_cast<int>(k));
    }
}

TEST(ConnectedComponents, SparseIndicesNeedNoVertexCount) {
    // The pair finder takes no vertex count, so an index near the size_t maximum works; the pair
    // (huge, 9) joins faces 0 and 1.
    const size_t huge = static_cast<size_t>(-2);
    std::vector<std::vector<size_t>> components;
    std::vector<int> labels;
    findMeshConnectedByFaceComponents({{huge, 7, 9}, {9, huge, 1}, {3, 4, 5}}, components, &labels);
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 1}));
}

TEST(ConnectedComponents, MatchesBreadthFirstLabelsOnRandomMeshes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Odd seeds give non-manifold meshes, even seeds holed grids.
        const meshgen::TestMesh mesh = seed % 2 ? meshgen::nonManifold(seed, 12, 1.f) : meshgen::holedGrid(seed, 12, 1.f, 0.4);
        std::vector<Faces> components;
        std::vector<size_t> labels;
        findMeshConnectedComponents(mesh.vertices.size(), mesh.faces, components, &labels);
        EXPECT_EQ(labels, literal::vertexLabels(mesh.vertices.size(), mesh.faces)) << seed;
        std::vector<std::vector<size_t>> byPair;
        std::vector<int> pairLabels;
        findMeshConnectedByFaceComponents(mesh.faces, byPair, &pairLabels);
        const std::vector<size_t> expected = literal::pairLabels(mesh.faces);
        EXPECT_EQ(std::vector<size_t>(pairLabels.begin(), pairLabels.end()), expected) << seed;
    }
}

TEST(ConnectedComponents, RefusesIndicesPastTheVertices) {
    std::vector<Faces> components = {{{9}}};
    // Index 3 is not below the count 3: the call throws, and components keeps its earlier content.
    EXPECT_THROW(findMeshConnectedComponents(3, {{0, 1, 3}}, components), vorlune::CheckFailedException);
    EXPECT_EQ(components, (std::vector<Faces>{{{9}}}));
}

// Piece A: two triangles (4 faces with the fan) near the origin; piece B: one big triangle far away.
struct Pieces {
    // Vertex 8 belongs to no face and is dropped by any removal that renumbers.
    Points vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0},
                       {100, 0, 0}, {110, 0, 0}, {100, 10, 0}, {50, 50, 50}};
    Faces faces = {{0, 1, 2}, {5, 6, 7}, {1, 3, 2}, {3, 4, 1}};
};

TEST(IsolatedPieces, KeepsPiecesByFaceCountAndRadius) {
    struct Case {
        size_t minFaces;
        float minRadius;
        Faces faces;
        size_t vertexCount;
    };
    const std::vector<Case> cases = {
        {1, 0.f, {{0, 1, 2}, {1, 3, 2}, {3, 4, 1}, {5, 6, 7}}, 8},  // grouped by piece
        {2, 0.f, {{0, 1, 2}, {1, 3, 2}, {3, 4, 1}}, 5},
        {1, 5.f, {{0, 1, 2}, {0, 2, 1}, {2, 3, 0}}, 3},  // only the far piece is wide enough
    };
    for (const Case& c : cases) {
        Pieces p;
        RemoveIsolatedPieces(p.vertices, p.faces, c.minFaces, c.minRadius, false);
        EXPECT_EQ(p.vertices.size(), c.vertexCount);
        if (c.minRadius == 0.f) EXPECT_EQ(p.faces, c.faces);
        else EXPECT_EQ(p.faces, (Faces{{0, 1, 2}}));
    }
}

TEST(IsolatedPieces, EmptyResultLogsAndChangesNothing) {
    Pieces p;
    const Pieces before;
    meshtest::LogCapture log;
    // Ten faces is more than any piece has, so everything would go: an error is logged, and
    // vertices and faces stay as they were.
    RemoveIsolatedPieces(p.vertices, p.faces, 10, 0.f, false);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Empty mesh after removing isolated pieces! Operation canceled!"), 1u);
    EXPECT_EQ(p.faces, before.faces);
    EXPECT_EQ(p.vertices, before.vertices);
}

TEST(IsolatedPieces, KeepOnlyBestTakesLargestWidestAndWeighted) {
    Pieces p;
    Faces extra = p.faces;
    p.vertices.push_back({60, 60, 60});
    // A repeated index: the piece is one face over vertices 8 and 9.
    extra.push_back({8, 9, 8});  // a third piece, one face spanning (50,50,50)-(60,60,60)
    p.faces = extra;
    RemoveIsolatedPieces(p.vertices, p.faces, 100, 1e9f, true);
    // Piece A, with the most faces, stays, together with the third piece, renumbered from 8 and 9
    // to 5 and 6. Piece B goes.
    EXPECT_EQ(p.faces, (Faces{{0, 1, 2}, {1, 3, 2}, {3, 4, 1}, {5, 6, 5}}));  // largest and widest

    Pieces weighted;
    weighted.vertices.push_back({50.1f, 50, 50});  // narrow: only the weights choose it
    weighted.faces.push_back({8, 9, 8});
    std::vector<float> weights(weighted.vertices.size(), 0.f);
    weights[8] = weights[9] = 5.f;  // the small piece is the best-weighted and heaviest one
    RemoveIsolatedPieces(weighted.vertices, weighted.faces, 0, 0.f, true, &weights);
    // With these weights and zero thresholds, all five faces and all ten vertices remain.
    EXPECT_EQ(weighted.faces.size(), 5u);
    EXPECT_EQ(weighted.vertices.size(), 10u);

    std::vector<float> shortWeights(3, 1.f);
    Pieces refused;
    // Three weights for nine vertices are refused before anything changes.
    EXPECT_THROW(RemoveIsolatedPieces(refused.vertices, refused.faces, 0, 0.f, true, &shortWeights),
                 vorlune::CheckFailedException);
    EXPECT_EQ(refused.faces, Pieces().faces);
}

TEST(IsolatedPieces, CancellationAtEachPollLeavesTheRuledState) {
    {
        Pieces p;
        // The flag is set before the call, so the first poll throws. The test clears the flag
        // itself afterwards.
        __atomic_store_n(&die_ondrel_die, 1, __ATOMIC_RELEASE);
        EXPECT_THROW(RemoveIsolatedPieces(p.vertices, p.faces, 2, 0.f, false), CancelException);
        __atomic_store_n(&die_ondrel_die, 0, __ATOMIC_RELEASE);
        EXPECT_EQ(p.faces, Pieces().faces);
    }
    {
        Pieces p;
        // The flag rises when the component count line is logged; the mesh is still left whole,
        // with all 9 vertices.
        meshgen::CancelOnLogLine cancel("connected components in mesh.");
        EXPECT_THROW(RemoveIsolatedPieces(p.vertices, p.faces, 2, 0.f, false), CancelException);
        EXPECT_EQ(p.faces, Pieces().faces);
        EXPECT_EQ(p.vertices.size(), 9u);
    }
}

// A closed tetrahedron with 4 faces plus an open strip of 5 triangles. Each face's u value holds
// its face index and each normal's x its vertex index, so the results show which originals
// followed.
vorlune::Mesh closedAndOpen() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTetrahedron(mesh);  // closed, 4 faces
    const size_t base = mesh.vertices.size();
    for (int k = 0; k < 7; ++k) mesh.vertices.emplace_back(10.f + k, 0.f, static_cast<float>(k % 2));
    for (size_t k = 0; k + 2 < 7; ++k) mesh.faces.push_back({base + k, base + k + 1, base + k + 2});  // open, 5 faces
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        mesh.parametrization.uvMapping.push_back({{double(f), 0}, {double(f), 1}, {double(f), 2}});
    mesh.verticesNormals.assign(mesh.vertices.size(), cv::Point3f(0, 0, 1));
    for (size_t v = 0; v < mesh.vertices.size(); ++v) mesh.verticesNormals[v].x = static_cast<float>(v);
    mesh.blendshapes["smile"] = mesh.vertices;
    // Filled with empty lists; a selection empties it.
    mesh.vertex2faces.assign(mesh.vertices.size(), {});
    return mesh;
}

TEST(SelectMaxComponent, WatertightFactorDecidesAndEverythingFollows) {
    // The factor multiplies the closed piece's face count: 4 × 1 < 5 keeps the strip, while 4 × 2
    // = 8 > 5 keeps the tetrahedron.
    for (size_t factor : {1u, 2u}) {
        vorlune::Mesh mesh = closedAndOpen();
        vorlune::Mesh rest = meshtest::emptyMesh();
        selectMaxConnectedComponent(mesh, &rest, true, factor);
        const bool closedChosen = factor == 2;  // 4 x 2 > 5
        EXPECT_EQ(mesh.faces.size(), closedChosen ? 4u : 5u);
        EXPECT_EQ(rest.faces.size(), closedChosen ? 5u : 4u);
        EXPECT_EQ(mesh.vertices.size(), closedChosen ? 4u : 7u);
        EXPECT_EQ(mesh.verticesNormals.size(), mesh.vertices.size());
        EXPECT_EQ(mesh.blendshapes.at("smile"), mesh.vertices);
        EXPECT_EQ(rest.blendshapes.at("smile"), rest.vertices);
        // Vertex 0 of the result is original vertex 0 for the tetrahedron, or vertex 4, the
        // strip's base, otherwise.
        EXPECT_EQ(mesh.verticesNormals[0].x, closedChosen ? 0.f : 4.f);
        EXPECT_EQ(mesh.parametrization.uvMapping.size(), mesh.faces.size());
        EXPECT_EQ(mesh.parametrization.uvMapping[0][0].x, closedChosen ? 0.0 : 4.0);
        EXPECT_EQ(rest.parametrization.uvMapping.size(), rest.faces.size());
        EXPECT_TRUE(mesh.vertex2faces.empty());
    }
}

TEST(SelectMaxComponent, RefusesAMeshWithoutFacesAndKeepsOddCoordinates) {
    vorlune::Mesh empty = meshtest::emptyMesh();
    try {
        // No faces means no piece to choose, and the check's message is fixed.
        selectMaxConnectedComponent(empty);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Check failed: bestConnectedComponentIndex < connectedComponents.size() ");
    }
    vorlune::Mesh mesh = closedAndOpen();
    // One uv entry short of the faces: the uv list is kept exactly as it was, while the faces
    // shrink to the strip's 5.
    mesh.parametrization.uvMapping.pop_back();
    const auto uv = mesh.parametrization.uvMapping;
    selectMaxConnectedComponent(mesh);
    EXPECT_EQ(mesh.parametrization.uvMapping, uv);
    EXPECT_EQ(mesh.faces.size(), 5u);

    vorlune::Mesh bad = closedAndOpen();
    // A blendshape whose size differs from the vertex count is refused, and all 9 faces stay.
    bad.blendshapes["short"] = {};
    EXPECT_THROW(selectMaxConnectedComponent(bad), vorlune::CheckFailedException);
    EXPECT_EQ(bad.faces.size(), 9u);
}

}  // namespace
