#pragma once

// Internal: the two line rules of the SMD reader that decide what a written name reads back as,
// shared with the writer so that it refuses names the reader would not give back.

#include <string_view>

namespace ondrel {
namespace detail {

// A "//" comment once leading blanks, tabs and line ends are passed over; the reader skips it.
inline bool isSmdCommentLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \r\n\t");
    return first != std::string_view::npos && line.compare(first, 2, "//") == 0;
}

// The line that closes a section.
inline bool isSmdSectionEnd(std::string_view line) { return line == "end"; }

}  // namespace detail
}  // namespace ondrel
