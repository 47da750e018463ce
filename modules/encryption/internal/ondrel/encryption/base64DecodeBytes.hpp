#pragma once

#include <cstddef>
#include <vector>

// The strict base64 decoder of base64Decode.hpp writing straight into a byte vector, so that a
// large embedded buffer is not copied once more after decoding.

namespace vorlune {

// As the std::string form: replaces `bytes` and returns true, or returns false and leaves it.
bool base64DecodeStrict(const char* text, size_t length, std::vector<char>& bytes);

}  // namespace vorlune
