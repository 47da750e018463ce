/*
 * Extends cv::imread with an optional ICC colour-space report behind a decoder screen. imread
 * refuses screened files, decodes, and then, only for a non-empty image whose file has a JPEG-like
 * signature, reopens the file and lets an ICCProfileReader walk its marker segments. The reader
 * joins the APP2 ICC_PROFILE chunks in order into `profile`, and getColorSpace searches that
 * profile's letters and digits for known names.
 */
#include "ondrel/opencv_additions/imgcodecs.hpp"

#include <cstring>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/opencv_additions/decoderScreen.hpp"

namespace cv {

namespace {

// Stock OpenCV offers no hook telling which decoder read a file, so the file's signature decides,
// as the image library itself chooses its decoder: JPEG (FF D8 FF), a JPEG 2000 codestream
// (FF 4F FF 51) or a JP2 container (its signature box).
bool hasJpegLikeSignature(const String& filename) {
    std::ifstream file(filename, std::ios::binary);
    unsigned char head[12] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // n counts the bytes actually read, so a missing or short file fails each test below rather
    // than comparing the zeroed buffer.
    const std::streamsize n = file.gcount();
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    if (n >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51) return true;
    static const unsigned char jp2Box[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return n == 12 && std::memcmp(head, jp2Box, 12) == 0;
}

// Markers whose segments the walk skips by their two-byte length; 0xE2 is left out of the 0xE0 to
// 0xEF run because those segments are read as ICC chunks.
bool isSkippedMarker(unsigned m) {
    return m == 0xC0 || m == 0xC2 || m == 0xC4 || (m >= 0xD0 && m <= 0xD7) || m == 0xDA || m == 0xDB ||
           m == 0xDD || m == 0xE0 || m == 0xE1 || (m >= 0xE3 && m <= 0xEF) || m == 0xFE;
}

const unsigned kApp2 = 0xE2;
const size_t kApp2HeaderBytes = 14;  // "ICC_PROFILE", 0, sequence number, chunk count

}  // namespace

Mat imread(const String& filename, int flags, ICCProfileColorSpace* colorSpace) {
    // Screened files read as an empty Mat without reaching any decoder.
    Mat image = vorlune::isScreenedImageFile(filename) ? Mat() : imread(filename, flags);
    if (colorSpace != nullptr) {
        *colorSpace = ICC_PROFILE_COLOR_SPACE_NONE;
        // The profile is looked up only after a successful decode, so a missing or undecodable
        // file reports NONE; the file is opened a second time for the walk.
        if (!image.empty() && hasJpegLikeSignature(filename)) {
            std::ifstream file(filename, std::ios::binary);
            ICCProfileReader reader(file);
            *colorSpace = reader.getColorSpace();
        }
    }
    return image;
}

ICCProfileReader::ICCProfileReader(std::istream& stream_) : stream(stream_) {}

// Big-endian 16-bit value: bytes 12 34 give 0x1234; a stream ending before two bytes gives 0.
size_t ICCProfileReader::getFieldSize() {
    unsigned char bytes[2];
    stream.read(reinterpret_cast<char*>(bytes), 2);
    if (stream.gcount() < 2) return 0;
    return (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
}

bool ICCProfileReader::readProfile() {
    profile.clear();
    try {
        if (stream.peek() == std::char_traits<char>::eof()) return false;
        int chunksRead = 0;
        int expectedChunks = -1;
        // Walks segment by segment; FF D8 and FF D9 carry no length and are passed over.
        while (!stream.eof()) {
            unsigned char marker[2];
            stream.read(reinterpret_cast<char*>(marker), 2);
            if (stream.gcount() < 2 || marker[0] != 0xFF) return false;
            const unsigned m = marker[1];
            if (m < 0xC0 || m == 0xFF) return false;
            if (m == 0xD8 || m == 0xD9) continue;
            if (isSkippedMarker(m)) {
                unsigned char bytes[2];
                stream.read(reinterpret_cast<char*>(bytes), 2);
                if (stream.gcount() < 2) return false;
                const size_t length = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
                // A length counts its own two bytes, so a value below 2 is malformed; the seek
                // jumps over the rest of the segment.
                if (length < 2) return false;
                if (!stream.seekg(static_cast<std::streamoff>(length - 2), std::ios::cur)) return false;
                continue;
            }
            if (m != kApp2) return false;

            unsigned char bytes[2];
            stream.read(reinterpret_cast<char*>(bytes), 2);
            if (stream.gcount() < 2) return false;
            const size_t length = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
            // The length must cover itself and the 14-byte chunk header; 15 is refused, 16 means a
            // chunk with no data.
            if (length < 2 + kApp2HeaderBytes) return false;
            unsigned char header[kApp2HeaderBytes];
            stream.read(reinterpret_cast<char*>(header), kApp2HeaderBytes);
            if (static_cast<size_t>(stream.gcount()) < kApp2HeaderBytes) return false;
            if (std::memcmp(header, "ICC_PROFILE", 12) != 0) return false;  // includes the 0 byte
            const int sequence = header[12];
            const int count = header[13];
            // The first chunk fixes the count; later chunks must repeat it with a sequence in
            // 1..count. Order and duplicates are not checked, so chunks join as they appear.
            if (expectedChunks < 0) expectedChunks = count;
            if (sequence == 0 || count != expectedChunks || sequence > count) return false;

            const size_t dataBytes = length - 2 - kApp2HeaderBytes;
            const size_t before = profile.size();
            profile.resize(before + dataBytes);
            stream.read(reinterpret_cast<char*>(profile.data() + before), static_cast<std::streamsize>(dataBytes));
            // Shrinks to the bytes actually read, so a chunk cut off by end of stream keeps its
            // partial data.
            profile.resize(before + static_cast<size_t>(stream.gcount()));
            if (++chunksRead == expectedChunks) return true;
        }
        // Reached only when a chunk's data read hit end of stream; the partial profile counts,
        // whereas a stream ending between segments fails at the next marker read.
        return !profile.empty();
    } catch (...) {
        profile.clear();
        return false;
    }
}

ICCProfileColorSpace ICCProfileReader::getColorSpace() {
    if (!readProfile()) return ICC_PROFILE_COLOR_SPACE_NONE;
    std::string text;
    // Keeping only ASCII letters and digits drops spaces, punctuation and the zero bytes of UTF-16
    // text: "Adobe RGB (1998)" becomes "AdobeRGB1998".
    for (unsigned char c : profile)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) text += static_cast<char>(c);
    // Adobe RGB is tested first, so a profile naming both reports Adobe RGB; any other profile,
    // sRGB included, reports NONE.
    if (text.find("AdobeRGB1998") != std::string::npos) return ICC_PROFILE_COLOR_SPACE_ADOBE_RGB;
    if (text.find("DisplayP3") != std::string::npos) return ICC_PROFILE_COLOR_SPACE_DISPLAY_P3;
    return ICC_PROFILE_COLOR_SPACE_NONE;
}

}  // namespace cv
