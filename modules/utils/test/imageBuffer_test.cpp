/*
 * Tests bufferToImage, which decodes image bytes held in a string using imread flags; "ignored"
 * and "" both work as its first argument. Unrecognised or cut bytes give an empty Mat, while an
 * empty buffer raises OpenCV's assertion. Bytes that look like DICOM are turned away before
 * decoding.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/utils/imageBuffer.hpp"

namespace {

std::string encoded(const char* extension, const cv::Mat& image) {
    std::vector<uchar> bytes;
    cv::imencode(extension, image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ImageBuffer, DecodesWithTheGivenFlags) {
    cv::Mat rgba(3, 5, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    const std::string png = encoded(".png", rgba);
    // -1 is IMREAD_UNCHANGED, which keeps the alpha channel and the exact pixel values.
    const cv::Mat unchanged = bufferToImage("ignored", png, -1);
    ASSERT_EQ(unchanged.type(), CV_8UC4);
    EXPECT_EQ(cv::norm(unchanged, rgba, cv::NORM_INF), 0);
    EXPECT_EQ(bufferToImage("", png, cv::IMREAD_GRAYSCALE).type(), CV_8UC1);

    cv::Mat deep(2, 2, CV_16UC1, cv::Scalar(40000));
    // With -1 the PNG's 16-bit depth is kept.
    EXPECT_EQ(bufferToImage("", encoded(".png", deep), -1).type(), CV_16UC1);
}

TEST(ImageBuffer, UnknownBytesGiveEmptyAndEmptyBufferRaises) {
    EXPECT_TRUE(bufferToImage("x", "definitely not an image", -1).empty());
    // The first 30 bytes of a PNG decode to empty instead of throwing.
    EXPECT_TRUE(bufferToImage("x", encoded(".png", cv::Mat(4, 4, CV_8UC3)).substr(0, 30), -1).empty());
    try {
        bufferToImage("x", "", -1);
        FAIL() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "!buf.empty() && buf.isContinuous()");
    }
}

// OpenCV's DICOM decoder ends the process with a failed assert on a truncated file: such bytes
// must not reach it, however they arrive.
TEST(ImageBuffer, DicomBytesGiveEmptyWithoutReachingTheDecoder) {
    // The DICM mark after a 128-byte preamble is what identifies DICOM bytes.
    const std::string dicom = std::string(128, '\0') + "DICM";
    EXPECT_TRUE(bufferToImage("x", dicom, -1).empty());
    EXPECT_TRUE(bufferToImage("x", dicom + std::string(64, '\x7f'), cv::IMREAD_COLOR).empty());
}

}  // namespace
