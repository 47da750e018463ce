#pragma once

#include <cstddef>
#include <vector>

// Internal to the library (not exported): keys and IVs are deployment settings, read from the
// process environment as hexadecimal text, never compiled into the binary.

namespace vorlune {

// Parses `hexText` as exactly `byteCount` bytes of hexadecimal (either case, no separators).
// Returns false and leaves `bytes` untouched on a null text, a wrong length or a non-hex digit.
bool parseHexKey(const char* hexText, std::size_t byteCount, std::vector<unsigned char>& bytes);

// Reads the environment variable `variable` as `byteCount` hex-encoded bytes. Returns false when
// it is unset; an ill-formed value is logged at ERROR by name only (never its value) and also
// gives false.
bool readKeySetting(const char* variable, std::size_t byteCount, std::vector<unsigned char>& bytes);

}  // namespace vorlune
