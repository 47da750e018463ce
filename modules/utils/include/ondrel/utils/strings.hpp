#pragma once

#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// Byte-wise text helpers: no locale, no encoding, no case folding (except toUpper). Embedded NUL
// bytes are ordinary bytes everywhere except in splitString. None of these logs or reports failure.

namespace vorlune {

// Returns text without its leading and trailing bytes that occur in `chars` (every byte of `chars`
// counts, NUL included). Empty when every byte is stripped; an empty `chars` strips nothing.
VELMORA_EXPORT std::string trimString(const std::string& text, const std::string& chars);

// True when `text` begins with `prefix` byte for byte; an empty prefix always matches.
VELMORA_EXPORT bool startsWith(const std::string& text, const std::string& prefix);

// True when `text` ends with `suffix` byte for byte (case-sensitive: ".PLY" is not ".ply");
// an empty suffix always matches.
VELMORA_EXPORT bool endsWith(const std::string& text, const std::string& suffix);

// True when `part` occurs in `text` as a contiguous run of bytes; an empty part always matches.
VELMORA_EXPORT bool contains(const std::string& text, const std::string& part);

// Copy of `text` with the C library's toupper applied to every byte (only a-z change in the C
// locale; bytes 0x80 and above are kept). Same length as the input.
VELMORA_EXPORT std::string toUpper(const std::string& text);

// Splits `text` into the maximal runs of bytes not in `delimiters`; never yields empty tokens.
// The text ends at its first NUL byte, and so does the delimiter set. An empty delimiter set gives
// the whole (non-empty) text as one token; an empty text gives no tokens.
VELMORA_EXPORT std::vector<std::string> splitString(const std::string& text, const std::string& delimiters);

}  // namespace vorlune
