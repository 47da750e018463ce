/*
 * Tests convertColorSpace, which rewrites an 8-bit three-channel BGR image in place from Adobe RGB
 * or Display P3 to sRGB-encoded values, against referencePixel, a double-precision model built
 * from the transfer curves and 3×3 matrices. Known pixels pin exact results, and a random image
 * bounds every difference to one code with almost all codes exact. Further tests check that other
 * image types, unknown spaces and empty images are left unchanged, that only a sub-image's region
 * changes, and that calls from inside an outer parallel loop convert every row. The exported
 * transfer curves are checked at their ends and breakpoints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ondrel/opencv_additions/parallel.hpp"
#include "ondrel/utils/conversions.hpp"

namespace {

using Space = cv::ICCProfileColorSpace;

// Reference conversion straight from the transfer formulas and matrices, in double.
cv::Vec3b referencePixel(const cv::Vec3b& bgr, Space space) {
    auto decode = [&](uchar c) {
        const double x = c / 255.0;
        // Adobe RGB decodes with a pure power of 563/256 = 2.19921875; zero and anything below
        // stays 0.
        if (space == cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB) return x <= 0 ? 0.0 : std::pow(x, 563.0 / 256.0);
        // Display P3 decodes with the sRGB curve: linear below 0.04045, a power of 2.4 above.
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double r = decode(bgr[2]), g = decode(bgr[1]), b = decode(bgr[0]);
    double out[3];  // R, G, B
    // Each row maps the linear source R, G, B to one linear output channel; the rows sum to about
    // 1, so grey stays grey and white stays 255.
    if (space == cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB) {
        out[0] = 1.39822 * r - 0.3983 * g - 6.39558e-5 * b;
        out[1] = 1.06317e-4 * r + 0.999914 * g + 1.81422e-6 * b;
        out[2] = 3.3306e-5 * r - 0.0429381 * g + 1.04297 * b;
    } else {
        out[0] = 1.2249 * r - 0.2247 * g;
        out[1] = -0.042 * r + 1.0419 * g;
        out[2] = -0.0197 * r - 0.0786 * g + 1.0979 * b;
    }
    auto encode = [](double v) {
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        // Rounding and clamping to 0..255 turns out-of-gamut negatives into 0 and overshoots into
        // 255.
        return static_cast<uchar>(std::min(255.0, std::max(0.0, std::round(255 * e))));
    };
    // The output goes back into B, G, R order.
    return cv::Vec3b(encode(out[2]), encode(out[1]), encode(out[0]));
}

cv::Vec3b converted(const cv::Vec3b& bgr, Space space) {
    // cv::Scalar fills the channels in the pixel's own B, G, R order.
    cv::Mat image(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
    convertColorSpace(image, space);
    return image.at<cv::Vec3b>(0, 0);
}

TEST(ColorSpaceConversion, KnownPixels) {
    struct Case {
        Space space;
        cv::Vec3b in, out;
    };
    const Space adobe = cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB, p3 = cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3;
    const Case cases[] = {
        {adobe, {0, 0, 0}, {0, 0, 0}},       {adobe, {255, 255, 255}, {255, 255, 255}},
        {p3, {0, 0, 0}, {0, 0, 0}},          {p3, {255, 255, 255}, {255, 255, 255}},
        {adobe, {128, 128, 128}, {129, 129, 129}}, {p3, {128, 128, 128}, {128, 128, 128}},
        {adobe, {10, 20, 30}, {2, 12, 27}},  {p3, {10, 20, 30}, {8, 19, 32}},
        {adobe, {1, 1, 1}, {0, 0, 0}},       {adobe, {0, 255, 0}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converted(c.in, c.space), c.out) << "space " << c.space << " pixel " << c.in;
        EXPECT_EQ(referencePixel(c.in, c.space), c.out) << "reference, space " << c.space << " pixel " << c.in;
    }
}

TEST(ColorSpaceConversion, AgreesWithTheFormulasWithinOneCode) {
    std::mt19937 generator(5);
    cv::Mat source(64, 64, CV_8UC3);
    // The upper bound is exclusive, so 256 lets every code 0 to 255 appear.
    cv::randu(source, cv::Scalar::all(0), cv::Scalar::all(256));
    for (Space space : {cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB, cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3}) {
        cv::Mat image = source.clone();
        convertColorSpace(image, space);
        int exact = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const cv::Vec3b expected = referencePixel(source.at<cv::Vec3b>(y, x), space);
                const cv::Vec3b got = image.at<cv::Vec3b>(y, x);
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_LE(std::abs(expected[ch] - got[ch]), 1) << "space " << space << " at " << x << "," << y;
                    exact += expected[ch] == got[ch];
                }
            }
        // Off-by-one only at interval boundaries, where single precision decides.
        EXPECT_GT(exact, 64 * 64 * 3 * 99 / 100);
    }
}

TEST(ColorSpaceConversion, LeavesOtherImagesAndSpacesUnchanged) {
    const cv::Mat bgr(5, 7, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat others[] = {cv::Mat(5, 7, CV_8UC4, cv::Scalar(10, 20, 30, 40)), cv::Mat(5, 7, CV_8UC1, cv::Scalar(10)),
                              cv::Mat(5, 7, CV_16UC3, cv::Scalar(10, 20, 30))};
    for (const cv::Mat& original : others) {
        cv::Mat image = original.clone();
        convertColorSpace(image, cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);
        EXPECT_EQ(cv::norm(image, original, cv::NORM_INF), 0);
    }
    // 0, 3 and -1 are none of the two spaces handled, so the image must come back unchanged.
    for (int space : {0, 3, -1}) {
        cv::Mat image = bgr.clone();
        convertColorSpace(image, static_cast<Space>(space));
        EXPECT_EQ(cv::norm(image, bgr, cv::NORM_INF), 0) << space;
    }
    // Zero rows: the call must accept an empty image and leave it empty.
    cv::Mat empty(0, 4, CV_8UC3);
    convertColorSpace(empty, cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3);
    EXPECT_TRUE(empty.empty());
}

TEST(ColorSpaceConversion, SubImageChangesOnlyItsRegion) {
    cv::Mat whole(40, 30, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat region = whole(cv::Rect(5, 7, 11, 13));
    convertColorSpace(region, cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB);
    for (int y = 0; y < whole.rows; ++y)
        for (int x = 0; x < whole.cols; ++x) {
            const bool inside = x >= 5 && x < 16 && y >= 7 && y < 20;
            // The region spans columns 5 to 15 and rows 7 to 19; (10,20,30) in Adobe RGB becomes
            // (2,12,27), as in KnownPixels.
            ASSERT_EQ(whole.at<cv::Vec3b>(y, x), inside ? cv::Vec3b(2, 12, 27) : cv::Vec3b(10, 20, 30)) << x << "," << y;
        }
}

TEST(ColorSpaceConversion, RunsInsideAnotherParallelRegion) {
    // Conversions started from the stripes of an outer loop still convert every row.
    std::vector<cv::Mat> images(4, cv::Mat());
    // Each image gets its own buffer; copying one non-empty Mat into all four slots would share
    // one buffer among the headers.
    for (auto& m : images) m = cv::Mat(50, 9, CV_8UC3, cv::Scalar(10, 20, 30));
    struct Outer : cv::ParallelLoopBody {
        std::vector<cv::Mat>* images;
        void operator()(const cv::Range& r) const override {
            for (int i = r.start; i < r.end; ++i) convertColorSpace((*images)[static_cast<size_t>(i)], cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3);
        }
    } outer;
    outer.images = &images;
    cv::parallel_for_(cv::Range(0, 4), outer, -1, false);
    // (8,19,32) is the Display P3 result for (10,20,30) from KnownPixels, so every image must be
    // fully converted.
    for (const cv::Mat& m : images)
        EXPECT_EQ(cv::norm(m, cv::Mat(50, 9, CV_8UC3, cv::Scalar(8, 19, 32)), cv::NORM_INF), 0);
}

TEST(ColorSpaceConversion, TransferCurves) {
    struct Case {
        float (*curve)(float);
        float x, expected;
    };
    // The cases sit on the curves' breakpoints and ends: linearAdobeRGB clamps negatives to 0,
    // 0.04045 is still on linearsRGB's linear segment, and 0.0031308 on gammasRGB's.
    const Case cases[] = {
        {linearAdobeRGB, -0.5f, 0.f},       {linearAdobeRGB, 0.f, 0.f},
        {linearAdobeRGB, 1.f, 1.f},         {linearAdobeRGB, 0.5f, std::pow(0.5f, 2.19921875f)},
        {linearsRGB, 0.04045f, 0.04045f / 12.92f},
        {linearsRGB, 0.5f, std::pow((0.5f + 0.055f) / 1.055f, 2.4f)},
        {gammasRGB, 0.0031308f, 0.0031308f * 12.92f},
        {gammasRGB, 1.f, 1.f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.curve(c.x), c.expected) << c.x;
    // gammasRGB undoes linearsRGB to within 1e-5 across the range.
    for (float x : {0.001f, 0.2f, 0.73f}) EXPECT_NEAR(gammasRGB(linearsRGB(x)), x, 1e-5f);
}

}  // namespace
