/*
 * Tests for matching points by exact position and for the mesh operations built on it.
 * mapPointClouds is checked for duplicate, signed-zero, NaN, empty and same-hash inputs, both as
 * one target index per source point and as a list of all equal targets. findFacesDifference keeps
 * the faces of one mesh whose positions the other lacks. joinMeshes is checked for sharing equal
 * vertices, stacking textures, moving the second side's texture coordinates down, extending
 * blendshapes, and refusing bad input before writing the output.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/test/meshFixtures.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Points = std::vector<cv::Point3f>;
using Lists = std::vector<std::vector<size_t>>;
using Indices = std::vector<size_t>;
using meshtest::LogCapture;
// Marks a source point that has no equal target in the one-index output.
const size_t none = SIZE_MAX;
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(MapPointClouds, ExactMatchesInTargetOrder) {
    const Points source = {{0, 0, 0}, {1, 2, 3}};
    const Points target = {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}};
    Lists lists;
    // The list form gives every equal target in increasing order: source (1, 2, 3) equals targets
    // 1 and 2... no, targets 0 and 2, and (0, 0, 0) equals target 1.
    vorlune::mapPointClouds(source, target, lists);
    EXPECT_EQ(lists, (Lists{{1}, {0, 2}}));

    LogCapture log(google::GLOG_ERROR);
    Indices single;
    // The one-index form keeps the first equal target and logs the duplicates: their count, the
    // source index, then each target index.
    vorlune::mapPointClouds(source, target, single);
    EXPECT_EQ(single, (Indices{1, 0}));
    EXPECT_EQ(log.texts(google::GLOG_ERROR),
              (std::vector<std::string>{"duplicated points in a point cloud: 2", "src: 1", "dst: 0", "dst: 2"}));
}

TEST(MapPointClouds, SignedZeroMatchesNaNNever) {
    const struct {
        const char* name;
        Points source, target;
        Indices expected;
    } cases[] = {
        {"-0 matches 0", {{-0.f, 0, 0}}, {{0, 0, 0}}, {0}},
        {"0 matches -0", {{0, 0, 0}}, {{0, -0.f, -0.f}}, {0}},
        {"NaN matches nothing", {{nan, 1, 1}}, {{nan, 1, 1}}, {none}},
        {"empty target", {{1, 1, 1}, {2, 2, 2}}, {}, {none, none}},
        {"empty source", {}, {{1, 1, 1}}, {}},
        {"weighted sum alike, points apart", {{1, 0, 0}, {0, 10, 0}}, {{0, 10, 0}, {0, 0, 100}}, {none, 0}},
    };
    for (const auto& c : cases) {
        // Preset to {42} to show the output is replaced and sized to the source, even when the
        // source is empty.
        Indices match = {42};
        vorlune::mapPointClouds(c.source, c.target, match);
        EXPECT_EQ(match, c.expected) << c.name;
    }
}

// The grid on the plane 100x + 10y + z = 0 puts every point in one bucket of a hash built from
// that weighted sum; matching must still be exact and each point found.
TEST(MapPointClouds, IntegerGridOnTheWeightedPlane) {
    Points grid;
    for (int x = -20; x < 20; ++x)
        for (int y = -20; y < 20; ++y) grid.emplace_back(float(x), float(y), float(-100 * x - 10 * y));
    Points shuffled = grid;
    // A fixed seed keeps the order the same on each run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    Indices match;
    vorlune::mapPointClouds(shuffled, grid, match);
    for (size_t i = 0; i < shuffled.size(); ++i) ASSERT_EQ(grid[match[i]], shuffled[i]);
}

vorlune::Mesh triangleMesh(Points vertices, std::vector<std::vector<size_t>> faces) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(faces);
    return mesh;
}

TEST(FindFacesDifference, KeepsTheFacesTheOtherLacks) {
    vorlune::Mesh cube = meshtest::emptyMesh();
    meshtest::makeUnitCube(cube);
    vorlune::Mesh output = meshtest::emptyMesh();
    vorlune::findFacesDifference(cube, cube, output);
    // The output keeps all 8 vertices of the first mesh; equal meshes leave no face.
    EXPECT_EQ(output.vertices.size(), 8u);
    EXPECT_TRUE(output.faces.empty());

    vorlune::Mesh half = cube;
    half.faces.resize(6);
    // The other mesh holds the first 6 faces, so only the last 6 remain.
    vorlune::findFacesDifference(cube, half, output);
    EXPECT_EQ(output.faces, std::vector<std::vector<size_t>>(cube.faces.begin() + 6, cube.faces.end()));
    vorlune::Mesh far = cube;
    // Shifting every vertex by 10 along x leaves no face with equal positions, so every face is
    // kept.
    for (cv::Point3f& v : far.vertices) v.x += 10;
    vorlune::findFacesDifference(cube, far, output);
    EXPECT_EQ(output.faces, cube.faces);
}

TEST(JoinMeshes, SharesEqualVerticesAndStacksTextures) {
    vorlune::Mesh first = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    vorlune::Mesh second = triangleMesh({{1, 1, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}});
    first.parametrization.texture = cv::Mat(100, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    second.parametrization.texture = cv::Mat(50, 300, CV_16UC1, cv::Scalar(65535));
    first.parametrization.uvMapping = {{{0, 0}, {1, 0}, {0, 1}}};
    second.parametrization.uvMapping = {{{5, 5}, {6, 5}, {5, 6}}};
    first.blendshapes["smile"] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    first.fillVertex2faces();
    vorlune::Mesh joined = meshtest::emptyMesh();
    vorlune::joinMeshes(first, second, joined);

    // Second's (1, 0, 0) and (0, 1, 0) join first's indices 1 and 2, and only (1, 1, 0) is new as
    // index 3, so face {0, 1, 2} becomes {3, 2, 1}.
    EXPECT_EQ(joined.vertices, (Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(joined.faces, (std::vector<std::vector<size_t>>{{0, 1, 2}, {3, 2, 1}}));
    // The second texture goes below the first, so its coordinates move down by the first's 100
    // rows: (5, 5) becomes (5, 105).
    EXPECT_EQ(joined.parametrization.uvMapping[1], (std::vector<cv::Point2d>{{5, 105}, {6, 105}, {5, 106}}));
    const cv::Mat& texture = joined.parametrization.texture;
    ASSERT_EQ(texture.type(), CV_8UC3);
    // Width is the larger of 200 and 300 and height is 100 + 50 = 150, in the first texture's
    // 8-bit 3-channel type.
    EXPECT_EQ(texture.size(), cv::Size(300, 150));
    EXPECT_EQ(texture.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    // Column 250 lies right of the first texture's 200 columns, so row 99 there is black; row 120
    // lies in the second's part, where 16-bit 65535 becomes 255 in each channel.
    EXPECT_EQ(texture.at<cv::Vec3b>(99, 250), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(texture.at<cv::Vec3b>(120, 299), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(joined.blendshapes.at("smile").size(), 4u);
    // The joined vertex 3 takes its base position (1, 1, 0) in the first's blendshape.
    EXPECT_EQ(joined.blendshapes.at("smile")[3], cv::Point3f(1, 1, 0));
    // The first's vertex-to-faces list is not carried into the joined mesh.
    EXPECT_TRUE(joined.vertex2faces.empty());
}

TEST(JoinMeshes, ConvertsGrayAndBgraTextures) {
    // Gray, 4-channel and 16-bit first textures all end as 8-bit 3-channel: white at (0, 0), and
    // the second's 2 x 2 texture starts at row 4, so (5, 1) holds 7.
    for (int type : {CV_8UC1, CV_8UC4, CV_16UC3, CV_16UC4}) {
        vorlune::Mesh first = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        vorlune::Mesh second = first;
        first.parametrization.texture = cv::Mat(4, 4, type, cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
        second.parametrization.texture = cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(7));
        vorlune::Mesh joined = meshtest::emptyMesh();
        vorlune::joinMeshes(first, second, joined);
        EXPECT_EQ(joined.parametrization.texture.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255)) << type;
        EXPECT_EQ(joined.parametrization.texture.at<cv::Vec3b>(5, 1), cv::Vec3b(7, 7, 7)) << type;
        EXPECT_TRUE(joined.parametrization.uvMapping.empty());
    }
}

// A side without texture coordinates gets (0, 0) at its corners, as Mesh::addMesh gives it, so
// the other side's coordinates are kept; the second side's move down only when textured.
TEST(JoinMeshes, KeepsTheCoordinatesOfEitherSide) {
    using UvLists = std::vector<std::vector<cv::Point2d>>;
    // Textured cases move the second side's coordinates down by the first's 4 rows, (7, 8) to (7,
    // 12); two lists for one face give no coordinates at all.
    const UvLists none, first = {{{1, 2}, {3, 4}, {5, 6}}}, second = {{{7, 8}, {9, 10}, {11, 12}}};
    const UvLists blank = {{{0, 0}, {0, 0}, {0, 0}}};
    const struct {
        const char* name;
        UvLists uv_1, uv_2;
        bool textured;
        UvLists expected;
    } cases[] = {
        {"second has none", first, none, false, {first[0], blank[0]}},
        {"second has none, textured", first, none, true, {first[0], blank[0]}},
        {"first has none", none, second, false, {blank[0], second[0]}},
        {"first has none, textured", none, second, true, {blank[0], {{7, 12}, {9, 14}, {11, 16}}}},
        {"both", first, second, false, {first[0], second[0]}},
        {"neither", none, none, true, none},
        {"second not one list per face", first, {second[0], second[0]}, false, none},
    };
    for (const auto& c : cases) {
        vorlune::Mesh mesh_1 = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        vorlune::Mesh mesh_2 = triangleMesh({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}});
        mesh_1.parametrization.uvMapping = c.uv_1;
        mesh_2.parametrization.uvMapping = c.uv_2;
        if (c.textured) {
            mesh_1.parametrization.texture = cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1));
            mesh_2.parametrization.texture = cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(2));
        }
        vorlune::Mesh joined = meshtest::emptyMesh();
        vorlune::joinMeshes(mesh_1, mesh_2, joined);
        EXPECT_EQ(joined.faces.size(), 2u) << c.name;
        EXPECT_EQ(joined.parametrization.uvMapping, c.expected) << c.name;
    }
}

// Mesh::clear keeps the blendshapes: lists longer than the vertices describe none of them and
// stay as they are, while lists of one position per vertex take the appended vertices.
TEST(JoinMeshes, ExtendsOnlyBlendshapesOfOnePositionPerVertex) {
    vorlune::Mesh cleared = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    cleared.blendshapes["smile"] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // After clear the mesh has no vertices but keeps its 3-entry smile, longer than its vertices,
    // so that list is left as it is.
    cleared.clear();
    const vorlune::Mesh second = triangleMesh({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}});
    vorlune::Mesh joined = meshtest::emptyMesh();
    vorlune::joinMeshes(cleared, second, joined);
    EXPECT_EQ(joined.vertices, second.vertices);
    EXPECT_EQ(joined.faces, second.faces);
    EXPECT_EQ(joined.blendshapes.at("smile"), (Points{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));

    vorlune::Mesh first = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    first.blendshapes["smile"] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    first.blendshapes["stale"] = Points(5, cv::Point3f(9, 9, 9));
    // joined is reused and overwritten; nothing is shared, so there are 3 + 3 = 6 vertices, smile
    // grows to 6, and the 5-entry stale list is kept unchanged.
    vorlune::joinMeshes(first, second, joined);
    EXPECT_EQ(joined.vertices.size(), 6u);
    EXPECT_EQ(joined.blendshapes.at("smile").size(), 6u);
    EXPECT_EQ(joined.blendshapes.at("smile")[5], cv::Point3f(5, 1, 0));
    EXPECT_EQ(joined.blendshapes.at("stale"), first.blendshapes.at("stale"));
}

TEST(JoinMeshes, RefusesBeforeTouchingTheOutput) {
    const vorlune::Mesh plain = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    struct Case {
        const char* name;
        void (*spoil)(vorlune::Mesh& first, vorlune::Mesh& second);
        const char* message;
    };
    const Case cases[] = {
        {"normals", [](vorlune::Mesh& a, vorlune::Mesh&) { a.verticesNormals.resize(3); },
         "Check failed: mesh_1.verticesNormals.empty() && mesh_2.verticesNormals.empty() "},
        {"texture on the second only", [](vorlune::Mesh&, vorlune::Mesh& b) { b.parametrization.texture = cv::Mat(2, 2, CV_8UC3); },
         "Check failed: !(mesh_1.parametrization.texture.empty() ^ mesh_2.parametrization.texture.empty()) "},
        {"float texture", [](vorlune::Mesh& a, vorlune::Mesh& b) {
             a.parametrization.texture = cv::Mat(2, 2, CV_32FC3);
             b.parametrization.texture = cv::Mat(2, 2, CV_8UC3);
         }, nullptr},
        {"bad index", [](vorlune::Mesh&, vorlune::Mesh& b) { b.faces[0][1] = 3; }, nullptr},
        {"short blendshape", [](vorlune::Mesh& a, vorlune::Mesh&) { a.blendshapes["x"].resize(2); }, nullptr},
        {"second's blendshape of the name read is stale",
         [](vorlune::Mesh& a, vorlune::Mesh& b) {
             a.blendshapes["x"].resize(3);
             b.blendshapes["x"].resize(4);
             // Second's x has 4 entries for 3 vertices, and z = 1 keeps its vertices apart from
             // the first's, so the first's x would have to be extended from that list.
             for (cv::Point3f& v : b.vertices) v.z = 1;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        vorlune::Mesh first = plain, second = plain;
        c.spoil(first, second);
        // A one-vertex output shows whether a failed join wrote anything.
        vorlune::Mesh output = triangleMesh({{5, 5, 5}}, {});
        try {
            vorlune::joinMeshes(first, second, output);
            ADD_FAILURE() << c.name;
        } catch (const vorlune::CheckFailedException& e) {
            if (c.message) {
                // Where a message is given it must match exactly, trailing space included; the
                // other cases only need to throw.
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(output.vertices, (Points{{5, 5, 5}})) << c.name;
    }
}

}  // namespace
