/*
 * Tests fillUvMapping and FillUvMappingLoopBody, which set each face's texture coordinates. A face
 * with a patch has its vertices projected through the camera, shifted from the patch's image
 * offset to its texture offset, and checked against the patch image's bounds. A face without a
 * patch, or one whose corner leaves the patch, gets the point (0, texture rows − 1) for every
 * corner and loses its patch. Other tests check that single-threaded, multithreaded, nested and
 * externally hosted runs agree, and that bad input or cancellation throws before anything is
 * written.
 */
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include "core/test/meshFixtures.hpp"
#include "ondrel/core/fillUvMappingLoopBody.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/opencv_additions/parallel.hpp"
#include "ondrel/utils/cancellation.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using meshtest::LogCapture;
// The patch-index value that marks a face with no patch.
const size_t noPatch = SIZE_MAX;

// A camera whose projection of (x, y, 1) is (x, y), and one 4 x 3 patch at image offset (10, 20)
// placed at (100, 200) in a 50-row texture.
vorlune::Mesh patchedMesh(const std::vector<cv::Point3f>& corners) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    mesh.vertices = corners;
    mesh.faces = {{0, 1, 2}};
    // Identity intrinsics, no distortion and an identity pose, so the projection of (x, y, 1) is
    // (x, y).
    mesh.parametrization.camera =
        PinholeCamera((cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 0, 0, 1), cv::Mat(), PoseRT(), cv::Size(64, 64));
    Patch patch;
    patch.imageOffset = cv::Point2f(10, 20);
    patch.textureOffset = cv::Point(100, 200);
    patch.image = cv::Mat(3, 4, CV_8UC3, cv::Scalar::all(0));
    mesh.parametrization.patches = {patch};
    mesh.parametrization.faceIndex2patchIndex = {0};
    mesh.parametrization.texture = cv::Mat(50, 60, CV_8UC3, cv::Scalar::all(0));
    return mesh;
}

TEST(FillUvMapping, MovesProjectedCornersIntoTheAtlas) {
    // The corner (10.5, 20.25) projects to itself, is (0.5, 0.25) inside the patch, and lands at
    // (100.5, 200.25) in the texture.
    vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
    mesh.parametrization.uvMapping = {{{7, 7}}};  // a face with a patch starts from an empty list
    LogCapture log;
    mesh.fillUvMapping();
    EXPECT_EQ(mesh.parametrization.uvMapping,
              (std::vector<std::vector<cv::Point2d>>{{{100.5, 200.25}, {101, 200}, {103, 202}}}));
    EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex[0], 0u);
    EXPECT_EQ(log.count("outside of its texture patch"), 0u);
}

TEST(FillUvMapping, FaceLeavingItsPatchFallsBackAndLosesThePatch) {
    // (14, 20) lies at (4, 0) inside the patch, one column past its 4-pixel width, so the whole
    // face falls back.
    vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {14, 20, 1}, {12, 21, 1}});
    LogCapture log;
    mesh.fillUvMapping();
    // The fallback is (0, rows − 1); with 50 texture rows that gives (0, 49), used for every
    // corner.
    EXPECT_EQ(mesh.parametrization.uvMapping, (std::vector<std::vector<cv::Point2d>>{{{0, 49}, {0, 49}, {0, 49}}}));
    EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex[0], noPatch);
    // The warning gives the patch-local corner and the patch size.
    EXPECT_EQ(log.count(google::GLOG_WARNING, "projected vertex is outside of its texture patch: [4, 0] [4 x 3]"), 1u);
}

