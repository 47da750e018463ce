#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Internal to the library (not exported): whole-file reads and crash-safe whole-file replacement
// for the helpers that rewrite a file in place.

namespace vorlune {

// Reads every byte of the regular file at `path` into `bytes` (replaced). Throws
// std::runtime_error naming the path when it is missing, not a regular file, unreadable, or
// larger than `maxBytes`.
void readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes);

// Replaces the contents of `path` with `size` bytes at `data`: writes a temporary file in the
// same folder, keeps the permission bits of an existing file, and renames it into place, so a
// failure leaves the old file as it was. Throws std::runtime_error naming the path on failure.
void replaceWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace vorlune
