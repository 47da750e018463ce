// Speed of computeBodyPose (100 rounds of principal component analysis with re-selection) on
// body-like clouds of 100k and 1M points, for both alignment types. Run it pinned to one core
// (taskset -c N): the figure is meant for one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/mesh_utils/bodyAlignment.hpp"

namespace {

// A standing body: a tilted ellipsoid 1.8 tall, 0.5 wide and 0.25 deep, filled uniformly, with a
// few outliers far off the axis that the re-selection leaves out.
const std::vector<cv::Point3f>& bodyCloud(size_t count) {
    static std::map<size_t, std::vector<cv::Point3f>> clouds;
    std::vector<cv::Point3f>& cloud = clouds[count];
    if (!cloud.empty()) return cloud;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    cloud.reserve(count);
    while (cloud.size() < count) {
        const float x = unit(random), y = unit(random), z = unit(random);
        if (x * x + y * y + z * z > 1.f) continue;
        const bool outlier = cloud.size() % 997 == 0;
        const cv::Point3f p(0.25f * x + (outlier ? 2.f : 0.f), 0.9f * y, 0.125f * z);
        cloud.emplace_back(c * p.x - s * p.y + 1.f, s * p.x + c * p.y + 2.f, p.z - 0.5f);
    }
    return cloud;
}

void BM_ComputeBodyPose(benchmark::State& state) {
    const std::vector<cv::Point3f>& cloud = bodyCloud(static_cast<size_t>(state.range(0)));
    const AlignBodyType type = static_cast<AlignBodyType>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(computeBodyPose(cloud, type));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ComputeBodyPose)
    ->ArgNames({"points", "type"})
    ->Args({100000, ALIGN_BODY_MAIN_AXIS})
    ->Args({1000000, ALIGN_BODY_MAIN_AXIS})
    ->Args({1000000, ALIGN_BODY_PRINCIPAL_AXES})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
