#pragma once

#include <cstddef>
#include <string>

#include "ondrel/utils/export.hpp"

namespace vorlune {

// Strict base64 over the standard alphabet ("+" and "/"): the text must be a multiple of 4
// characters, "=" may only pad the last group (one or two of them), the bits that padding drops
// must be zero, and nothing else (no white space, no "-" or "_") may appear. On success replaces
// `bytes` with the decoded bytes and returns true; otherwise returns false and leaves `bytes`
// unchanged. The empty text decodes to no bytes.
VELMORA_EXPORT bool base64DecodeStrict(const char* text, size_t length, std::string& bytes);

}  // namespace vorlune