TEST(FillUvMapping, FacesWithoutPatchKeepTheirPointsPaddedWithTheFallback) {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeTetrahedron(mesh);
    mesh.faces.push_back({0, 1, 2, 3});
    mesh.parametrization.faceIndex2patchIndex.assign(mesh.faces.size(), noPatch);
    // The first face's four existing points are cut to its three corners, and the second face's
    // empty list is filled with fallbacks.
    mesh.parametrization.uvMapping = {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {}};
    // With 8 texture rows the fallback point is (0, 7).
    mesh.parametrization.texture = cv::Mat(8, 8, CV_8UC1);
    LogCapture log;
    mesh.fillUvMapping();
    const std::vector<std::vector<cv::Point2d>> expected = {{{1, 1}, {2, 2}, {3, 3}},
                                                            {{0, 7}, {0, 7}, {0, 7}},
                                                            {{0, 7}, {0, 7}, {0, 7}},
                                                            {{0, 7}, {0, 7}, {0, 7}},
                                                            {{0, 7}, {0, 7}, {0, 7}, {0, 7}}};
    EXPECT_EQ(mesh.parametrization.uvMapping, expected);
    // An empty pattern matches any warning, so no warning of any kind was logged.
    EXPECT_EQ(log.count(google::GLOG_WARNING, ""), 0u);

    mesh.parametrization.texture = cv::Mat();
    mesh.parametrization.uvMapping.clear();
    mesh.fillUvMapping();
    // With no texture, the row count is 0, so the fallback becomes (0, -1), once for each of the
    // added quad's four corners.
    EXPECT_EQ(mesh.parametrization.uvMapping[4], std::vector<cv::Point2d>(4, cv::Point2d(0, -1)));
}

TEST(FillUvMapping, CornerOnThePatchsLastPixelIsInside) {
    // (13, 22) lies at (3, 2) inside the patch, the last pixel of its 4 x 3 image, so the bounds
    // include column width − 1 and row height − 1.
    vorlune::Mesh mesh = patchedMesh({{13, 22, 1}, {10, 20, 1}, {13, 20, 1}});
    mesh.fillUvMapping();
    EXPECT_EQ(mesh.parametrization.uvMapping[0][0], cv::Point2d(103, 202));
    EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex[0], 0u);
}

TEST(FillUvMapping, RefusesBadInputChangingNothing) {
    struct Case {
        const char* name;
        void (*spoil)(vorlune::Mesh&);
    };
    const Case cases[] = {
        {"patch list shorter than the faces", [](vorlune::Mesh& m) { m.parametrization.faceIndex2patchIndex.clear(); }},
        {"patch index past the patches", [](vorlune::Mesh& m) { m.parametrization.faceIndex2patchIndex = {1}; }},
        {"vertex index past the vertices", [](vorlune::Mesh& m) { m.faces[0][2] = 3; }},
        {"camera that cannot project", [](vorlune::Mesh& m) {
             // A camera with no matrix and a negative image size cannot project a vertex.
             m.parametrization.camera = PinholeCamera(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1));
         }},
    };
    for (const Case& c : cases) {
        vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
        mesh.parametrization.uvMapping = {{{1, 2}}};
        c.spoil(mesh);
        const std::vector<size_t> patches = mesh.parametrization.faceIndex2patchIndex;
        EXPECT_ANY_THROW(mesh.fillUvMapping()) << c.name;
        // The coordinate lists and patch indices are unchanged, so every check runs before
        // anything is written.
        EXPECT_EQ(mesh.parametrization.uvMapping, (std::vector<std::vector<cv::Point2d>>{{{1, 2}}})) << c.name;
        EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex, patches) << c.name;
    }
    vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
    mesh.parametrization.faceIndex2patchIndex.clear();
    try {
        mesh.fillUvMapping();
        FAIL();
    } catch (const cv::Exception& e) {
        // A patch list of the wrong length trips an OpenCV assertion, whose message and function
        // name are checked here.
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "parametrization.faceIndex2patchIndex.size() == faces.size()");
        EXPECT_EQ(e.func, "fillUvMapping");
    }
}

