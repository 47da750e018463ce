#pragma once

#include <sstream>
#include <string>

// Joins path parts with "/" between each two: pathJoin("dir", "a.txt") gives "dir/a.txt".
// Nothing is trimmed or normalised: "dir/" + "a.txt" gives "dir//a.txt", an empty first part gives
// a leading "/", an absolute later part is appended like any other. Parts are std::string or
// const char*. Never fails.

inline void pathJoinHelper(std::ostringstream& stream, const std::string& first) {
    stream << first;
}

template <typename... Rest>
void pathJoinHelper(std::ostringstream& stream, const std::string& first, const Rest&... rest) {
    stream << first << '/';
    pathJoinHelper(stream, rest...);
}

template <typename First, typename... Rest>
std::string pathJoin(First first, Rest... rest) {
    std::ostringstream stream;
    pathJoinHelper(stream, first, rest...);
    return stream.str();
}
