#pragma once

// Internal: whole-file reads and all-or-nothing writes for the model-file readers and writers.

#include <cstddef>
#include <istream>
#include <string>

namespace ondrel {
namespace detail {

// Reads every byte of the regular file at `path` into `bytes`. False when the path cannot be
// opened, is not a regular file or cannot be read to its end.
bool readFileBytes(const std::string& path, std::string& bytes);

// Appends every byte from the stream's read position to its end to `bytes`.
void readStreamBytes(std::istream& stream, std::string& bytes);

// Decrypts a whole file's bytes with the key manager's current key and IV. Cipher errors propagate;
// inputs of 2^31 bytes or more raise std::length_error.
std::string decryptModelBytes(const std::string& cipherText);

// Writes `size` bytes (encrypted first when `encrypt`) to a temporary file beside `path`, then
// renames it over `path`, so the path holds either its old content or the whole new file. Raises
// std::runtime_error naming the path when the file cannot be created or fully written.
void writeModelBytes(const std::string& path, const char* data, std::size_t size, bool encrypt);

}  // namespace detail
}  // namespace ondrel
