#pragma once

#include <cstddef>
#include <vector>

// Internal to the library (not exported): keys and IVs are deployment settings, read from the
// process environment as hexadecimal text; a build may compile in a default key and IV, given at
// configure time, never kept in the source tree.

namespace vorlune {

// Parses `hexText` as exactly `byteCount` bytes of hexadecimal (either case, no separators).
// Returns false and leaves `bytes` untouched on a null text, a wrong length or a non-hex digit.
bool parseHexKey(const char* hexText, std::size_t byteCount, std::vector<unsigned char>& bytes);

// Reads the environment variable `variable` as `byteCount` hex-encoded bytes. Returns false when
// it is unset; an ill-formed value is logged at ERROR by name only (never its value) and also
// gives false.
bool readKeySetting(const char* variable, std::size_t byteCount, std::vector<unsigned char>& bytes);

// The default key and IV: those of the environment (VORLUNE_DEFAULT_KEY and VORLUNE_DEFAULT_IV, both
// set and well formed), else the build's (`builtInKeyHex`, `builtInIvHex`; null when the build has
// none). Returns false, leaving `key` and `iv` untouched, when neither gives a pair.
bool resolveDefaultKey(const char* builtInKeyHex, const char* builtInIvHex, std::size_t keyBytes,
                       std::size_t ivBytes, std::vector<unsigned char>& key, std::vector<unsigned char>& iv);

}  // namespace vorlune
