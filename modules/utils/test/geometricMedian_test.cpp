/*
 * Tests computeGeometricMedian and isPoseBehindCamera. With zero iterations the median returns an
 * input point with the least sum of distances: the last one on a tie, except that two points give
 * their midpoint. Iterations then refine that point until the count runs out or a step falls below
 * eps. isPoseBehindCamera decides by the median depth of the points once the pose is applied.
 */
#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ondrel/utils/geometry.hpp"

namespace {

// The quantity a geometric median minimises; it shows that refinement improves on the starting
// point.
double sumOfDistances(const std::vector<cv::Point3f>& points, const cv::Point3f& y) {
    double sum = 0;
    for (const cv::Point3f& p : points) sum += cv::norm(p - y);
    return sum;
}

PoseRT translation(double x, double y, double z) {
    PoseRT p;
    p.setTvec(x, y, z);
    return p;
}

}  // namespace

TEST(GeometryGeometricMedian, SmallSets) {
    // Empty input yields NaN in every coordinate instead of throwing.
    const cv::Point3f none = computeGeometricMedian({}, 10, 1e-6f);
    EXPECT_TRUE(std::isnan(none.x) && std::isnan(none.y) && std::isnan(none.z));
    EXPECT_EQ(computeGeometricMedian({{1, 2, 3}}, 10, 1e-6f), cv::Point3f(1, 2, 3));
    for (int iterations : {0, 5}) {
        // Two points give their midpoint even with zero iterations, so this case does not go
        // through the medoid start.
        EXPECT_EQ(computeGeometricMedian({{0, 0, 0}, {2, 4, 6}}, iterations, 1e-6f), cv::Point3f(1, 2, 3));
    }
}

TEST(GeometryGeometricMedian, CollinearPointsStopAtTheMiddleOne) {
    const std::vector<cv::Point3f> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // The middle point of a collinear set already minimises the sum of distances, so refinement
    // must leave it in place.
    EXPECT_EQ(computeGeometricMedian(line, 0, 1e-6f), cv::Point3f(1, 0, 0));
    EXPECT_EQ(computeGeometricMedian(line, 50, 1e-6f), cv::Point3f(1, 0, 0));
}

TEST(GeometryGeometricMedian, ConvergesToTheFermatPointOfATriangle) {
    const std::vector<cv::Point3f> triangle = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}};
    const cv::Point3f medoidOnly = computeGeometricMedian(triangle, 0, 1e-6f);
    // In an equilateral triangle all three vertices tie on sum of distances; the start picks the
    // last one.
    EXPECT_EQ(medoidOnly, triangle[2]);
    // For an equilateral triangle the Fermat point is the centroid: (0.5, 0.8660254 / 3 ≈
    // 0.2886751).
    const cv::Point3f median = computeGeometricMedian(triangle, 200, 1e-7f);
    EXPECT_NEAR(median.x, 0.5f, 1e-4f);
    EXPECT_NEAR(median.y, 0.2886751f, 1e-4f);
    EXPECT_LT(sumOfDistances(triangle, median), sumOfDistances(triangle, medoidOnly));

    const std::vector<cv::Point3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(computeGeometricMedian(square, 0, 1e-6f), square[3]);
    const cv::Point3f centre = computeGeometricMedian(square, 200, 0.0f);  // eps 0: all iterations run
    EXPECT_NEAR(centre.x, 0.5f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-4f);
}

TEST(GeometryGeometricMedian, ResistsAnOutlier) {
    std::vector<cv::Point3f> cloud = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}, {0.1f, 0.1f, 0.1f}};
    // The mean would move to about 167 per axis (1000 / 6), but the median must stay near the
    // cluster.
    cloud.push_back({1000, 1000, 1000});
    const cv::Point3f median = computeGeometricMedian(cloud, 100, 1e-6f);
    EXPECT_LT(cv::norm(median), 0.2);
}

TEST(GeometryPoseBehindCamera, MedianDepthDecides) {
    struct Case {
        std::vector<float> depths;
        bool behind;
    };
    // The median depth decides. For {-1, -1, 5} it is -1, so behind. For {-1, 5, 5} it is 5. The
    // even set {-3, -1, 1, 3} is not behind. {0, 0, -1} has median 0, which does not count as
    // behind. An empty set is not behind.
    const Case cases[] = {{{-1, -1, 5}, true}, {{-1, 5, 5}, false}, {{-3, -1, 1, 3}, false}, {{0, 0, -1}, false}, {{}, false}};
    for (const Case& c : cases) {
        std::vector<cv::Point3f> points;
        // Each depth is offset by -10 to cancel the pose's translation of 10 along z.
        for (float z : c.depths) points.push_back({1, 2, z - 10});
        EXPECT_EQ(isPoseBehindCamera(points, translation(0, 0, 10)), c.behind) << ::testing::PrintToString(c.depths);
    }
}
