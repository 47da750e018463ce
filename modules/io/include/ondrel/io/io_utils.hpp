#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Small text files of the model-file layer: word lists, float matrices as plain text, and morph
// poses (blendshape weights). Paths are joined with pathJoin (ondrel/utils/pathJoin.hpp).

// A named set of blendshape weights; read from a file, `name` is the file name without folder and
// extension.
struct VELMORA_EXPORT MorphPose {
    std::string name;
    std::map<std::string, float> weights;
};

// Appends the file's whitespace-separated words to `lines`. False when the file cannot be opened.
VELMORA_EXPORT bool loadLinesFromTextFile(const std::string& path, std::vector<std::string>& lines);

// Appends the stream's whitespace-separated words to `lines` until an extraction fails. False when
// the stream is already failed or bad; true otherwise (also for no words).
VELMORA_EXPORT bool loadLinesFromTextFile(std::istream& stream, std::vector<std::string>& lines);

// Reads rows x cols floats (any whitespace between them) row by row into a new CV_32FC1 matrix.
// Throws vorlune::CheckFailedException "Check failed: rows > 0 && cols > 0 " for an empty size and
// "Check failed: stream.good() " when the stream fails before the last value (an unparsable last
// value reads as 0).
VELMORA_EXPORT cv::Mat loadFloatMatFromStream(std::istream& stream, size_t rows, size_t cols);

// As above with rows = size.height and cols = size.width.
VELMORA_EXPORT cv::Mat loadFloatMatFromStream(std::istream& stream, const cv::Size& size);

// Reads a float matrix from the text file at `path`; throws vorlune::CheckFailedException
// "Check failed: fin.is_open() <path>" when it cannot be opened, then as loadFloatMatFromStream.
VELMORA_EXPORT cv::Mat loadFloatMatFromCSV(const std::string& path, size_t rows, size_t cols);

// As above with rows = size.height and cols = size.width.
VELMORA_EXPORT cv::Mat loadFloatMatFromCSV(const std::string& path, const cv::Size& size);

// Writes a CV_32FC1 matrix as text: one line per row, each value (six significant digits) followed
// by a blank. Throws vorlune::CheckFailedException for another type or a file that cannot be opened
// ("Check failed: fout.is_open() <path>"), std::runtime_error when the write fails.
VELMORA_EXPORT void saveFloatMatToCSV(const std::string& path, const cv::Mat& mat);

// Reads the morph pose in the text file at `path` into `pose` (name = file name without extension;
// entries added to its weights). False, with `pose` untouched, when the file cannot be opened.
VELMORA_EXPORT bool loadMorphPose(const std::string& path, MorphPose& pose);

// Adds entries of the form name=weight to `pose.weights` (a later entry of a name wins; the weight
// is strtof of the text after the first "="). An entry without "=" logs ERROR "Invalid line: " and
// the entry. Always true.
VELMORA_EXPORT bool loadMorphPose(std::vector<std::string> lines, MorphPose& pose);

// Replaces `poses` with the poses of the folder's files ending in ".txt" (case-sensitive), in file
// name order. Throws vorlune::CheckFailedException when the folder cannot be listed.
VELMORA_EXPORT void loadMorphPosesFromTextFiles(const std::string& dir, std::vector<MorphPose>& poses);
