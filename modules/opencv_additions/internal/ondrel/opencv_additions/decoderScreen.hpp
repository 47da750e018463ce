#pragma once

// Encoded images OpenCV must not be handed. OpenCV picks a decoder by the bytes' signature, and the
// DICOM decoder of Debian's build (GDCM) ends the process with a failed assert on a malformed file
// instead of failing the read; textures, resources and glTF images are outside input, so bytes
// carrying the DICOM signature ("DICM" after a 128-byte preamble) never reach a decoder.

#include <cstddef>
#include <string>

namespace vorlune {

// True for bytes the image decoders must not see; `size` may be anything (short input is fine).
bool isScreenedImageBytes(const unsigned char* bytes, std::size_t size);
// The same test on the first bytes of the file at `path`; false when it cannot be read.
bool isScreenedImageFile(const std::string& path);

}  // namespace vorlune