// A grid of faces over several patches (some corners leave theirs) gives the same result for any
// thread count and when the fill runs inside an outer parallel loop.
vorlune::Mesh gridOverPatches() {
    vorlune::Mesh mesh = meshtest::emptyMesh();
    meshtest::makeGrid(mesh, 60);
    // Depth grows slightly with x, so each projection depends on more than the vertex's x and y.
    for (cv::Point3f& v : mesh.vertices) v.z = 1.0f + 0.001f * v.x;
    // The principal point (0.5, 0.25) and the per-patch shifts below move projections off whole
    // pixels, so some corners leave their patch.
    mesh.parametrization.camera =
        PinholeCamera((cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.25, 0, 0, 1), cv::Mat(), PoseRT(), cv::Size(64, 64));
    for (int p = 0; p < 4; ++p) {
        Patch patch;
        patch.imageOffset = cv::Point2f(p * 15.f, 0);
        patch.textureOffset = cv::Point(p * 70, 10);
        patch.image = cv::Mat(59, 17, CV_8UC1);
        PoseRT shift;
        shift.setTvec(0.01 * p, 0, 0);
        patch.pose = Pose(shift);
        mesh.parametrization.patches.push_back(patch);
    }
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        mesh.parametrization.faceIndex2patchIndex.push_back(f % 7 == 0 ? noPatch : (f / 240) % 4);
    // 80 texture rows put the fallback at (0, 79).
    mesh.parametrization.texture = cv::Mat(80, 300, CV_8UC3);
    return mesh;
}

TEST(FillUvMapping, SameResultForAnyThreadCountAndNested) {
    // The thread count and log level are saved here and restored after the runs.
    const int threads = cv::getNumThreads();
    google::LogSeverity quiet = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_ERROR;
    vorlune::Mesh single = gridOverPatches();
    cv::setNumThreads(1);
    single.fillUvMapping();
    cv::setNumThreads(8);
    vorlune::Mesh many = gridOverPatches();
    many.fillUvMapping();

    struct Outer : cv::ParallelLoopBody {
        std::vector<vorlune::Mesh>* meshes;
        void operator()(const cv::Range& range) const override {
            for (int i = range.start; i < range.end; ++i) (*meshes)[i].fillUvMapping();
        }
    } outer;
    // Three copies are filled inside an outer parallel loop, each fill starting its own parallel
    // work from within a worker.
    std::vector<vorlune::Mesh> nested(3, gridOverPatches());
    outer.meshes = &nested;
    cv::parallel_for_(cv::Range(0, 3), outer, -1, true);
    cv::setNumThreads(threads);
    FLAGS_minloglevel = quiet;

    size_t fallbacks = 0;
    for (size_t f = 0; f < single.faces.size(); ++f)
        fallbacks += single.parametrization.faceIndex2patchIndex[f] == noPatch && f % 7 != 0;
    EXPECT_GT(fallbacks, 0u);
    EXPECT_EQ(many.parametrization.uvMapping, single.parametrization.uvMapping);
    EXPECT_EQ(many.parametrization.faceIndex2patchIndex, single.parametrization.faceIndex2patchIndex);
    for (const vorlune::Mesh& mesh : nested) {
        EXPECT_EQ(mesh.parametrization.uvMapping, single.parametrization.uvMapping);
        EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex, single.parametrization.faceIndex2patchIndex);
    }
}

