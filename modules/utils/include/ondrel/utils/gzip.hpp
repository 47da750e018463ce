#pragma once

#include <cstddef>
#include <string>

#include "ondrel/utils/export.hpp"

namespace vorlune {

// Compresses the bytes of `input` (any value, NUL included) into one gzip member (RFC 1952, zlib's
// default level). Returns true and replaces `output` on success; on a zlib failure logs at ERROR
// and returns false with `output` untouched. An empty input gives a 20-byte stream.
VELMORA_EXPORT bool gzipDeflate(const std::string& input, std::string& output);

// Decodes the first gzip member of `compressed` into `output` (bytes after it are ignored).
// Returns false, with `output` empty, for data that is not gzip, is damaged (header, data, CRC or
// length) or ends early; an empty input gives true and an empty output. Logs nothing. No bound:
// it holds the whole decoded result, which may be about 1000 times the input, and while its
// buffer grows the peak is about 2.5 times that result (1 MB of stream decoding to 1 GiB peaks
// near 2.6 GB); std::bad_alloc leaves when memory runs out. Untrusted input goes to the bounded
// form below.
VELMORA_EXPORT bool gzipInflate(const std::string& compressed, std::string& output);

// The same, refusing (false, `output` empty) a stream that decodes to more than `maxOutputBytes`
// bytes; no more than that is ever held, so a small hostile stream cannot exhaust memory.
VELMORA_EXPORT bool gzipInflate(const std::string& compressed, std::string& output, size_t maxOutputBytes);

}  // namespace vorlune
