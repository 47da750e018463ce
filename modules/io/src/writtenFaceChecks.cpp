#include "writtenFaceChecks.hpp"

#include "ondrel/utils/check.hpp"

namespace ondrel {
namespace detail {

void checkFaceVertices(const std::string& path, const std::vector<size_t>& face,
                       const std::vector<cv::Point3f>* vertices) {
    for (size_t index : face) VORLUNE_CHECK_LT(index, vertices->size()) << path;
}

void checkFacesToWrite(const std::string& path, const std::vector<std::vector<size_t>>& faces,
                       const std::vector<cv::Point3f>* vertices) {
    for (size_t f = 0; f < faces.size(); ++f) {
        VORLUNE_CHECK_GE(faces[f].size(), size_t(3)) << path << ": face " << f << " has fewer than three corners";
        if (vertices) checkFaceVertices(path, faces[f], vertices);
    }
}

}  // namespace detail
}  // namespace ondrel
