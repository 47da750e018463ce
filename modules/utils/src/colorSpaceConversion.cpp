#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glog/logging.h>
#include <opencv2/core.hpp>

#include "ondrel/opencv_additions/parallel.hpp"
#include "ondrel/utils/conversions.hpp"

float linearAdobeRGB(float x) { return x <= 0.f ? 0.f : powf(x, 2.19921875f); }

float linearsRGB(float x) { return x <= 0.04045f ? x / 12.92f : powf((x + 0.055f) / 1.055f, 2.4f); }

float gammasRGB(float x) { return x <= 0.0031308f ? x * 12.92f : powf(x, 0.41666666f) * 1.055f - 0.055f; }

namespace {

// Decodes through a 256-entry table, and encodes a linear value back to 8-bit sRGB without a power
// function: a coarse table (steps of 1/2048) guesses the code, and the value's position inside
// that code's threshold interval corrects the guess by at most one step.
template <int CoarseEntries, int CoarseOffset>
class SrgbEncoder {
public:
    SrgbEncoder() {
        float thresholds[257];
        for (int k = 0; k <= 255; ++k) thresholds[k] = linearsRGB((static_cast<float>(k) - 0.5f) / 255.f);
        for (int i = 0; i < CoarseEntries; ++i) {
            const float d = static_cast<float>(i - CoarseOffset) * (1.f / 2048.f);
            // The largest k with thresholds[k] <= d, 0 when there is none.
            const float* above = std::upper_bound(thresholds + 1, thresholds + 256, d);
            coarseCodeTable[i] = static_cast<uint8_t>(above - (thresholds + 1));
        }
        thresholds[0] = -1.f;
        thresholds[256] = 2.f;
        for (int k = 0; k <= 255; ++k) {
            slopeTable[k] = 1.f / (thresholds[k + 1] - thresholds[k]);
            offsetTable[k] = 2.5f - slopeTable[k] * thresholds[k];
        }
    }

    uchar encode(float v) const {
        // For 8-bit inputs the mixed values stay well inside the table; the clamps only keep
        // the lookups in bounds should that ever change.
        const int i = std::min(std::max(cvRound(v * 2048.f) + CoarseOffset, 0), CoarseEntries - 1);
        const int k = coarseCodeTable[i];
        const float u = v * slopeTable[k] + offsetTable[k];
        const int j = std::min(std::max(cvRound(u), 0), 7);
        return static_cast<uchar>((k + correctionTable[j]) & 255);
    }

private:
    uint8_t coarseCodeTable[CoarseEntries];
    float slopeTable[256];
    float offsetTable[256];
    const int8_t correctionTable[8] = {-1, -1, -1, 0, 1, 1, 1, 1};
};

// A pixel's linear values, in the order the image stores them.
struct LinearBgr {
    float blue, green, red;
};

// Each space's matrix onto sRGB's primaries, on linear values; the sums keep their grouping.
struct AdobeRgbToSrgb {
    static LinearBgr mix(float b, float g, float r) {
        // The green coefficient of red is a double constant: G is widened and the sums are
        // taken in double, then rounded back.
        return {b * 1.04297f + (g * -0.0429381f + r * 3.3306e-5f), b * 1.81422e-6f + (g * 0.999914f + r * 1.06317e-4f),
                static_cast<float>(static_cast<double>(b * -6.39558e-5f) +
                                   (static_cast<double>(g) * -0.3983 + static_cast<double>(r * 1.39822f)))};
    }
};

struct DisplayP3ToSrgb {
    static LinearBgr mix(float b, float g, float r) {
        return {b * 1.0979f + (g * -0.0786f + r * -0.0197f), g * 1.0419f + r * -0.042f, g * -0.2247f + r * 1.2249f};
    }
};

// Converts 8-bit BGR rows in place: each channel decoded through `linearize`, the three linear
// values mixed by `Space::mix`, and the result encoded back to 8-bit sRGB.
template <class Space, int CoarseEntries, int CoarseOffset>
class ToSrgbBody : public cv::ParallelLoopBody {
public:
    ToSrgbBody(cv::Mat& image_, float (*linearize)(float)) : image(image_) {
        for (int i = 0; i < 256; ++i) linearTable[i] = linearize(static_cast<float>(i) / 255.f);
    }

    void operator()(const cv::Range& rows) const override {
        for (int y = rows.start; y < rows.end; ++y) {
            uchar* pixel = image.ptr<uchar>(y);
            for (int x = 0; x < image.cols; ++x, pixel += 3) {
                const LinearBgr mixed = Space::mix(linearTable[pixel[0]], linearTable[pixel[1]], linearTable[pixel[2]]);
                pixel[0] = encoder.encode(mixed.blue);
                pixel[1] = encoder.encode(mixed.green);
                pixel[2] = encoder.encode(mixed.red);
            }
        }
    }

private:
    cv::Mat& image;
    float linearTable[256];
    SrgbEncoder<CoarseEntries, CoarseOffset> encoder;
};

}  // namespace

void convertColorSpace(cv::Mat& image, const cv::ICCProfileColorSpace& colorSpace) {
    if (image.type() != CV_8UC3) return;
    switch (colorSpace) {
        case cv::ICC_PROFILE_COLOR_SPACE_NONE:
            return;
        case cv::ICC_PROFILE_COLOR_SPACE_DISPLAY_P3: {
            // Display P3 shares the sRGB transfer curve.
            ToSrgbBody<DisplayP3ToSrgb, 3072, 512> body(image, linearsRGB);
            cv::parallel_for_(cv::Range(0, image.rows), body, -1, true);
            return;
        }
        case cv::ICC_PROFILE_COLOR_SPACE_ADOBE_RGB: {
            ToSrgbBody<AdobeRgbToSrgb, 4096, 1024> body(image, linearAdobeRGB);
            cv::parallel_for_(cv::Range(0, image.rows), body, -1, true);
            return;
        }
    }
    LOG(ERROR) << "Unknown icc profile color space!";
}
