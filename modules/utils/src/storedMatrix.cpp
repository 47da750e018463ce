#include "ondrel/utils/storedMatrix.hpp"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "ondrel/utils/check.hpp"

namespace vorlune {
namespace detail {

namespace {

// Channel count of a simple element format such as "d", "f" or "3f"; 0 when it is no simple
// format.
int64_t channelsOfFormat(const std::string& format) {
    size_t digits = 0;
    int64_t channels = 0;
    while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])) && channels <= CV_CN_MAX) {
        channels = channels * 10 + (format[digits] - '0');
        ++digits;
    }
    if (digits == 0) channels = 1;
    return format.size() == digits + 1 ? channels : 0;
}

}  // namespace

cv::Mat readStoredMatrix(const cv::FileNode& node, const char* entry) {
    cv::Mat matrix;
    if (node.empty()) {
        return matrix;
    }
    if (node.isMap()) {
        const int64_t stored = static_cast<int64_t>(node["data"].size());
        const int64_t channels = channelsOfFormat(static_cast<std::string>(node["dt"]));
        // Both header forms are checked when present, whichever the reader goes by. The product is
        // built factor by factor and stops growing once it passes what is stored: no overflow.
        auto matchesData = [&](const std::vector<int>& factors) {
            int64_t declared = channels;
            for (int factor : factors) {
                if (factor < 0) return false;
                if (factor == 0) {
                    declared = 0;
                } else if (declared <= stored) {
                    declared *= factor;
                }
            }
            return declared == stored;
        };
        // The image library decodes more element formats than the simple ones it writes (it takes
        // "d2" as one double channel); the header cannot be checked against the data for those, so
        // they are refused rather than left to allocate whatever the header declares.
        VORLUNE_CHECK(channels > 0) << entry << ": unsupported matrix element format \""
                                    << static_cast<std::string>(node["dt"]) << "\"";
        {
            const cv::FileNode sizes = node["sizes"];
            if (!sizes.empty()) {
                std::vector<int> factors;
                for (cv::FileNodeIterator it = sizes.begin(); it != sizes.end(); ++it) {
                    factors.push_back(static_cast<int>(*it));
                }
                VORLUNE_CHECK(matchesData(factors))
                    << entry << ": the matrix sizes do not match its data (" << stored << " values stored)";
            }
            if (!node["rows"].empty() || !node["cols"].empty() || sizes.empty()) {
                VORLUNE_CHECK(matchesData({static_cast<int>(node["rows"]), static_cast<int>(node["cols"])}))
                    << entry << ": the matrix rows and columns do not match its data (" << stored
                    << " values stored)";
            }
        }
    }
    cv::read(node, matrix, cv::Mat());
    return matrix;
}

}  // namespace detail
}  // namespace vorlune
