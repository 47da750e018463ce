#pragma once

#include <cstddef>
#include <string_view>

namespace vorlune::detail {

enum class StorageSyntax { yaml, xml, json };

// A place in a storage text where OpenCV 4.6's parser would spin forever or crash.
struct ParserFault {
    std::size_t at = std::string_view::npos;  // npos when there is none
    const char* why = "";
    // Bytes the reading searched for line ends: the text's size at most, whatever its layout.
    std::size_t lineBytesSearched = 0;
};

// Reads `text` token by token the way the parser of `syntax` reads it (its line reader, its
// skipping of blanks and comments, its quoting, tags and keys) and returns the first place where
// the parser would not survive:
// - binary (base64) data whose header gives an element format with no type letter ("" or "12"
//   where "1f" belongs): the parser's element loop then never reads a thing and spins forever.
//   Binary data is looked for only where the parser starts it: a YAML "!!binary" tag (or
//   "!^binary", "!<tag:yaml.org,2002:binary>") standing in a value's place, an XML element whose
//   tag has type_id="binary", a JSON string value that begins "$base64$". Its header is read as
//   the parser reads it (row by row, a byte it cannot decode yet read as 0, a byte dropped per "="
//   closing a row);
// - a YAML binary tag with nothing but spaces after it to the end of its line when that line is
//   the text's last, or a tag directly followed by the line end: the parser then reads on past the
//   line into whatever an earlier line left in its buffer;
// - an XML attribute whose "=" is followed by nothing but blanks and line ends (what follows a
//   carriage return on a line included) to the end of the text: the parser then follows a null
//   line;
// - a YAML key that is empty (":" where a key starts, block or flow): the parser looks for the
//   key's end backwards from before the ":", over the spaces before it and past its buffer;
// - a collection (YAML block or flow, JSON) or XML element opened more than maxStorageNesting
//   levels deep: the parser recurses once per level and would exhaust a small stack.
// Where the parser itself would stop with an error the reading stops too: what follows is never
// parsed. Linear in the length of `text` whatever its layout (one line included), with memory for
// at most maxStorageNesting open collections.
ParserFault findParserFault(std::string_view text, StorageSyntax syntax);

}  // namespace vorlune::detail
