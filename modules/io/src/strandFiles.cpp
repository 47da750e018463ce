// Hair-strand files.

#include "ondrel/io/strandFiles.hpp"

#include <cstdint>
#include <sstream>

#include <glog/logging.h>

#include "littleEndian.hpp"
#include "modelFileBytes.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/check.hpp"

namespace {

// A point is three 4-byte floats.
constexpr std::size_t kPointSize = 12;

// The value is cut to 32 bits; saveStrands checks every count against INT32_MAX first, so nothing
// is lost.
void putInt32(std::ostream& out, std::size_t value) {
    char bytes[4];
    ondrel::detail::storeLittleEndian32(bytes, std::uint32_t(value));
    out.write(bytes, 4);
}

// A bounded cursor over the file: every read says whether the bytes were there.
struct StrandCursor {
    const char* at;
    const char* end;

    std::size_t left() const { return std::size_t(end - at); }
    // A failed read leaves both the cursor and `value` unchanged.
    bool count(std::int32_t& value) {
        if (left() < 4) return false;
        value = std::int32_t(ondrel::detail::loadLittleEndian32(at));
        at += 4;
        return true;
    }
};

}  // namespace

namespace ondrel {

// The file is a 4-byte strand count, then for each strand a 4-byte point count followed by its
// points as little-endian x, y, z floats.
void saveStrands(const std::string& path, const std::vector<std::vector<cv::Point3f>>* strands) {
    VORLUNE_CHECK(strands != 0);
    // The reader takes counts as signed 32-bit values, so larger counts would read back as
    // negative.
    VORLUNE_CHECK_LE(strands->size(), std::size_t(INT32_MAX)) << path << ": strand count";
    for (const auto& strand : *strands) VORLUNE_CHECK_LE(strand.size(), std::size_t(INT32_MAX)) << path;

    std::stringstream out;
    putInt32(out, strands->size());
    // One scratch buffer is reused for every strand, resized to that strand's 12 bytes per point.
    std::vector<char> points;
    for (const auto& strand : *strands) {
        putInt32(out, strand.size());
        points.resize(kPointSize * strand.size());
        for (std::size_t i = 0; i < strand.size(); ++i) {
            detail::storeLittleEndianFloat(&points[kPointSize * i], strand[i].x);
            detail::storeLittleEndianFloat(&points[kPointSize * i + 4], strand[i].y);
            detail::storeLittleEndianFloat(&points[kPointSize * i + 8], strand[i].z);
        }
        out.write(points.data(), std::streamsize(points.size()));
    }
    saveStreamToFile(out, path, false);
}

// Strands are built in a local vector and moved out only at the end, so every early return leaves
// *strands unchanged.
void loadStrands(const std::string& path, std::vector<std::vector<cv::Point3f>>* strands) {
    detail::FileBytes bytes;
    if (!detail::readFileBytes(path, bytes)) {
        LOG(ERROR) << "Can't load haicut from " << path;
        return;
    }
    StrandCursor cursor{bytes.data(), bytes.data() + bytes.size};
    std::int32_t strandCount = 0;
    // Each strand takes at least its 4-byte count, so the count is checked before anything is sized.
    if (!cursor.count(strandCount) || strandCount < 0 || std::size_t(strandCount) > cursor.left() / 4) {
        LOG(ERROR) << path << ": strand count " << strandCount << " does not fit a file of " << bytes.size
                   << " bytes";
        return;
    }
    std::vector<std::vector<cv::Point3f>> read(static_cast<std::size_t>(strandCount));
    for (std::size_t s = 0; s < read.size(); ++s) {
        std::int32_t pointCount = 0;
        // Bounding the count by the bytes left keeps the point loop inside the file; with 30 bytes
        // left, at most 2 points fit.
        if (!cursor.count(pointCount) || pointCount < 0 || std::size_t(pointCount) > cursor.left() / kPointSize) {
            LOG(ERROR) << path << ": strand " << s << " of " << read.size() << ": point count " << pointCount
                       << " does not fit the " << cursor.left() << " bytes left";
            return;
        }
        std::vector<cv::Point3f>& strand = read[s];
        strand.resize(static_cast<std::size_t>(pointCount));
        for (cv::Point3f& point : strand) {
            point = {detail::loadLittleEndianFloat(cursor.at), detail::loadLittleEndianFloat(cursor.at + 4),
                     detail::loadLittleEndianFloat(cursor.at + 8)};
            cursor.at += kPointSize;
        }
    }
    // Trailing bytes do not fail the load; they are only reported.
    if (cursor.left() != 0)
        LOG(WARNING) << path << ": " << cursor.left() << " bytes after the last of " << read.size()
                     << " strands are ignored";
    // A null output still has the whole file parsed and checked, and the result is dropped.
    if (strands) *strands = std::move(read);
}

}  // namespace ondrel
