#pragma once

// Internal: the lines of a text model file held in memory.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ondrel {
namespace detail {

// Walks the lines of a buffer: "\n" ends a line, one carriage return before it is dropped so CR LF
// files read like LF files, and a last line without "\n" still counts.
class LineCursor {
public:
    LineCursor(const char* data, std::size_t size) : next_(data), end_(data + size) {}

    // The next line into `line`; false at the end of the buffer.
    bool next(std::string_view& line) {
        if (next_ == end_) return false;
        const char* newline = static_cast<const char*>(std::memchr(next_, '\n', std::size_t(end_ - next_)));
        const char* lineEnd = newline ? newline : end_;
        line = std::string_view(next_, std::size_t(lineEnd - next_));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        next_ = newline ? newline + 1 : end_;
        return true;
    }

    std::size_t bytesLeft() const { return std::size_t(end_ - next_); }

private:
    const char* next_;
    const char* end_;
};

}  // namespace detail
}  // namespace ondrel
