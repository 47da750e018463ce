/*
 * Checks faces before a model is written: each face's corner count against a minimum and, when
 * vertices are given, each of its indices against the vertex count. Failures go through the check
 * macros with the file path in the message.
 */
#include "writtenFaceChecks.hpp"

#include "ondrel/utils/check.hpp"

namespace ondrel {
namespace detail {
namespace {

// Spells a count for the failure message: 0 gives "no corners", 1 gives "1 corner", 3 gives "3
// corners".
std::string cornersText(size_t corners) {
    if (corners == 0) return "no corners";
    return std::to_string(corners) + (corners == 1 ? " corner" : " corners");
}

}  // namespace

void checkFaceVertices(const std::string& path, const std::vector<size_t>& face,
                       const std::vector<cv::Point3f>* vertices) {
    for (size_t index : face) VORLUNE_CHECK_LT(index, vertices->size()) << path;
}

void checkFacesToWrite(const std::string& path, const std::vector<std::vector<size_t>>& faces,
                       const std::vector<cv::Point3f>* vertices, std::size_t minCorners, const char* fewerCorners) {
    for (size_t f = 0; f < faces.size(); ++f) {
        VORLUNE_CHECK_GE(faces[f].size(), minCorners)
            << path << ": face " << f << " has " << cornersText(faces[f].size()) << ", and " << fewerCorners;
        // Indices are checked only when vertices are given. A face short of corners fails before
        // its indices are looked at, and faces are checked in order, so the first bad face is the
        // one reported.
        if (vertices) checkFaceVertices(path, faces[f], vertices);
    }
}

}  // namespace detail
}  // namespace ondrel
