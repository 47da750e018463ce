#pragma once

#include <cstddef>
#include <string_view>

namespace vorlune::detail {

enum class StorageSyntax { yaml, xml, json };

// Binary data in a storage text that OpenCV 4.6's parser cannot leave.
struct BinaryDataFault {
    std::size_t at = std::string_view::npos;  // where the data starts; npos when there is none
    const char* why = "";
};

// The parser reads binary (base64) data ("!!binary" in YAML, type_id="binary" in XML, "$base64$"
// strings in JSON) element by element in a loop that ends only once it has read an element, so
// data whose header gives an element format with no type letter ("" or "12" where "1f" belongs)
// keeps it spinning forever. Returns the first place where the parser could start such data: every
// place it could start binary data is looked at, and each header is read as the parser reads it
// (row by row, a byte it cannot decode yet read as 0, a byte dropped per "=" closing a row), so no
// such data is missed; a place the parser would refuse to reach may be named too. A YAML binary tag
// that ends the text or its line without a space is named as well: the parser then reads on past
// the end of the line into whatever an earlier line left in its buffer. No file OpenCV writes
// holds either. Linear in the length of `text`.
BinaryDataFault findBinaryDataFault(std::string_view text, StorageSyntax syntax);

}  // namespace vorlune::detail
