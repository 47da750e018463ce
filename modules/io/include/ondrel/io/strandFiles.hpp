#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Hair-strand files: polylines of 3D points. Little-endian, no header: the strand count, then per
// strand its point count and x, y, z of each point (32-bit integers and floats).

namespace ondrel {

// Writes `strands` to `path`, plain and all or nothing. Raises vorlune::CheckFailedException for a
// null pointer ("Check failed: strands != 0 ") and for more than INT32_MAX strands or points in a
// strand, before writing; std::runtime_error naming the path when the file cannot be written.
VELMORA_EXPORT void saveStrands(const std::string& path, const std::vector<std::vector<cv::Point3f>>* strands);

// Replaces `strands` with the strands of the file at `path`; bytes after the last strand are
// ignored with one WARNING. A file that cannot be opened logs ERROR "Can't load haicut from <path>";
// a negative count or a count the remaining bytes cannot hold logs an ERROR and refuses the file.
// Either way `strands` is unchanged.
VELMORA_EXPORT void loadStrands(const std::string& path, std::vector<std::vector<cv::Point3f>>* strands);

}  // namespace ondrel
