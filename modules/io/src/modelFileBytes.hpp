#pragma once

// Internal: whole-file reads and all-or-nothing writes for the model-file readers and writers.

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

namespace ondrel {
namespace detail {

// An uninitialised byte buffer for a whole model file. Large buffers are mapped directly and
// advised as huge pages: filling tens of megabytes page by page is a large part of a load or save.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t capacity);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    void release();
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// The bytes of a whole file.
struct FileBytes {
    ByteBuffer buffer;
    std::size_t size = 0;
    const char* data() const { return buffer.data(); }
};

// Reads every byte of the regular file at `path`. False when the path cannot be opened, is not a
// regular file or cannot be read to its end.
bool readFileBytes(const std::string& path, FileBytes& bytes);

// Appends every byte from the stream's read position to its end to `bytes`.
void readStreamBytes(std::istream& stream, std::string& bytes);

// Decrypts a whole file's bytes with the key manager's current key and IV. Cipher errors propagate;
// inputs of 2^31 bytes or more raise std::length_error.
std::string decryptModelBytes(const char* cipherText, std::size_t size);

// Writes `size` bytes (encrypted first when `encrypt`) to a temporary file beside `path`, then
// renames it over `path`, so the path holds either its old content or the whole new file. Raises
// std::runtime_error naming the path when the file cannot be created or fully written.
void writeModelBytes(const std::string& path, const char* data, std::size_t size, bool encrypt);


}  // namespace detail
}  // namespace ondrel
