#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

namespace cv {

// Colour space named by the ICC profile in a JPEG file's APP2 segments.
enum ICCProfileColorSpace : int32_t {
    ICC_PROFILE_COLOR_SPACE_NONE = 0,        // no profile, an unreadable one, or another colour space
    ICC_PROFILE_COLOR_SPACE_ADOBE_RGB = 1,   // Adobe RGB (1998)
    ICC_PROFILE_COLOR_SPACE_DISPLAY_P3 = 2,  // Display P3
};

// Reads `filename` as the two-argument cv::imread does (EXIF orientation applied unless flags has
// IMREAD_IGNORE_ORIENTATION). When `colorSpace` is not null it also receives the colour space of
// the file's ICC profile if the file is a JPEG (or JPEG 2000, which never yields one) that decoded
// to a non-empty image, and 0 otherwise. Never reports a failure: a missing file, or a DICOM file
// (whose decoder can end the process on malformed bytes), gives an empty image and 0. Declared without a default so it never competes with the stock overload.
VELMORA_EXPORT Mat imread(const String& filename, int flags, ICCProfileColorSpace* colorSpace);

// Gathers the ICC profile stored in the APP2 segments of a JPEG stream and names its colour space.
// Safe on untrusted bytes: every length is checked against what the stream delivers, a malformed or
// truncated segment ends the walk, and the profile holds at most 255 chunks of 65,519 bytes.
class VELMORA_EXPORT ICCProfileReader {
public:
    // `stream` must stay alive as long as the reader; it should be at the start of the file.
    explicit ICCProfileReader(std::istream& stream);

    // Reads 2 bytes as a big-endian number; 0 when fewer than 2 bytes could be read.
    size_t getFieldSize();

    // Walks the segments from the stream's position and gathers the profile chunks in file order.
    // Returns true when a non-empty profile was gathered; false on a malformed segment, a chunk
    // header that is truncated or inconsistent with the first chunk, or a read error.
    bool readProfile();

    // Runs readProfile and names the colour space from the profile's ASCII letters and digits:
    // "AdobeRGB1998" gives 1, otherwise "DisplayP3" gives 2, anything else (or no profile) 0.
    ICCProfileColorSpace getColorSpace();

private:
    std::istream& stream;
    std::vector<unsigned char> profile;
};

}  // namespace cv
