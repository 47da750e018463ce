#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Skeleton data files: node positions, bones as node-index pairs, and four bone weights and four
// bone indices per mesh vertex, packed little-endian without a header:
//   int32 N, int32 B, int32 V, N x float32[3], B x int32[2], V x float32[4], V x int32[4]
// so a file is exactly 12 + 12N + 8B + 32V bytes long. Index values are stored as given (a host
// may keep -1 in an unused slot); the code that uses them checks them.

// Writes the four arrays to `path`, replacing the file atomically as every writer of the library
// does (see README). Throws vorlune::CheckFailedException when the weight and index arrays differ
// in length, a bone has other than two node indices or a count does not fit in 32 bits, and
// std::runtime_error naming the path when the file cannot be written (the old file stays as it was).
VELMORA_EXPORT void saveSkeletonData(const std::string& path, const std::vector<cv::Point3f>& nodes,
                                     const std::vector<std::vector<size_t>>& nodesFaces,
                                     const std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                                     const std::vector<cv::Vec<int, 4>>& verticesBonesIndices);

// Reads a skeleton data file into the four arrays (replaced; bone indices widened with their sign).
// Safe for untrusted files: throws vorlune::CheckFailedException when the file cannot be opened
// and std::runtime_error when a count is negative or the file is not exactly as long as its counts
// say; the outputs are then left as they were.
VELMORA_EXPORT void loadSkeletonData(const std::string& path, std::vector<cv::Point3f>& nodes,
                                     std::vector<std::vector<size_t>>& nodesFaces,
                                     std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                                     std::vector<cv::Vec<int, 4>>& verticesBonesIndices);

// As above from the stream's current position; the stream must end where the data ends.
VELMORA_EXPORT void loadSkeletonData(std::istream& stream, std::vector<cv::Point3f>& nodes,
                                     std::vector<std::vector<size_t>>& nodesFaces,
                                     std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                                     std::vector<cv::Vec<int, 4>>& verticesBonesIndices);
