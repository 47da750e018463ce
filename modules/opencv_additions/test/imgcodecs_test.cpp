/*
 * Tests the ICC profile walk on hand-built JPEG byte strings and the extended cv::imread on files
 * in a temporary folder. Helpers build APP2 ICC_PROFILE chunks and small profiles whose
 * description the reader's name search can find, splice them after a real encoded JPEG's start
 * marker, and run an ICCProfileReader over an in-memory stream. A table pairs each valid or
 * malformed layout with the colour space it must yield, while the imread tests cover non-JPEG,
 * missing and broken files, the DICOM screen and EXIF orientation.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/opencv_additions/imgcodecs.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using Bytes = std::string;

// One APP2 segment carrying `data` as chunk `sequence` of `count`.
Bytes app2(const Bytes& data, int sequence, int count) {
    // The length counts itself, the 14-byte chunk header and the data: the 160-byte kAdobe gives 2
    // + 14 + 160 = 176, high byte 0, low byte 0xB0.
    const size_t length = 2 + 14 + data.size();
    Bytes segment = {'\xFF', '\xE2', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    // Twelve bytes so the terminating zero is included, matching the reader's 12-byte compare.
    segment += std::string("ICC_PROFILE\0", 12);
    segment += static_cast<char>(sequence);
    segment += static_cast<char>(count);
    return segment + data;
}

// A stand-in profile: binary header bytes and a description tag, as real profiles carry.
Bytes profileWithDescription(const Bytes& description) {
    // Apart from the signature at offset 36 the 128-byte header stays zero, so the text the reader
    // searches is "acspdesc" followed by the description's letters.
    Bytes p(128, '\0');
    p[36] = 'a', p[37] = 'c', p[38] = 's', p[39] = 'p';
    return p + "desc" + std::string(8, '\0') + description + std::string(4, '\0');
}

Bytes utf16be(const std::string& ascii) {
    Bytes out;
    // A zero byte before each character gives big-endian UTF-16 of ASCII text; the reader's filter
    // drops the zeros again.
    for (char c : ascii) out += std::string(1, '\0') + c;
    return out;
}

Bytes smallJpeg(int width = 8, int height = 8) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(40, 120, 200));
    std::vector<uchar> buffer;
    // Encoded by OpenCV itself, so it decodes and starts with the two-byte start-of-image marker
    // that jpegWith splits after.
    cv::imencode(".jpg", image, buffer);
    return Bytes(buffer.begin(), buffer.end());
}

// The JPEG with `segments` spliced in right after its start-of-image marker.
Bytes jpegWith(const Bytes& segments, const Bytes& jpeg = smallJpeg()) { return jpeg.substr(0, 2) + segments + jpeg.substr(2); }

cv::ICCProfileColorSpace colorSpaceOf(const Bytes& file) {
    // Runs the reader on an in-memory stream, so these cases need no files and bypass imread's
    // signature check.
    std::istringstream stream(file);
    cv::ICCProfileReader reader(stream);
    return reader.getColorSpace();
}

// Each profile is 128 + 4 + 8 bytes of header and tag before its description, so the description
// starts at offset 140, where the three-chunk case splits.
const Bytes kAdobe = profileWithDescription("Adobe RGB (1998)");
const Bytes kDisplayP3 = profileWithDescription(utf16be("Display P3"));
const Bytes kSrgb = profileWithDescription("sRGB IEC61966-2.1");

TEST(IccProfileWalk, NamesTheColourSpaceOrGivesNone) {
    // A segment with marker E0 and length 6, which the reader must skip by its length before the
    // ICC chunk.
    const Bytes jfif = {'\xFF', '\xE0', 0, 6, 'J', 'F', 'I', 'F'};
    struct Case {
        const char* what;
        Bytes file;
        cv::ICCProfileColorSpace expected;
    };
    // In "not an ICC chunk" the replace overwrites bytes 4 to 6, the start of "ICC", so the
    // identifier compare fails; "truncated chunk header" keeps 12 of the 18 segment bytes; "length
    // below the chunk header" declares 15 where 16 is the least; "missing second chunk" ends
    // cleanly after chunk 1 of 2, so the next marker read fails.
    const Case cases[] = {
        {"one chunk, Adobe RGB", jpegWith(app2(kAdobe, 1, 1)), cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB},
        {"two-byte Display P3", jpegWith(app2(kDisplayP3, 1, 1)), cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3},
        {"sRGB profile", jpegWith(app2(kSrgb, 1, 1)), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"no profile", smallJpeg(), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"after other segments", jpegWith(jfif + app2(kAdobe, 1, 1)), cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB},
        // The name straddles the chunk boundaries, so only the joined profile shows it.
        {"three chunks", jpegWith(app2(kAdobe.substr(0, 140), 1, 3) + app2(kAdobe.substr(140, 3), 2, 3) +
                                  app2(kAdobe.substr(143), 3, 3)),
         cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB},
        {"count differs from the first chunk's",
         jpegWith(app2(kAdobe.substr(0, 140), 1, 2) + app2(kAdobe.substr(140), 2, 3)), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"sequence number 0", jpegWith(app2(kAdobe, 0, 1)), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"sequence number above the count", jpegWith(app2(kAdobe, 2, 1)), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"not an ICC chunk", jpegWith(app2(kAdobe, 1, 1).replace(4, 3, "FPX")), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"truncated chunk header", smallJpeg().substr(0, 2) + app2(kAdobe, 1, 1).substr(0, 12),
         cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"length below the chunk header", jpegWith(Bytes{'\xFF', '\xE2', 0, 15} + "ICC_PROFILE"),
         cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"missing second chunk", smallJpeg().substr(0, 2) + app2(kAdobe.substr(0, 140), 1, 2),
         cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"marker below C0", jpegWith(Bytes{'\xFF', '\x10', 0, 2} + app2(kAdobe, 1, 1)), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"segment length below 2", jpegWith(Bytes{'\xFF', '\xE0', 0, 1} + app2(kAdobe, 1, 1)),
         cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"empty stream", Bytes(), cv::ICC_PROFILE_COLOR_SPACE_NONE},
        {"not a JPEG", Bytes("\x89PNG\r\n\x1a\n", 8), cv::ICC_PROFILE_COLOR_SPACE_NONE},
    };
    // The streamed text names the failing case, since every case shares this one expectation.
    for (const Case& c : cases) EXPECT_EQ(colorSpaceOf(c.file), c.expected) << c.what;
}

TEST(IccProfileWalk, TruncatedLastChunkDataStillCounts) {
    // The data of the announced last chunk is cut short: what was read still forms the profile.
    const Bytes file = smallJpeg().substr(0, 2) + app2(kAdobe, 1, 1).substr(0, 18 + 128 + 12 + 16);
    // The cut keeps the 18 bytes of marker, length and chunk header plus 128 + 12 + 16 profile
    // bytes, the whole description without its trailing four zeros; the data read hits end of
    // stream, so the partial profile is used.
    EXPECT_EQ(colorSpaceOf(file), cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);
}

TEST(IccProfileWalk, FieldSizeIsBigEndianOrZero) {
    // Two bytes read big-endian give 0x1234; a lone byte is too short and gives 0.
    std::istringstream two("\x12\x34");
    EXPECT_EQ(cv::ICCProfileReader(two).getFieldSize(), 0x1234u);
    std::istringstream one("\x12");
    EXPECT_EQ(cv::ICCProfileReader(one).getFieldSize(), 0u);
}

class IccImreadTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) { return folder_.write(name, bytes); }
    velmora_test::TempFolder folder_;
};

TEST_F(IccImreadTest, ReportsTheColourSpaceOfJpegFilesOnly) {
    // Seeded with a value outside the named constants so the test sees imread overwrite it.
    auto space = static_cast<cv::ICCProfileColorSpace>(7);
    const cv::Mat adobe = cv::imread(write("adobe.jpg", jpegWith(app2(kAdobe, 1, 1))), cv::IMREAD_UNCHANGED, &space);
    EXPECT_EQ(adobe.size(), cv::Size(8, 8));
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);

    const std::string p3 = write("p3.jpeg", jpegWith(app2(kDisplayP3, 1, 1)));
    EXPECT_FALSE(cv::imread(p3, cv::IMREAD_COLOR, &space).empty());
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3);
    // A null colour-space pointer only skips the profile lookup; the image still decodes.
    EXPECT_FALSE(cv::imread(p3, cv::IMREAD_COLOR, nullptr).empty());

    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(9)), png);
    space = cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB;
    // -1 is IMREAD_UNCHANGED; a PNG has no JPEG-like signature, so no walk runs and the seeded
    // Adobe value is reset to NONE.
    EXPECT_FALSE(cv::imread(write("a.png", Bytes(png.begin(), png.end())), -1, &space).empty());
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_NONE);

    space = cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB;
    // A path in the folder that was never written, so the read fails and the seeded value is
    // reset.
    EXPECT_TRUE(cv::imread(folder_ / "missing.jpg", -1, &space).empty());
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_NONE);

    // A file with a JPEG signature that does not decode reports nothing either.
    space = cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB;
    // 300 bytes keep the 180 bytes of start marker and ICC segment but little of the image, so the
    // decode is expected to fail and the profile is never read.
    EXPECT_TRUE(cv::imread(write("broken.jpg", jpegWith(app2(kAdobe, 1, 1)).substr(0, 300)), -1, &space).empty());
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_NONE);
}

// A texture file is outside input: a truncated DICOM file, which makes OpenCV's DICOM decoder end
// the process, reads as no image.
TEST_F(IccImreadTest, DicomFilesReadAsNoImage) {
    auto space = cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB;
    // 128 zero bytes then "DICM" is exactly the 132-byte head the screen tests; the .png name does
    // not matter since the screen goes by content.
    EXPECT_TRUE(cv::imread(write("scan.png", Bytes(128, '\0') + "DICM"), cv::IMREAD_UNCHANGED, &space).empty());
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_NONE);
    // A 100-byte file is too short to carry the signature, so it passes the screen and fails in
    // the decoders instead.
    EXPECT_TRUE(cv::imread(write("short.dcm", Bytes(100, '\0')), -1, nullptr).empty());
}

TEST_F(IccImreadTest, ExifOrientationFollowsTheFlags) {
    // EXIF orientation 6 (rotate 90 degrees clockwise) on a 6x2 image.
    const Bytes tiff = Bytes("II*\0\x08\0\0\0", 8) + Bytes("\x01\0", 2) + Bytes("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) +
                       Bytes(4, '\0');
    // "Exif" and two zero bytes precede the TIFF block, the layout an APP1 EXIF segment carries.
    const Bytes exif = Bytes("Exif\0\0", 6) + tiff;
    const size_t length = 2 + exif.size();
    // The casts keep only the low eight bits of each length byte, so the segment must stay below
    // 65536 bytes.
    const Bytes app1 = Bytes{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length)} + exif;
    // Both segments go into a 6x2 JPEG; the reader skips the E1 segment by its length before
    // reaching the ICC chunk.
    const std::string path = write("rotated.jpg", jpegWith(app1 + app2(kAdobe, 1, 1), smallJpeg(6, 2)));
    cv::ICCProfileColorSpace space;
    // With orientation applied, the 6-wide, 2-high image comes back rotated to 2 wide and 6 high.
    EXPECT_EQ(cv::imread(path, cv::IMREAD_COLOR, &space).size(), cv::Size(2, 6));
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);
    EXPECT_EQ(cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION, &space).size(), cv::Size(6, 2));
    // IMREAD_UNCHANGED leaves the orientation unapplied, as the 6x2 size shows; the colour space
    // is still reported.
    EXPECT_EQ(cv::imread(path, -1, &space).size(), cv::Size(6, 2));
    EXPECT_EQ(space, cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);
}

}  // namespace
