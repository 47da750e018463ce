#include <cmath>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "ondrel/mesh_utils/bodyAlignment.hpp"

namespace {

using Points = std::vector<cv::Point3f>;

// A box of points 10 x 1 x 0.1 along the rows of `axes`, centred on `center`.
Points rotatedBox(const cv::Matx33f& axes, const cv::Point3f& center, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    Points points;
    for (int k = 0; k < 2000; ++k) {
        const cv::Vec3f local(10.f * unit(random), 1.f * unit(random), 0.1f * unit(random));
        const cv::Vec3f world = axes.t() * local;
        points.emplace_back(world[0] + center.x, world[1] + center.y, world[2] + center.z);
    }
    return points;
}

cv::Matx33f rotation(double x, double y, double z) {
    cv::Mat r;
    cv::Rodrigues(cv::Vec3d(x, y, z), r);
    return cv::Matx33f(cv::Matx33d(r));
}

TEST(BodyAlignment, IdentityForTypeZero) {
    for (const Points& points : {Points{}, Points{{1, 2, 3}}}) {
        const PoseRT pose = computeBodyPose(points, ALIGN_BODY_NONE);
        EXPECT_EQ(cv::norm(pose.getRvec()), 0.0);
        EXPECT_EQ(cv::norm(pose.getTvec()), 0.0);
    }
}

TEST(BodyAlignment, PrincipalAxesOfRotatedBoxes) {
    const cv::Point3f center(3, -2, 5);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const cv::Matx33f axes = rotation(0.3 * seed, -0.2 * seed, 0.7);
        const Points points = rotatedBox(axes, center, seed);
        const PoseRT pose = computeBodyPose(points, ALIGN_BODY_PRINCIPAL_AXES);
        const cv::Matx33d R(pose.getRotationMatrix(CV_64F));
        const cv::Vec3d main(axes(0, 0), axes(0, 1), axes(0, 2)), thin(axes(2, 0), axes(2, 1), axes(2, 2));
        const cv::Vec3d mainImage = R * main, thinImage = R * thin;
        EXPECT_NEAR(std::abs(mainImage[1]), 1.0, 1e-3) << seed;
        EXPECT_NEAR(std::abs(thinImage[2]), 1.0, 1e-2) << seed;
        // The centroid goes to the origin.
        cv::Point3d mean(0, 0, 0);
        for (const auto& p : points) mean += cv::Point3d(p);
        mean *= 1.0 / points.size();
        const cv::Vec3d moved = R * cv::Vec3d(mean.x, mean.y, mean.z) + cv::Vec3d(pose.getTvec());
        EXPECT_LT(cv::norm(moved), 1e-3) << seed;

        const PoseRT keepX = computeBodyPose(points, ALIGN_BODY_MAIN_AXIS);
        const cv::Matx33d Rx(keepX.getRotationMatrix(CV_64F));
        EXPECT_NEAR(std::abs((Rx * main)[1]), 1.0, 1e-3) << seed;
        EXPECT_NEAR((Rx * cv::Vec3d(1, 0, 0))[2], 0.0, 1e-6) << seed;  // x stays in the x-y plane
    }
}

TEST(BodyAlignment, TheMainAxisEndsOnPlusYWhateverTheSolverSign) {
    Points tall;
    for (int k = 0; k < 50; ++k) tall.push_back({0.01f * (k % 3), static_cast<float>(k), 0.02f * (k % 5)});
    const PoseRT pose = computeBodyPose(tall, ALIGN_BODY_PRINCIPAL_AXES);
    const cv::Matx33d R(pose.getRotationMatrix(CV_64F));
    EXPECT_NEAR((R * cv::Vec3d(0, 1, 0))[1], -1.0, 1e-3);  // upward y is turned upside down
}

TEST(BodyAlignment, RefusesWhatItCannotAnalyse) {
    for (AlignBodyType type : {ALIGN_BODY_MAIN_AXIS, ALIGN_BODY_PRINCIPAL_AXES}) {
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}}, type), std::invalid_argument);
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}, {0, std::nanf(""), 0}}, type), std::invalid_argument);
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}, {0, INFINITY, 0}}, type), std::invalid_argument);
    }
    const Points alongX = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_THROW(computeBodyPose(alongX, ALIGN_BODY_MAIN_AXIS), cv::Exception);
    EXPECT_THROW(computeBodyPose(alongX, static_cast<AlignBodyType>(7)), cv::Exception);
}

TEST(BodyAlignment, ModelSize) {
    cv::Point3f size(9, 9, 9);
    findModelSize({{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}}, size);
    EXPECT_EQ(size, cv::Point3f(2, 5, 3));
    findModelSize({}, size);
    EXPECT_EQ(size, cv::Point3f(0, 0, 0));
}

}  // namespace
