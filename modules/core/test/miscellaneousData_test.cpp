/*
 * Checks that MiscellaneousData stores its flag, two values and point as given, and starts with
 * zero rotation and zero translation.
 */
#include <gtest/gtest.h>

#include "ondrel/core/types.hpp"

TEST(TypesMiscellaneousData, StoresItsValuesWithAnIdentityPose) {
    const MiscellaneousData data(true, 1.5f, -2.0f, cv::Point3f(1, 2, 3));
    EXPECT_TRUE(data.flag);
    EXPECT_EQ(data.value1, 1.5f);
    EXPECT_EQ(data.value2, -2.0f);
    EXPECT_EQ(data.point, cv::Point3f(1, 2, 3));
    EXPECT_EQ(cv::norm(data.pose.getRvec()), 0.0);
    EXPECT_EQ(cv::norm(data.pose.getTvec()), 0.0);
}
