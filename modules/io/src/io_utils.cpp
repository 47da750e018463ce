// Word lists, float matrices as text, and morph poses.

#include "ondrel/io/io_utils.hpp"

#include <glog/logging.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"
#include "ondrel/utils/strings.hpp"

// Returns false only when the file cannot be opened; otherwise the stream overload decides.
bool loadLinesFromTextFile(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path);
    if (!in.is_open()) return false;
    return loadLinesFromTextFile(in, lines);
}

// Collects whitespace-separated words, not lines, and appends them without clearing lines. A
// stream that has already failed returns false.
bool loadLinesFromTextFile(std::istream& stream, std::vector<std::string>& lines) {
    if (stream.fail()) return false;
    // Ends on the first failed extraction, so a stream that cannot be read (a folder) ends at once.
    std::string word;
    while (stream >> word) lines.push_back(word);
    return true;
}

// Reads rows * cols floats in row-major order with >>, so whitespace separates the values, as
// saveFloatMatToCSV writes them. The stream must be good before each value is read.
cv::Mat loadFloatMatFromStream(std::istream& stream, size_t rows, size_t cols) {
    VORLUNE_CHECK(rows > 0 && cols > 0);
    // cv::Mat takes its sizes as int, so larger counts are refused before the cast.
    VORLUNE_CHECK(rows <= INT_MAX && cols <= INT_MAX) << "matrix of " << rows << " x " << cols << " is too large";
    cv::Mat mat(static_cast<int>(rows), static_cast<int>(cols), CV_32FC1);
    for (int r = 0; r < mat.rows; ++r) {
        float* row = mat.ptr<float>(r);
        for (int c = 0; c < mat.cols; ++c) {
            VORLUNE_CHECK(stream.good());
            stream >> row[c];
        }
    }
    return mat;
}

cv::Mat loadFloatMatFromStream(std::istream& stream, const cv::Size& size) {
    // cv::Size holds the column count as width and the row count as height.
    return loadFloatMatFromStream(stream, static_cast<size_t>(size.height), static_cast<size_t>(size.width));
}

cv::Mat loadFloatMatFromCSV(const std::string& path, size_t rows, size_t cols) {
    std::ifstream fin(path);
    VORLUNE_CHECK(fin.is_open()) << path;
    return loadFloatMatFromStream(fin, rows, cols);
}

cv::Mat loadFloatMatFromCSV(const std::string& path, const cv::Size& size) {
    return loadFloatMatFromCSV(path, static_cast<size_t>(size.height), static_cast<size_t>(size.width));
}

void saveFloatMatToCSV(const std::string& path, const cv::Mat& mat) {
    // The expression as the logging library prints it with the type macro expanded.
    if (mat.type() != CV_32FC1)
        ::vorlune::detail::CheckThrower() &
            ::vorlune::detail::CheckMessage("mat.type() == (((5) & ((1 << 3) - 1)) + (((1)-1) << 3))", mat.type(),
                                            CV_32FC1);
    std::ofstream fout(path);
    VORLUNE_CHECK(fout.is_open()) << path;
    for (int r = 0; r < mat.rows; ++r) {
        const float* row = mat.ptr<float>(r);
        for (int c = 0; c < mat.cols; ++c) fout << row[c] << ' ';
        fout << '\n';
    }
    // Flushing before the state check makes a failed write show up here as an exception.
    fout.flush();
    if (!fout) throw std::runtime_error("cannot write " + path);
}

bool loadMorphPose(const std::string& path, MorphPose& pose) {
    std::vector<std::string> lines;
    if (!loadLinesFromTextFile(path, lines)) return false;
    // The pose name is the file name without its extension.
    pose.name = getFilenameWithoutExtension(path);
    return loadMorphPose(lines, pose);
}

// Each word must read name=value; a word without = is logged and skipped. A later duplicate name
// overwrites the earlier weight, strtof gives 0 for text it cannot parse, and the result is always
// true.
bool loadMorphPose(std::vector<std::string> lines, MorphPose& pose) {
    for (const std::string& entry : lines) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            LOG(ERROR) << "Invalid line: " << entry;
            continue;
        }
        const std::string value = entry.substr(equals + 1);
        pose.weights[entry.substr(0, equals)] = std::strtof(value.c_str(), nullptr);
    }
    return true;
}

// Clears poses, then loads each .txt file in dir, skipping any that cannot be opened.
void loadMorphPosesFromTextFiles(const std::string& dir, std::vector<MorphPose>& poses) {
    poses.clear();
    std::vector<std::string> files;
    listFilesInDirectory(dir, files);
    for (const std::string& name : files) {
        if (!vorlune::endsWith(name, ".txt")) continue;
        MorphPose pose;
        if (loadMorphPose(pathJoin(dir, name), pose)) poses.push_back(pose);
    }
}
