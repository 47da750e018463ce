/*
 * Tests the mesh normal and adjacency helpers: face and vertex normals, the vertex-to-face lists,
 * the map from vertex pairs to faces, the watertightness test, and the two face-neighbour builders
 * findEdgesFast and findEdges. Small fixtures pin down exact values and log messages. Seeded
 * random face sets are compared with reference builders written straight from the definitions.
 * Several tests also check that a rejected input raises a check failure with a given text and
 * leaves the caches from an earlier call untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/failureText.hpp"

namespace {

using velmora_test::checkFailureText;

using Faces = std::vector<std::vector<size_t>>;
using FaceEdges = std::map<std::pair<size_t, size_t>, std::pair<size_t, size_t>>;

// The neighbourhood as the step-by-step definition builds it, one heap list per vertex pair: the
// reference the flat-array implementation must match exactly.
struct Neighbourhood {
    // For each face, its neighbouring faces in ascending order, with a neighbour repeated once for
    // each vertex pair the two faces share.
    std::vector<std::vector<size_t>> neighbours;
    // Keyed by (lower face, higher face), holding the vertex pair those faces share.
    FaceEdges edges;
    // Becomes false as soon as any vertex pair is listed by a single face.
    bool watertight = true;
};

// Mirrors findEdgesFast: every position pair of every sorted face is listed, so a face with a
// repeated corner can be listed twice under one pair and become its own neighbour; {3, 1, 1} sorts
// to {1, 1, 3} and is listed twice under (1, 3).
Neighbourhood referenceFast(const Faces& faces) {
    Neighbourhood result;
    result.neighbours.resize(faces.size());
    std::map<std::pair<size_t, size_t>, std::vector<size_t>> map;
    for (size_t i = 0; i < faces.size(); ++i) {
        std::vector<size_t> s = faces[i];
        std::sort(s.begin(), s.end());
        for (size_t a = 0; a < s.size(); ++a)
            for (size_t b = a + 1; b < s.size(); ++b) map[{s[a], s[b]}].push_back(i);
    }
    // The map visits pairs in ascending order, so when two faces share several pairs, the last one
    // written (the largest pair) is the edge that is kept.
    for (auto& [edge, list] : map) {
        // A pair found on only one face listing means an open border.
        if (list.size() < 2) {
            result.watertight = false;
            continue;
        }
        std::sort(list.begin(), list.end());
        for (size_t p = 0; p < list.size(); ++p) {
            for (size_t q = p + 1; q < list.size(); ++q) {
                result.neighbours[list[p]].push_back(list[q]);
                result.neighbours[list[q]].push_back(list[p]);
                result.edges[{list[p], list[q]}] = edge;
            }
        }
    }
    // Neighbours arrive grouped by vertex pair; sorting gives the per-face order the
    // implementation is compared in.
    for (auto& list : result.neighbours) std::sort(list.begin(), list.end());
    return result;
}

// The quadratic pairwise comparison of sorted triangles, written out literally.
Neighbourhood referenceExact(const Faces& faces) {
    Neighbourhood result;
    result.neighbours.resize(faces.size());
    Faces sorted = faces;
    for (auto& f : sorted) std::sort(f.begin(), f.end());
    for (size_t g = 0; g < sorted.size(); ++g) {
        for (size_t i = g + 1; i < sorted.size(); ++i) {
            const auto& s = sorted[g];
            const auto& t = sorted[i];
            // Skips the intersection unless one of these four corner equalities between the sorted
            // faces holds; the indexing of corners 0 to 2 means faces here must be triangles.
            if (!(s[0] == t[0] || s[0] == t[1] || t[1] == s[2] || s[2] == t[2])) continue;
            std::vector<size_t> common;
            std::set_intersection(s.begin(), s.end(), t.begin(), t.end(), std::back_inserter(common));
            // Requires exactly two common corners: identical triangles share three and are not
            // neighbours here, unlike in referenceFast.
            if (common.size() != 2) continue;
            result.neighbours[g].push_back(i);
            result.neighbours[i].push_back(g);
            // Lower face first, so the key has the same layout as Neighbourhood::edges.
            result.edges[{g, i}] = {common[0], common[1]};
        }
    }
    return result;
}

// Random small meshes with repeated corners, duplicated faces and shared edges.
Faces randomFaces(std::mt19937& rng, size_t vertexCount, size_t faceCount, bool trianglesOnly) {
    std::uniform_int_distribution<size_t> vertex(0, vertexCount - 1);
    std::uniform_int_distribution<size_t> size(1, 5);
    Faces faces;
    for (size_t f = 0; f < faceCount; ++f) {
        // After the first face, about one face in eight copies an earlier face, and such a copy
        // shares all its pairs with it.
        if (!faces.empty() && rng() % 8 == 0) {
            faces.push_back(faces[rng() % faces.size()]);
            continue;
        }
        // Sizes run from 1 to 5, so some faces are too small to hold any pair.
        std::vector<size_t> face(trianglesOnly ? 3 : size(rng));
        for (size_t& index : face) index = vertex(rng);
        faces.push_back(face);
    }
    return faces;
}

vorlune::Mesh meshWithFaces(size_t vertexCount, const Faces& faces) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    // Every vertex sits at the origin, since only the indices matter to the adjacency tests that
    // use this.
    mesh.vertices.assign(vertexCount, cv::Point3f(0, 0, 0));
    mesh.faces = faces;
    return mesh;
}

TEST(MeshNormals, FaceNormalFollowsTheWindingAndRefusesOtherSizes) {
    const std::vector<cv::Point3f> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Swapping two corners flips the normal, so the result follows the winding.
    EXPECT_EQ(vorlune::computeFaceNormal(v, {0, 1, 2}), cv::Point3f(0, 0, 1));
    EXPECT_EQ(vorlune::computeFaceNormal(v, {0, 2, 1}), cv::Point3f(0, 0, -1));
    EXPECT_EQ(checkFailureText([&] { vorlune::computeFaceNormal(v, {0, 1, 2, 0}); }),
              "Check failed: face.size() == triangleVerticesCount (4 vs. 3) ");
    // An index past the three vertices must also fail a check; its exact text is not pinned down.
    EXPECT_NE(checkFailureText([&] { vorlune::computeFaceNormal(v, {0, 1, 3}); }), "");
}

TEST(MeshNormals, VertexNormalsWeighByAreaAndMarkUnusedVerticesNaN) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    cube.vertices.emplace_back(5, 5, 5);  // used by no triangle
    cube.faces.push_back({0, 1, 2, 3});   // quads contribute nothing
    // Prefilled with three entries to show that the output is resized to one entry per vertex,
    // nine here.
    std::vector<cv::Point3f> normals(3, cv::Point3f(7, 7, 7));
    vorlune::computeVerticesNormals(cube.vertices, cube.faces, normals);
    ASSERT_EQ(normals.size(), 9u);
    // Corner 0 touches three faces with two triangles on -x, -y and -z each, but the area
    // weighting makes the diagonal exact only per face pair: check the direction's octant and length.
    for (int i = 0; i < 8; ++i) {
        const cv::Point3f& n = normals[i];
        EXPECT_NEAR(n.dot(n), 1.0, 1e-6) << i;
        // The sign on each axis comes from one bit of i: i = 5 (binary 101) expects x > 0, y < 0
        // and z > 0.
        const cv::Point3f outward(((i >> 2) & 1) ? 1.f : -1.f, ((i >> 1) & 1) ? 1.f : -1.f, (i & 1) ? 1.f : -1.f);
        EXPECT_GT(n.x * outward.x, 0) << i;
        EXPECT_GT(n.y * outward.y, 0) << i;
        EXPECT_GT(n.z * outward.z, 0) << i;
    }
    // The added vertex 8 belongs to no triangle, so every coordinate of its normal is NaN.
    EXPECT_TRUE(std::isnan(normals[8].x) && std::isnan(normals[8].y) && std::isnan(normals[8].z));

    // Larger triangles weigh more: a big triangle on z and a small one on x share vertex 0.
    const std::vector<cv::Point3f> v = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 1, 0}, {0, 0, 1}};
    // The cross products have lengths of twice the triangle areas: (10,0,0)×(0,10,0) = (0,0,100)
    // and (0,1,0)×(0,0,1) = (1,0,0), and their sum (1,0,100), normalised, is the expected value.
    vorlune::computeVerticesNormals(v, {{0, 1, 2}, {0, 3, 4}}, normals);
    const cv::Point3f expected = cv::Point3f(1, 0, 100) * (1.f / std::sqrt(10001.f));
    EXPECT_NEAR(normals[0].x, expected.x, 1e-6);
    EXPECT_NEAR(normals[0].z, expected.z, 1e-6);

    // Index 9 is out of range, so the check fails before normals is touched, and it keeps the five
    // entries from the previous call.
    EXPECT_THROW(vorlune::computeVerticesNormals(v, {{0, 1, 9}}, normals), vorlune::CheckFailedException);
    EXPECT_EQ(normals.size(), 5u);  // left as it was
}

TEST(MeshNormals, VertexNormalFromFaceNormals) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTetrahedron(mesh);
    // computeVertexNormal reads the cached vertex-to-face lists, so those lists are built first.
    mesh.fillVertex2faces();
    std::vector<cv::Point3f> faceNormals;
    for (const auto& f : mesh.faces) faceNormals.push_back(vorlune::computeFaceNormal(mesh.vertices, f));
    const cv::Point3f n = mesh.computeVertexNormal(faceNormals, 3);  // faces 1, 2, 3
    const cv::Point3f sum = faceNormals[1] + faceNormals[2] + faceNormals[3];
    const float length = std::sqrt(sum.dot(sum));
    EXPECT_NEAR(n.x, sum.x / length, 1e-6);
    EXPECT_NEAR(n.y, sum.y / length, 1e-6);
    EXPECT_NEAR(n.z, sum.z / length, 1e-6);

    // Index 4 fails the range assertion whose condition text is checked below.
    EXPECT_THROW(mesh.computeVertexNormal(faceNormals, 4), cv::Exception);
    try {
        mesh.computeVertexNormal(faceNormals, 4);
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "vertexIndex >= 0 && vertexIndex < vertices.size()");
    }

    // Face normals that cancel exactly: the listed normals are logged, then the assertion fails.
    std::vector<cv::Point3f> cancelling = {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0}};
    meshtest::LogCapture log;
    try {
        // (0,0,1) + (0,0,-1) + (0,0,0) has zero length; entry 3, (1,0,0), does not belong to
        // vertex 0's faces.
        mesh.computeVertexNormal(cancelling, 0);  // faces 0, 1, 2
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.err, "norm(normal) > 0");
    }
    // The first listed normal must appear exactly once in the info log before the failure.
    EXPECT_EQ(log.count(google::GLOG_INFO, "[0, 0, 1]"), 1u);
}

TEST(MeshNormals, VertexNormalIgnoresAStaleFaceList) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(mesh);
    mesh.fillVertex2faces();
    mesh.faces = {{2, 1, 3}};  // vertex 0's cached list now names a face that is gone
    const std::vector<cv::Point3f> faceNormals = {{0, 0, 1}};
    // Vertex 0 lies in no current face, so the call throws instead of using the face indices still
    // cached for it.
    EXPECT_THROW(mesh.computeVertexNormal(faceNormals, 0), cv::Exception);  // vertex of no face
    EXPECT_EQ(mesh.computeVertexNormal(faceNormals, 3), cv::Point3f(0, 0, 1));
}

TEST(MeshAdjacency, VertexToFacesListsEachUseAndRefusesBadIndices) {
    vorlune::Mesh mesh = meshWithFaces(4, {{0, 1, 2}, {2, 1, 3}, {3, 3, 0}});
    mesh.fillVertex2faces();
    // A face is listed once per occurrence of the vertex: face 2 = {3, 3, 0} puts 2 twice in
    // vertex 3's list.
    const std::vector<std::vector<size_t>> expected = {{0, 2}, {0, 1}, {0, 1}, {1, 2, 2}};
    EXPECT_EQ(mesh.vertex2faces, expected);

    mesh.faces.push_back({0, 4, 1});
    // Index 4 with four vertices fails the check, and the earlier lists stay as they were.
    EXPECT_EQ(checkFailureText([&] { mesh.fillVertex2faces(); }),
              "Check failed: index < vertexCount (4 vs. 4) (vertex index of face 3)");
    EXPECT_EQ(mesh.vertex2faces, expected);
}

TEST(MeshAdjacency, EdgeMapCountsEveryCornerPairAndAppends) {
    vorlune::EdgeToFacesMap map;
    vorlune::computeEdgeToFacesMap({{0, 1, 2, 3}}, map);
    ASSERT_EQ(map.size(), 6u);  // four sides and two diagonals
    for (const auto& [pair, faces] : map) EXPECT_EQ(faces, std::vector<size_t>{0});
    // Every pair of the lone quad belongs to one face only, so it is not watertight.
    EXPECT_FALSE(vorlune::isMeshWatertight({{0, 1, 2, 3}}));

    vorlune::computeEdgeToFacesMap({{3, 1, 1}}, map);  // a repeated corner gives the key (1, 1)
    EXPECT_EQ(map.at({1, 1}), std::vector<size_t>{0});
    // The map is appended to, not cleared: (1, 3) held 0 from the quad and gains 0 twice from the
    // sorted {1, 1, 3}, once per position pair; only (1, 1) is new, which makes seven keys.
    EXPECT_EQ(map.at({1, 3}), (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(map.size(), 7u);
}

TEST(MeshAdjacency, EdgeMapMatchesTheDefinitionOnRandomFaces) {
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        const Faces faces = randomFaces(rng, 3 + round, 5 + 4 * round, false);
        // Both sides start from the same preset entry, which shows that existing keys survive and
        // new face indices are added after them.
        std::map<std::pair<size_t, size_t>, std::vector<size_t>> expected = {{{0, 0}, {42}}};
        for (size_t i = 0; i < faces.size(); ++i) {
            std::vector<size_t> s = faces[i];
            std::sort(s.begin(), s.end());
            for (size_t a = 0; a < s.size(); ++a)
                for (size_t b = a + 1; b < s.size(); ++b) expected[{s[a], s[b]}].push_back(i);
        }
        vorlune::EdgeToFacesMap map = {{{0, 0}, {42}}};
        vorlune::computeEdgeToFacesMap(faces, map);
        EXPECT_EQ(map, expected) << round;
    }
}

TEST(MeshAdjacency, WatertightnessOfTheFixtures) {
    vorlune::Mesh tetra = meshtest::emptyMesh(), cube = meshtest::emptyMesh(), two = meshtest::emptyMesh();
    meshtest::makeTetrahedron(tetra);
    meshtest::makeUnitCube(cube);
    meshtest::makeTwoTriangles(two);
    // Each side of a quad is shared by two quads, but each diagonal lies on one face only, so the
    // closed quad cube is not watertight.
    const Faces quadCube = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const struct {
        const char* name;
        Faces faces;
        bool watertight;
    } cases[] = {
        {"tetrahedron", tetra.faces, true},
        {"cube", cube.faces, true},
        {"two triangles", two.faces, false},
        {"closed quads: diagonals are unshared", quadCube, false},
        {"no faces", {}, true},
    };
    // An empty mesh has no pair listed by a single face, so it counts as watertight.
    for (const auto& c : cases) EXPECT_EQ(vorlune::isMeshWatertight(c.faces), c.watertight) << c.name;
}

TEST(MeshAdjacency, FastNeighbourhoodOfTheFixtures) {
    vorlune::Mesh two = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(two);
    // Set to true beforehand so that the false result below shows findEdgesFast recomputes the
    // flag.
    two.isWatertight = true;
    two.findEdgesFast(false);
    EXPECT_EQ(two.neighboringFaces, (std::vector<std::vector<size_t>>{{1}, {0}}));
    EXPECT_EQ(two.edges, (FaceEdges{{{0, 1}, {1, 2}}}));
    EXPECT_FALSE(two.isWatertight);

    vorlune::Mesh tetra = meshtest::emptyMesh();
    meshtest::makeTetrahedron(tetra);
    tetra.findEdgesFast(false);
    EXPECT_TRUE(tetra.isWatertight);
    // Each tetrahedron face borders the other three.
    for (const auto& list : tetra.neighboringFaces) EXPECT_EQ(list.size(), 3u);

    // Identical triangles share all three pairs: neighbours three times, the largest pair kept.
    vorlune::Mesh twins = meshWithFaces(3, {{0, 1, 2}, {2, 0, 1}});
    twins.findEdgesFast(false);
    // The twins share three pairs, so each appears three times in the other's list; edges keeps
    // (1, 2), the last pair written in ascending order.
    EXPECT_EQ(twins.neighboringFaces, (std::vector<std::vector<size_t>>{{1, 1, 1}, {0, 0, 0}}));
    EXPECT_EQ(twins.edges, (FaceEdges{{{0, 1}, {1, 2}}}));
    EXPECT_TRUE(twins.isWatertight);
}

TEST(MeshAdjacency, BothNeighbourhoodsAgreeOnAManifoldGrid) {
    vorlune::Mesh fast = meshtest::emptyMesh();
    meshtest::makeGrid(fast, 4);
    vorlune::Mesh exact = meshtest::emptyMesh();
    meshtest::makeGrid(exact, 4);
    fast.findEdgesFast(false);
    exact.findEdges();
    EXPECT_FALSE(fast.isWatertight);  // the border edges lie on one face
    EXPECT_EQ(fast.edges.size(), 40u);  // 3n^2 + 2n edges of a 4 x 4 grid, 4n of them on the border
    // Each interior edge of the grid lies on exactly two distinct triangles, so both builders must
    // give identical maps and lists.
    EXPECT_EQ(fast.edges, exact.edges);
    EXPECT_EQ(fast.neighboringFaces, exact.neighboringFaces);

    std::vector<cv::Point3f> normals;
    vorlune::computeVerticesNormals(fast.vertices, fast.faces, normals);
    // A flat grid gives exactly +z at every vertex.
    for (const cv::Point3f& n : normals) EXPECT_EQ(n, cv::Point3f(0, 0, 1));
}

TEST(MeshAdjacency, FastNeighbourhoodLogsEdgesOfMoreThanTwoFaces) {
    // The pair (0, 1) lies on all three faces.
    vorlune::Mesh fan = meshWithFaces(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    meshtest::LogCapture log;
    // With logging on, the builder reports the check, the edge shared by three faces, and the open
    // border, since every other pair lies on one face.
    fan.findEdgesFast(true);
    EXPECT_EQ(log.count(google::GLOG_INFO, "Checking mesh watertightness..."), 1u);
    EXPECT_EQ(log.count(google::GLOG_INFO, "WARNING! Edge with 3 faces"), 1u);
    EXPECT_EQ(log.count(google::GLOG_WARNING, "WARNING!!! This mesh is not watertight!"), 1u);
    // Faces that share one pair are all neighbours of each other.
    EXPECT_EQ(fan.neighboringFaces, (std::vector<std::vector<size_t>>{{1, 2}, {0, 2}, {0, 1}}));

    vorlune::Mesh quiet = meshWithFaces(5, fan.faces);
    meshtest::LogCapture none;
    quiet.findEdgesFast(false);
    // With logging off, nothing is written at all.
    EXPECT_EQ(none.size(), 0u);
}

TEST(MeshAdjacency, FastNeighbourhoodMatchesTheDefinitionOnRandomFaces) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const size_t vertexCount = 3 + round / 2;
        vorlune::Mesh mesh = meshWithFaces(vertexCount, randomFaces(rng, vertexCount, 2 + 3 * round, false));
        mesh.findEdgesFast(false);
        // Random faces with repeated corners and duplicate faces exercise self-neighbours and the
        // rule that the largest pair is kept.
        const Neighbourhood expected = referenceFast(mesh.faces);
        EXPECT_EQ(mesh.neighboringFaces, expected.neighbours) << round;
        EXPECT_EQ(mesh.edges, expected.edges) << round;
        EXPECT_EQ(mesh.isWatertight, expected.watertight) << round;
        // The standalone watertightness test must agree with the flag that findEdgesFast sets.
        EXPECT_EQ(vorlune::isMeshWatertight(mesh.faces), expected.watertight) << round;
    }
}

TEST(MeshAdjacency, ExactNeighbourhoodMatchesThePairwiseComparison) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const size_t vertexCount = 3 + round / 3;
        vorlune::Mesh mesh = meshWithFaces(vertexCount, randomFaces(rng, vertexCount, 2 + 3 * round, true));
        // The flag alternates from round to round to show that findEdges neither sets nor clears
        // it.
        mesh.isWatertight = round % 2 == 0;
        mesh.findEdges();
        const Neighbourhood expected = referenceExact(mesh.faces);
        EXPECT_EQ(mesh.neighboringFaces, expected.neighbours) << round;
        EXPECT_EQ(mesh.edges, expected.edges) << round;
        EXPECT_EQ(mesh.isWatertight, round % 2 == 0) << "findEdges leaves the flag alone";
    }

    // Identical triangles share three vertices: not neighbours here.
    vorlune::Mesh twins = meshWithFaces(3, {{0, 1, 2}, {2, 0, 1}});
    twins.findEdges();
    EXPECT_EQ(twins.neighboringFaces, (std::vector<std::vector<size_t>>{{}, {}}));
    EXPECT_TRUE(twins.edges.empty());
}

TEST(MeshAdjacency, CacheBuildersRefuseBadFacesAndKeepTheOldCaches) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTwoTriangles(mesh);
    // Builds valid caches first so that the failed calls below can be checked against them.
    mesh.findEdgesFast(false);
    const auto neighbours = mesh.neighboringFaces;
    const auto edges = mesh.edges;

    mesh.faces.push_back({0, 1, 2, 3});
    // The face index in the message names the face that was rejected.
    EXPECT_EQ(checkFailureText([&] { mesh.findEdges(); }),
              "Check failed: faces[f].size() == triangleVerticesCount (4 vs. 3) (face 2)");
    // A triangle again, so both builders must now reject it for its indices, not its size.
    mesh.faces.back() = {0, 1, 4};
    EXPECT_THROW(mesh.findEdges(), vorlune::CheckFailedException);
    EXPECT_THROW(mesh.findEdgesFast(false), vorlune::CheckFailedException);
    // Neither failed call may replace the earlier caches.
    EXPECT_EQ(mesh.neighboringFaces, neighbours);
    EXPECT_EQ(mesh.edges, edges);
}

TEST(MeshAdjacency, ManyFacesOnOneEdgeAreRefusedNotExpanded) {
    // Every face holds the pair (0, 1): the neighbour pairs grow with the square of the faces.
    Faces fan;
    // 8000 faces that all hold (0, 1) would need 8000 × 7999 / 2 = 31,996,000 neighbour pairs.
    for (size_t f = 0; f < 8000; ++f) fan.push_back({0, 1, f + 2});
    vorlune::Mesh mesh = meshWithFaces(8002, fan);
    EXPECT_THROW(mesh.findEdgesFast(false), vorlune::CheckFailedException);
    EXPECT_THROW(mesh.findEdges(), vorlune::CheckFailedException);
    // Each (0, f + 2) pair lies on one face only, which is enough to answer false without pairing
    // faces.
    EXPECT_FALSE(vorlune::isMeshWatertight(fan));  // needs no pairs of faces
}

}  // namespace
