/*
 * Defines MiscellaneousData's member-wise constructor, storing each argument unchanged.
 */
#include "ondrel/core/types.hpp"

MiscellaneousData::MiscellaneousData(bool flag_, float value1_, float value2_, cv::Point3f point_)
    : flag(flag_), value1(value1_), value2(value2_), point(point_) {}
