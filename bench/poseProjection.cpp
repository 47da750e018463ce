/*
 * Times one call that projects a three-corner face from global coordinates into a fixed pinhole
 * camera through a pose. The same helper runs it for a one-part pose and for a three-part pose
 * built from three PoseRT values and two cv::Vec4f values. Each iteration reuses one output
 * vector, and the item count reports faces per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "../modules/core/test/poseFixtures.hpp"
#include "ondrel/core/pose.hpp"

// The texture-coordinate fill projects every face (three corners) through its patch's pose and
// the parametrization's camera; this measures that call for a one-part and a three-part pose.
namespace {

using velmora_test::makePose;

PinholeCamera benchCamera() {
    // A 1920 x 1080 image with focal length 1000, principal point at its centre and an empty
    // distortion matrix.
    return PinholeCamera((cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1), cv::Mat(),
                         makePose(0.1, 0, 0, 0, 0, 4), cv::Size(1920, 1080));
}

void projectFaces(benchmark::State& state, const Pose& pose) {
    const PinholeCamera camera = benchCamera();
    const std::vector<cv::Point3f> face = {{0.1f, 0.2f, 0.3f}, {0.12f, 0.2f, 0.31f}, {0.1f, 0.22f, 0.29f}};
    std::vector<cv::Point2f> projections;
    for (auto _ : state) {
        pose.projectPointsFromGlobalCoordinateSystemToLocalCamera(face, camera, projections, nullptr);
        benchmark::DoNotOptimize(projections.data());
    }
    // One face per iteration, so the items rate is faces per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_ProjectFaceOnePartPose(benchmark::State& state) { projectFaces(state, Pose(makePose(0.2, 0.1, 0, 0.5, 0, 0))); }

void BM_ProjectFaceThreePartPose(benchmark::State& state) {
    // Three parts with two cv::Vec4f values, one between each neighbouring pair.
    const Pose pose({makePose(0.02, -0.03, 0.02, -0.05, 0.02, -0.01), PoseRT(), makePose(-0.02, 0.02, -0.03, 0.05, 0.01, 0.03)},
                    {cv::Vec4f(1, 0, 0, -0.5f), cv::Vec4f(1, 0, 0, 0.5f)});
    projectFaces(state, pose);
}

}  // namespace

BENCHMARK(BM_ProjectFaceOnePartPose);
BENCHMARK(BM_ProjectFaceThreePartPose);
BENCHMARK_MAIN();
