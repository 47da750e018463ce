#pragma once

// The one way the reader touches input bytes: a window [position, end) of a buffer. Every read
// checks the bytes left in the window first and throws FormatError carrying the reader's current
// context, so no caller does its own bounds arithmetic.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"

namespace ondrel::fbx {

// Where the reader is: the source name and the record being decoded (empty name at top level).
// Only formatted when an error is raised.
struct ReadContext {
    std::string source;
    std::string_view recordName;
    std::size_t recordOffset = 0;

    std::string describe() const {
        std::string text = source;
        if (!recordName.empty() || recordOffset != 0) {
            text += ": record '";
            for (char c : recordName.substr(0, 64)) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    static const char hex[] = "0123456789ABCDEF";
                    text += "\\x";
                    text += hex[byte >> 4];
                    text += hex[byte & 15];
                }
            }
            if (recordName.size() > 64) text += "...";
            text += "' at byte " + std::to_string(recordOffset);
        }
        return text;
    }
};

class ByteCursor {
public:
    // Offsets are absolute positions in `data`; `context` must outlive the cursor.
    ByteCursor(const std::uint8_t* data, std::size_t begin, std::size_t end, const ReadContext& context)
        : data_(data), position_(begin), end_(end), context_(&context) {}

    std::size_t offset() const { return position_; }
    std::size_t end() const { return end_; }
    std::size_t remaining() const { return end_ - position_; }
    bool atEnd() const { return position_ == end_; }

    // Throws unless `count` bytes are left; `what` names the item in the error.
    void require(std::uint64_t count, const char* what) const {
        if (count > remaining())
            fail(std::string(what) + " needs " + std::to_string(count) + " bytes, " + std::to_string(remaining()) +
                 " left");
    }

    template <typename T>
    T read(const char* what) {
        static_assert(std::is_trivially_copyable_v<T>);
        require(sizeof(T), what);
        T value;
        std::memcpy(&value, data_ + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }

    // Pointer to the next `count` bytes, which are consumed.
    const std::uint8_t* take(std::uint64_t count, const char* what) {
        require(count, what);
        const std::uint8_t* bytes = data_ + position_;
        position_ += std::size_t(count);
        return bytes;
    }

    // A cursor over the next `count` bytes, which are consumed from this one.
    ByteCursor split(std::uint64_t count, const char* what) {
        require(count, what);
        ByteCursor part(data_, position_, position_ + std::size_t(count), *context_);
        position_ += std::size_t(count);
        return part;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw FormatError(context_->describe() + ": " + message);
    }

private:
    const std::uint8_t* data_;
    std::size_t position_;
    std::size_t end_;
    const ReadContext* context_;
};

}  // namespace ondrel::fbx
