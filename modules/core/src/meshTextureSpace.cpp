#include "ondrel/core/meshTextureSpace.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/check.hpp"

namespace vorlune {

namespace {

// Sum of a summed-area table over the w x h rectangle at (x, y).
template <typename T>
T rectangleSum(const cv::Mat& table, int x, int y, int w, int h) {
    return table.at<T>(y + h, x + w) - table.at<T>(y, x + w) - table.at<T>(y + h, x) + table.at<T>(y, x);
}

}  // namespace

void fillFaceMask(const std::vector<cv::Point2d>& faceCorners, cv::Mat& mask, const cv::Scalar& colour) {
    std::vector<cv::Point> polygon;
    polygon.reserve(faceCorners.size());
    for (const cv::Point2d& corner : faceCorners) {
        // Rounded in double and range-tested before the conversion, so a non-finite or huge corner
        // counts as outside instead of reaching an undefined conversion.
        const double x = std::nearbyint(corner.x), y = std::nearbyint(corner.y);
        if (!(x >= 0.0 && x < mask.cols && y >= 0.0 && y < mask.rows)) return;
        polygon.emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    if (!polygon.empty()) cv::fillConvexPoly(mask, polygon, colour, cv::LINE_8, 0);
}

void computeUvMask(const std::vector<std::vector<cv::Point2d>>& uvMapping, const cv::Size& size, cv::Mat& mask) {
    mask.create(size, CV_8UC1);
    mask.setTo(cv::Scalar(0));
    const cv::Scalar covered(255);
    for (const std::vector<cv::Point2d>& corners : uvMapping) fillFaceMask(corners, mask, covered);
}

bool findFreeUvSpace(const Mesh& mesh, const cv::Size& size, cv::Point& position) {
    const cv::Mat& texture = mesh.parametrization.texture;
    if (texture.empty() || texture.rows <= 0 || texture.cols <= 0) {
        LOG(ERROR) << "empty texture!";
        return false;
    }
    const int w = size.width, h = size.height;
    if (w < 0 || h < 0) {
        LOG(ERROR) << "free texture space of " << w << " x " << h << " pixels requested: the size must not be negative";
        return false;
    }
    if (!(h < texture.rows && w < texture.cols)) return false;

    cv::Mat mask;
    computeUvMask(mesh.parametrization.uvMapping, texture.size(), mask);
    // Counted as 0/1 so that 32-bit sums hold any texture below 2^31 pixels; larger ones use doubles,
    // exact for every count they can hold.
    cv::Mat coveredPixels = cv::min(mask, 1);
    const bool narrowSums = texture.total() < static_cast<size_t>(INT32_MAX);
    cv::Mat integral;
    cv::integral(coveredPixels, integral, narrowSums ? CV_32S : CV_64F);
    for (int y = 0; y < texture.rows - h; ++y) {
        for (int x = 0; x < texture.cols - w; ++x) {
            const bool free = narrowSums ? rectangleSum<int32_t>(integral, x, y, w, h) == 0
                                         : rectangleSum<double>(integral, x, y, w, h) == 0.0;
            if (free) {
                position = cv::Point(x, y);
                return true;
            }
        }
    }
    return false;
}

void findUvSpaceForColor(Mesh& mesh, cv::Point2d& texturePoint, const cv::Size& size, const cv::Vec3b& colour) {
    cv::Mat& texture = mesh.parametrization.texture;
    if (!texture.empty() && texture.type() != CV_8UC3 && texture.type() != CV_8UC4) {
        LOG(ERROR) << "texture of type " << cv::typeToString(texture.type())
                   << ": a colour rectangle needs an 8-bit BGR or BGRA texture";
        return;
    }
    const int w = size.width, h = size.height;
    cv::Point position;
    if (findFreeUvSpace(mesh, size, position)) {
        texture(cv::Rect(position.x, position.y, w, h)).setTo(cv::Scalar(colour[0], colour[1], colour[2], 255));
        texturePoint = cv::Point2d(position.x + w / 2, position.y + h / 2);
        return;
    }
    LOG(WARNING) << "No free space!";
    if (w < 0 || h < 0 || !(w < texture.cols && h < texture.rows)) return;

    // Per-pixel distances to the colour in a summed-area table, so each candidate costs four
    // lookups. The distances are held in fixed point (1/65536) so that the sums are exact: blocks
    // of equal pixels cost exactly the same and the first of them wins, as with per-block sums.
    const double unit = 65536.0;
    const int channels = texture.channels();
    std::vector<int64_t> table(static_cast<size_t>(texture.rows + 1) * (texture.cols + 1), 0);
    const size_t stride = static_cast<size_t>(texture.cols) + 1;
    for (int y = 0; y < texture.rows; ++y) {
        const uint8_t* pixel = texture.ptr<uint8_t>(y);
        int64_t rowSum = 0;
        for (int x = 0; x < texture.cols; ++x, pixel += channels) {
            const double b = pixel[0] - colour[0], g = pixel[1] - colour[1], r = pixel[2] - colour[2];
            rowSum += std::llround(std::sqrt(b * b + g * g + r * r) * unit);
            table[(y + 1) * stride + x + 1] = table[y * stride + x + 1] + rowSum;
        }
    }
    auto at = [&](int x, int y) { return table[static_cast<size_t>(y) * stride + static_cast<size_t>(x)]; };
    float best = std::numeric_limits<float>::max();
    for (int x = 0; x < texture.cols - w; ++x) {
        for (int y = 0; y < texture.rows - h; ++y) {
            const int64_t sum = at(x + w, y + h) - at(x + w, y) - at(x, y + h) + at(x, y);
            const float cost = static_cast<float>(static_cast<double>(sum) / unit);
            if (cost < best) {
                best = cost;
                texturePoint = cv::Point2d(x + w / 2, y + h / 2);
            }
        }
    }
}

void cvtTextureToBGRA(cv::Mat& texture) {
    if (texture.type() == CV_8UC3) cv::cvtColor(texture, texture, cv::COLOR_BGR2BGRA);
    if (texture.type() != CV_8UC4) {
        ::vorlune::detail::CheckThrower() &
            ::vorlune::detail::CheckMessage("texture.type() == (((0) & ((1 << 3) - 1)) + (((4)-1) << 3))",
                                            texture.type(), CV_8UC4);
    }
}

}  // namespace vorlune
