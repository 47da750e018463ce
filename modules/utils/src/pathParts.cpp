/*
 * Splits path strings on both '/' and '\\' by plain string search, without touching the file
 * system.
 */
#include "ondrel/utils/fileSystem.hpp"

namespace {
const char* const kSeparators = "/\\";
}

std::string pathToFilename(const std::string& path) {
    const size_t separator = path.find_last_of(kSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string getDirectory(const std::string& path) {
    const size_t separator = path.find_last_of(kSeparators);
    // A bare file name lies in the working folder; returning the name itself would make callers
    // treat the file as its own folder.
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

std::string getFilenameWithoutExtension(const std::string& path) {
    const std::string name = pathToFilename(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Searches the whole path, not only the last part: 'a/b.tar.gz' gives 'gz', and a path without a
// dot comes back whole.
std::string getFilenameExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// Returns the last part between separators, skipping trailing ones. In 'a/b//' the last
// non-separator is 'b' at index 2, so 'b' is returned; 'b/' also gives 'b', and a path made only
// of separators gives an empty string.
std::string extractBasename(const std::string& path, const std::string& separators) {
    if (separators.empty()) return path;
    const size_t last = path.find_last_of(separators);
    if (last == std::string::npos) return path;
    if (last + 1 < path.size()) return path.substr(last + 1);
    const size_t end = path.find_last_not_of(separators);
    if (end == std::string::npos) return std::string();
    const size_t before = path.find_last_of(separators, end);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return path.substr(start, end - start + 1);
}
