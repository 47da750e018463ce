#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two kinds of uri a glTF document may give for a buffer or an image.

namespace vorlune::gltfuri {

// True for a "data:" uri (whatever follows).
bool isDataUri(std::string_view uri);

// Decodes a base64 "data:[<media type>];base64,<text>" uri into `bytes`. Returns the fault, or
// the empty string on success (`bytes` is then replaced).
std::string decodeDataUri(std::string_view uri, std::vector<char>& bytes);

// The relative file name a uri stands for, percent-decoded, into `name`. Returns the fault (an
// empty, absolute or scheme-carrying uri, a ".." component, a NUL, a bad escape), or the empty
// string on success.
std::string relativeName(const std::string& uri, std::string& name);

}  // namespace vorlune::gltfuri
