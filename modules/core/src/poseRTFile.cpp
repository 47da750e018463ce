#include <opencv2/core/persistence.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/storageText.hpp"
#include "ondrel/utils/storedMatrix.hpp"

namespace {

// A stored vector must hold exactly three numbers; it is kept as 3x1 double whatever layout or
// element type the file used, so the pose's invariant holds after reading.
cv::Mat toColumnVector(const cv::Mat& stored, const char* entry) {
    VORLUNE_CHECK(stored.total() * stored.channels() == 3)
        << "pose entry \"" << entry << "\" must hold 3 numbers, not " << stored.total() * stored.channels();
    cv::Mat column;
    stored.reshape(1, 3).convertTo(column, CV_64F);
    return column;
}

}  // namespace

void PoseRT::write(cv::FileStorage& storage) const {
    if (!storage.isOpened()) return;
    storage << "rvec" << rvec;
    storage << "tvec" << tvec;
}

void PoseRT::write(const std::string& path) const {
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    VORLUNE_CHECK(fs.isOpened()) << path;
    write(fs);
    fs.release();
}

void PoseRT::read(const cv::FileNode& node) {
    PoseRT loaded;
    const cv::FileNode poseNode = node["pose"];
    if (!poseNode.empty()) {
        // Header sizes are checked against the data before anything is allocated from them.
        loaded.setProjectiveMatrix(vorlune::detail::readStoredMatrix(poseNode, "pose"));
    } else {
        // Named as the members so a failed check reads as the message hosts know.
        const cv::Mat rvec = vorlune::detail::readStoredMatrix(node["rvec"], "rvec");
        const cv::Mat tvec = vorlune::detail::readStoredMatrix(node["tvec"], "tvec");
        VORLUNE_CHECK(!rvec.empty() && !tvec.empty());
        loaded.rvec = toColumnVector(rvec, "rvec");
        loaded.tvec = toColumnVector(tvec, "tvec");
    }
    rvec = loaded.rvec;
    tvec = loaded.tvec;
}

void PoseRT::read(const std::string& path) {
    cv::FileStorage fs;
    vorlune::openStorageForReading(path, fs);
    VORLUNE_CHECK(fs.isOpened()) << "cannot open the file " << path;
    read(fs.root());
    fs.release();
}

std::ostream& operator<<(std::ostream& stream, const PoseRT& pose) {
    stream << cv::format(pose.rvec, cv::Formatter::FMT_DEFAULT) << " "
           << cv::format(pose.tvec, cv::Formatter::FMT_DEFAULT);
    return stream;
}
