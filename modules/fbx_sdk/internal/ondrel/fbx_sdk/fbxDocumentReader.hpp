#pragma once

#include <cstddef>
#include <string>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbx {

// Decodes a binary FBX file of version 7100 to 7700 held in memory (records, properties, plain
// and zlib arrays, footer id). Safe for untrusted bytes: every offset, count and length is checked
// against the enclosing record, nesting is bounded, and no allocation exceeds what the input can
// hold. Throws FormatError naming `sourceName`, the record and the byte offset on any fault; an
// ASCII FBX file or a version below 7100 is refused with its own message.
Document parseFbxDocument(const void* data, std::size_t size, const std::string& sourceName);

// Reads the file at `path` in one piece and decodes it as parseFbxDocument does. Throws
// std::runtime_error naming the path when it is missing, not a regular file, larger than 4 GiB or
// unreadable; FormatError when it is not a readable document.
Document readFbxDocument(const std::string& path);

}  // namespace ondrel::fbx
