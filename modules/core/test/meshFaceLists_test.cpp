#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "core/test/meshFixtures.hpp"
#include "ondrel/core/meshMatching.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"

// Lists with one entry per face or per vertex (patch of each face, vertex normals) after the
// operations that reorder, drop or append faces and vertices: they follow what they describe, or
// are emptied when they cannot, and never keep the old count.

namespace {

const size_t noPatch = SIZE_MAX;

// Two triangles sharing a vertex pair (faces 0 and 2) and a separate triangle (face 1); face f
// takes patch 10 + f, and each vertex has a normal.
vorlune::Mesh twoPieces() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    mesh.verticesNormals.assign(mesh.vertices.size(), cv::Point3f(0, 0, 1));
    mesh.faces = {{0, 1, 2}, {4, 5, 6}, {2, 1, 3}};
    mesh.parametrization.faceIndex2patchIndex = {10, 11, 12};
    return mesh;
}

// One triangle with normals pointing down and no patches.
vorlune::Mesh triangle() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    mesh.verticesNormals.assign(3, cv::Point3f(0, 0, -1));
    mesh.faces = {{0, 1, 2}};
    return mesh;
}

TEST(MeshFaceLists, PatchOfEachFaceFollowsItsFace) {
    struct Case {
        const char* name;
        std::function<void(vorlune::Mesh&)> operation;
        std::vector<size_t> patches;
    };
    const Case cases[] = {
        {"subset in list order",
         [](vorlune::Mesh& m) {
             vorlune::Mesh out = meshtest::emptyMesh();
             m.getMeshSubsetFromFaces(std::vector<size_t>{2, 0}, out);
             m = out;
         },
         {12, 10}},
        {"face removal", [](vorlune::Mesh& m) { m.removeFacesFromMesh(std::vector<size_t>{1}); }, {10, 12}},
        {"largest piece", [](vorlune::Mesh& m) { selectMaxConnectedComponent(m); }, {10, 12}},
        {"appended mesh",
         [](vorlune::Mesh& m) {
             vorlune::Mesh other = triangle();
             m.addMesh(other);
         },
         {10, 11, 12, noPatch}},
        {"joined mesh",
         [](vorlune::Mesh& m) {
             m.verticesNormals.clear();
             vorlune::Mesh other = triangle();
             other.verticesNormals.clear();
             vorlune::Mesh out = meshtest::emptyMesh();
             vorlune::joinMeshes(m, other, out);
             m = out;
         },
         {10, 11, 12, noPatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorlune::Mesh mesh = twoPieces();
        c.operation(mesh);
        EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex, c.patches);
        EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex.size(), mesh.faces.size());

        // A list that did not have one entry per face describes none: it is emptied.
        vorlune::Mesh stale = twoPieces();
        stale.parametrization.faceIndex2patchIndex.push_back(13);
        c.operation(stale);
        EXPECT_TRUE(stale.parametrization.faceIndex2patchIndex.empty());
    }
}

TEST(MeshFaceLists, RestOfTheLargestPieceHasNoPatchOfItsOwn) {
    vorlune::Mesh mesh = twoPieces();
    vorlune::Mesh rest = meshtest::emptyMesh();
    selectMaxConnectedComponent(mesh, &rest);
    EXPECT_EQ(rest.faces.size(), 1u);
    EXPECT_TRUE(rest.parametrization.faceIndex2patchIndex.empty());
}

TEST(MeshFaceLists, AppendedNormalsFollowTheVertices) {
    struct Case {
        const char* name;
        bool firstHasNormals;
        bool secondHasNormals;
        size_t normals;
    };
    const Case cases[] = {
        {"both sides", true, true, 10},
        {"first side only", true, false, 0},
        {"second side only", false, true, 0},
        {"neither", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorlune::Mesh mesh = twoPieces();
        vorlune::Mesh other = triangle();
        if (!c.firstHasNormals) mesh.verticesNormals.clear();
        if (!c.secondHasNormals) other.verticesNormals.clear();
        mesh.addMesh(other);
        ASSERT_EQ(mesh.verticesNormals.size(), c.normals);
        if (c.normals > 0) {
            EXPECT_EQ(mesh.verticesNormals[6], cv::Point3f(0, 0, 1));
            EXPECT_EQ(mesh.verticesNormals[7], cv::Point3f(0, 0, -1));
        }
    }

    // A mesh without vertices takes the other's normals with its vertices.
    vorlune::Mesh empty = meshtest::emptyMesh();
    vorlune::Mesh other = triangle();
    empty.addMesh(other);
    EXPECT_EQ(empty.verticesNormals, other.verticesNormals);
}

}  // namespace
