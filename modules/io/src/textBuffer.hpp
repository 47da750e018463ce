#pragma once

// Internal: the text of a whole model file built in one growing buffer, for the text writers.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "modelFileBytes.hpp"

namespace ondrel {
namespace detail {

// Appends text and numbers to one growing, uninitialised buffer. Numbers go straight through
// to_chars, which is locale-independent and gives the text of printf's %.<significantDigits>g for
// floating-point values (so also of a classic-locale stream with that precision and no floatfield:
// float values are widened to double first, as the stream does) and plain decimal for integers.
class TextBuffer {
public:
    // `expectedSize` is a guess: a poor one costs copies as the buffer doubles, never the text.
    TextBuffer(std::size_t expectedSize, int significantDigits)
        : buffer_(std::max<std::size_t>(expectedSize, 64)), significantDigits_(significantDigits) {}

    TextBuffer& operator<<(const char* literal) { return append(literal, std::strlen(literal)); }
    TextBuffer& operator<<(std::string_view text) { return append(text.data(), text.size()); }
    TextBuffer& operator<<(const std::string& text) { return append(text.data(), text.size()); }
    TextBuffer& operator<<(char c) { return append(&c, 1); }

    TextBuffer& number(double value) {
        reserve(kLongestNumber);
        used_ = std::size_t(
            std::to_chars(end(), end() + kLongestNumber, value, std::chars_format::general, significantDigits_).ptr -
            buffer_.data());
        return *this;
    }
    template <typename Integer>
    TextBuffer& integer(Integer value) {
        static_assert(std::is_integral<Integer>::value && !std::is_same<Integer, bool>::value &&
                          !std::is_same<Integer, char>::value,
                      "integers only");
        reserve(kLongestNumber);
        used_ = std::size_t(std::to_chars(end(), end() + kLongestNumber, value).ptr - buffer_.data());
        return *this;
    }

    const char* data() const { return buffer_.data(); }
    std::size_t size() const { return used_; }

private:
    // Longer than any %g text of at most 17 significant digits and than any 64-bit integer.
    static constexpr std::size_t kLongestNumber = 32;

    char* end() const { return buffer_.data() + used_; }
    TextBuffer& append(const char* data, std::size_t size) {
        reserve(size);
        std::memcpy(end(), data, size);
        used_ += size;
        return *this;
    }
    void reserve(std::size_t extra) {
        if (used_ + extra <= buffer_.capacity()) return;
        ByteBuffer bigger(std::max(buffer_.capacity() * 2, used_ + extra));
        if (used_) std::memcpy(bigger.data(), buffer_.data(), used_);
        buffer_ = std::move(bigger);
    }

    ByteBuffer buffer_;
    std::size_t used_ = 0;
    int significantDigits_;
};

}  // namespace detail
}  // namespace ondrel
