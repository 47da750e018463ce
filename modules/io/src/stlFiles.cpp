// Binary STL reading and writing.

#include "writtenFaceChecks.hpp"
#include "ondrel/io/stlFiles.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <glog/logging.h>

#include "littleEndian.hpp"
#include "modelFileBytes.hpp"
#include "ondrel/core/meshTopology.hpp"
#include "ondrel/utils/check.hpp"

namespace {

// The 80-byte header is followed by a 4-byte facet count, so the first facet starts at byte 84.
constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kFacetsOffset = kHeaderSize + 4;
constexpr std::size_t kFacetSize = 50;  // normal, three corners, 2-byte attribute field
constexpr std::size_t triangleVerticesCount = 3;

// Writes x, y and z as three little-endian floats at offsets 0, 4 and 8, filling 12 bytes;
// loadPoint reads the same layout back.
void storePoint(char* bytes, const cv::Point3f& p) {
    ondrel::detail::storeLittleEndianFloat(bytes, p.x);
    ondrel::detail::storeLittleEndianFloat(bytes + 4, p.y);
    ondrel::detail::storeLittleEndianFloat(bytes + 8, p.z);
}

cv::Point3f loadPoint(const char* bytes) {
    using ondrel::detail::loadLittleEndianFloat;
    return {loadLittleEndianFloat(bytes), loadLittleEndianFloat(bytes + 4), loadLittleEndianFloat(bytes + 8)};
}

// The format's field is a unit normal; a face without area has no direction and gets (0, 0, 0).
cv::Point3f unitFaceNormal(const std::vector<cv::Point3f>& vertices, const std::vector<size_t>& face) {
    const cv::Point3f n = vorlune::computeFaceNormal(vertices, face);
    // The squares are summed in double, so components whose float squares would overflow still
    // give a finite length.
    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    // Only an exactly zero length takes this branch; for example, three collinear corners give a
    // zero normal and so store (0, 0, 0) rather than dividing by zero.
    if (length == 0.0) return {0.0f, 0.0f, 0.0f};
    return {float(n.x / length), float(n.y / length), float(n.z / length)};
}

}  // namespace

namespace ondrel {

void saveModelToBinSTL(const std::string& path, const std::vector<cv::Point3f>* vertices,
                       const std::vector<cv::Point3f>* normals, const std::vector<std::vector<size_t>>* faces) {
    VORLUNE_CV_ASSERT_MSG(vertices != nullptr, "saveVertices");
    VORLUNE_CV_ASSERT_MSG(faces != nullptr, "saveFaces");
    // Every refusal comes before the file is touched.
    VORLUNE_CHECK_LE(faces->size(), std::size_t(UINT32_MAX)) << path << ": too many facets for binary STL";
    if (normals) {
        // Unlike the corner data, normals here are per face: entry i is written as the normal of
        // face i, as given and not rescaled.
        VORLUNE_CHECK_EQ(normals->size(), faces->size()) << path << ": one normal per face";
    }
    for (const std::vector<size_t>& face : *faces) {
        VORLUNE_CHECK(face.size() == triangleVerticesCount)
            << path << ": binary STL holds triangles only, and a face has " << face.size() << " corners";
        detail::checkFaceVertices(path, face, vertices);
    }

    // Each facet has a fixed size, so the whole file is sized up front; two faces need 84 + 2 * 50
    // = 184 bytes.
    const std::size_t size = kFacetsOffset + kFacetSize * faces->size();
    detail::ByteBuffer buffer(size);
    char* out = buffer.data();
    // The header bytes after the label stay zero; the label is copied without its terminating NUL.
    std::memset(out, 0, kHeaderSize);
    static const char kLabel[] = "Created by Vorlune";
    std::memcpy(out, kLabel, sizeof kLabel - 1);
    detail::storeLittleEndian32(out + kHeaderSize, std::uint32_t(faces->size()));
    out += kFacetsOffset;
    for (std::size_t i = 0; i < faces->size(); ++i, out += kFacetSize) {
        const std::vector<size_t>& face = (*faces)[i];
        storePoint(out, normals ? (*normals)[i] : unitFaceNormal(*vertices, face));
        // The corners follow the 12-byte normal at offsets 12, 24 and 36 of the facet.
        for (std::size_t k = 0; k < triangleVerticesCount; ++k) storePoint(out + 12 + 12 * k, (*vertices)[face[k]]);
        // The 2-byte attribute field is written as zero, so every byte of each facet is set.
        out[48] = 0;
        out[49] = 0;
    }
    // What saveStreamToFile does, without first copying the facets into a stream.
    detail::writeModelBytes(path, buffer.data(), size, false);
}

void loadModelFromBinSTL(const std::string& path, std::vector<cv::Point3f>* vertices,
                         std::vector<cv::Point3f>* normals, std::vector<std::vector<size_t>>* faces) {
    detail::FileBytes bytes;
    // On a failed read the outputs are left as they were.
    if (!detail::readFileBytes(path, bytes)) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    if (bytes.size < kFacetsOffset) {
        LOG(ERROR) << path << ": not a binary STL file: it holds " << bytes.size << " bytes, the header and count take "
                   << kFacetsOffset;
        return;
    }
    const std::size_t count = detail::loadLittleEndian32(bytes.data() + kHeaderSize);
    // For example, a count of 2 needs 184 bytes. A file that is too short is refused before any
    // output is resized.
    const std::size_t needed = kFacetsOffset + kFacetSize * count;
    if (bytes.size < needed) {
        LOG(ERROR) << path << ": not a binary STL file of " << count << " facets: that needs " << needed
                   << " bytes, the file holds " << bytes.size
                   << (std::memcmp(bytes.data(), "solid", 5) == 0 ? " (ASCII STL is not read)" : "");
        return;
    }
    if (bytes.size > needed)
        LOG(WARNING) << path << ": " << bytes.size - needed << " bytes after the last of " << count
                     << " facets are ignored";

    // Corners are not shared between facets: facet i owns vertices 3i, 3i+1 and 3i+2. A closed
    // mesh therefore reads back with each position repeated once per face that uses it.
    if (vertices) vertices->resize(3 * count);
    if (normals) normals->resize(count);
    if (faces) faces->resize(count);
    const char* facet = bytes.data() + kFacetsOffset;
    for (std::size_t i = 0; i < count; ++i, facet += kFacetSize) {
        // Each output pointer may be null independently, and then that part of each facet is
        // skipped.
        if (normals) (*normals)[i] = loadPoint(facet);
        if (vertices)
            for (std::size_t k = 0; k < 3; ++k) (*vertices)[3 * i + k] = loadPoint(facet + 12 + 12 * k);
        if (faces) (*faces)[i] = {3 * i, 3 * i + 1, 3 * i + 2};
    }
}

}  // namespace ondrel