// A host runs the body in OpenCV's own parallel loop over lists it sized itself, some holding
// points already: the result is fillUvMapping's.
TEST(FillUvMappingLoopBody, InOpenCvsParallelLoopGivesTheFillsResult) {
    google::LogSeverity quiet = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_ERROR;
    vorlune::Mesh filled = gridOverPatches();
    // Half the faces get four existing points, and the rest have no list yet.
    filled.parametrization.uvMapping.assign(filled.faces.size() / 2, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    vorlune::Mesh hosted = filled;
    filled.fillUvMapping();

    // The host must size the coordinate lists to one per face itself. The loop body refuses lists
    // of any other length.
    hosted.parametrization.uvMapping.resize(hosted.faces.size());
    // The body takes pointers to the mesh, its faces and its parametrization, and writes results
    // through them.
    const FillUvMappingLoopBody body(&hosted, &hosted.faces, &hosted.parametrization);
    cv::parallel_for_(cv::Range(0, static_cast<int>(hosted.faces.size())), body);
    FLAGS_minloglevel = quiet;

    EXPECT_EQ(hosted.parametrization.uvMapping, filled.parametrization.uvMapping);
    EXPECT_EQ(hosted.parametrization.faceIndex2patchIndex, filled.parametrization.faceIndex2patchIndex);
    size_t fallbacks = 0;
    for (size_t f = 0; f < hosted.faces.size(); ++f) {
        // Every list ends with three points, whether it started with four points, none, or fell
        // back.
        EXPECT_EQ(hosted.parametrization.uvMapping[f].size(), 3u) << f;
        fallbacks += hosted.parametrization.faceIndex2patchIndex[f] == noPatch && f % 7 != 0;
    }
    EXPECT_GT(fallbacks, 0u);
}

TEST(FillUvMappingLoopBody, RefusesBadInputWritingNothing) {
    struct Case {
        const char* name;
        cv::Range range;
        void (*spoil)(vorlune::Mesh&);
    };
    const Case cases[] = {
        {"range past the faces", cv::Range(0, 2), [](vorlune::Mesh&) {}},
        {"range before the faces", cv::Range(-1, 1), [](vorlune::Mesh&) {}},
        {"range backwards", cv::Range(1, 0), [](vorlune::Mesh&) {}},
        {"coordinate lists not one per face", cv::Range(0, 1),
         [](vorlune::Mesh& m) { m.parametrization.uvMapping.push_back({}); }},
        {"patch entries not one per face", cv::Range(0, 1),
         [](vorlune::Mesh& m) { m.parametrization.faceIndex2patchIndex.push_back(noPatch); }},
        {"patch index past the patches", cv::Range(0, 1),
         [](vorlune::Mesh& m) { m.parametrization.faceIndex2patchIndex = {1}; }},
        {"vertex index past the vertices", cv::Range(0, 1), [](vorlune::Mesh& m) { m.faces[0][2] = 3; }},
        {"camera that cannot project", cv::Range(0, 1), [](vorlune::Mesh& m) {
             m.parametrization.camera = PinholeCamera(cv::Mat(), cv::Mat(), PoseRT(), cv::Size(-1, -1));
         }},
    };
    for (const Case& c : cases) {
        vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
        mesh.parametrization.uvMapping = {{{1, 2}}};
        c.spoil(mesh);
        // A copy taken before the call lets the checks below confirm that the refused call wrote
        // nothing.
        const PatchBasedParametrization before = mesh.parametrization;
        const FillUvMappingLoopBody body(&mesh, &mesh.faces, &mesh.parametrization);
        EXPECT_ANY_THROW(body(c.range)) << c.name;
        EXPECT_EQ(mesh.parametrization.uvMapping, before.uvMapping) << c.name;
        EXPECT_EQ(mesh.parametrization.faceIndex2patchIndex, before.faceIndex2patchIndex) << c.name;
    }
    vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
    // A null mesh or null parametrization is refused when the body is built, before any range
    // runs.
    EXPECT_THROW(FillUvMappingLoopBody(nullptr, &mesh.faces, &mesh.parametrization), vorlune::CheckFailedException);
    EXPECT_THROW(FillUvMappingLoopBody(&mesh, &mesh.faces, nullptr), vorlune::CheckFailedException);
}

TEST(FillUvMapping, CancelledBeforeItStartsChangesNothing) {
    vorlune::Mesh mesh = patchedMesh({{10.5f, 20.25f, 1}, {11, 20, 1}, {13, 22, 1}});
    // While this object exists, each fill throws CancelException. The second call shows the
    // request still holds after the first throw.
    const meshtest::CancelRequested cancelled;
    EXPECT_THROW(mesh.fillUvMapping(), CancelException);
    EXPECT_THROW(mesh.fillUvMapping(), CancelException);
    // No coordinate list was written by either cancelled call.
    EXPECT_TRUE(mesh.parametrization.uvMapping.empty());
}

}  // namespace
