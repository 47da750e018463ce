#include <utility>

#include "ondrel/core/pose.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/storageText.hpp"
#include "ondrel/utils/storedMatrix.hpp"

namespace {

// Writes a pose as six doubles (rotation vector, translation), refusing members that are not
// three values rather than reading past them.
void poseToRow(const PoseRT& pose, double* row) {
    const cv::Mat parts[2] = {pose.getRvec(), pose.getTvec()};
    for (int p = 0; p < 2; ++p) {
        VORLUNE_CHECK(parts[p].total() == 3 && parts[p].channels() == 1)
            << "pose file: a rigid pose must hold a 3-element rotation vector and translation";
        cv::Mat values;
        parts[p].convertTo(values, CV_64F);
        values = values.reshape(1, 3);
        for (int k = 0; k < 3; ++k) {
            row[3 * p + k] = values.at<double>(k);
        }
    }
}

PoseRT poseFromRow(const double* row) {
    PoseRT pose;
    pose.setRvec(row[0], row[1], row[2]);
    pose.setTvec(row[3], row[4], row[5]);
    return pose;
}

cv::Mat readMatrix(const cv::FileNode& node, const char* key) {
    return vorlune::detail::readStoredMatrix(node[key], key);
}

}  // namespace

void Pose::write(cv::FileStorage& fs) const {
    if (!rigidPoses.empty()) {
        cv::Mat rigidPosesMat(static_cast<int>(rigidPoses.size()), 6, CV_64F);
        for (size_t i = 0; i < rigidPoses.size(); ++i) {
            poseToRow(rigidPoses[i], rigidPosesMat.ptr<double>(static_cast<int>(i)));
        }
        fs << "rigidPoses" << rigidPosesMat;
    }
    if (!separatingPlanes.empty()) {
        cv::Mat separatingPlanesMat(static_cast<int>(separatingPlanes.size()), 4, CV_32F);
        for (size_t i = 0; i < separatingPlanes.size(); ++i) {
            float* row = separatingPlanesMat.ptr<float>(static_cast<int>(i));
            for (int k = 0; k < 4; ++k) {
                row[k] = separatingPlanes[i][k];
            }
        }
        fs << "separatingPlanes" << separatingPlanesMat;
    }
    cv::Mat meanRigidPoseMat(1, 6, CV_64F);
    poseToRow(meanRigidPose, meanRigidPoseMat.ptr<double>(0));
    fs << "meanRigidPose" << meanRigidPoseMat;
}

void Pose::write(const std::string& path) const {
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    VORLUNE_CHECK(fs.isOpened());
    write(fs);
    fs.release();
}

void Pose::read(const cv::FileNode& node) {
    VORLUNE_CHECK(node.isMap()) << "pose file: the document is not a map";
    // Everything is read into a scratch pose and committed only once init has accepted it.
    Pose next;

    const cv::Mat rigidPosesMat = readMatrix(node, "rigidPoses");
    if (!rigidPosesMat.empty()) {
        VORLUNE_CHECK_EQ(rigidPosesMat.cols, 6);
        VORLUNE_CHECK_EQ(rigidPosesMat.type(), CV_64FC1);
        for (int i = 0; i < rigidPosesMat.rows; ++i) {
            next.rigidPoses.push_back(poseFromRow(rigidPosesMat.ptr<double>(i)));
        }
    }

    if (next.rigidPoses.empty()) {
        // A plain rigid-pose document is a pose of one part; planes are not looked at.
        // The entries the rigid-pose reader takes are size-checked here first.
        for (const char* key : {"pose", "rvec", "tvec"}) {
            readMatrix(node, key);
        }
        PoseRT single;
        single.read(node);
        // The rigid-pose reader keeps "rvec" and "tvec" in the stored shape; take them as 3x1
        // doubles so every later transform sees a well-formed pose.
        double row[6];
        poseToRow(single, row);
        next.rigidPoses.push_back(poseFromRow(row));
    } else {
        const cv::Mat separatingPlanesMat = readMatrix(node, "separatingPlanes");
        if (!separatingPlanesMat.empty()) {
            VORLUNE_CHECK_EQ(separatingPlanesMat.cols, 4);
            VORLUNE_CHECK_EQ(separatingPlanesMat.type(), CV_32FC1);
            for (int i = 0; i < separatingPlanesMat.rows; ++i) {
                const float* row = separatingPlanesMat.ptr<float>(i);
                next.separatingPlanes.emplace_back(row[0], row[1], row[2], row[3]);
            }
        }
    }

    next.meanRigidPose = next.rigidPoses[0];
    const cv::Mat meanRigidPoseMat = readMatrix(node, "meanRigidPose");
    if (!meanRigidPoseMat.empty()) {
        VORLUNE_CHECK_EQ(meanRigidPoseMat.size(), cv::Size(6, 1));
        VORLUNE_CHECK_EQ(meanRigidPoseMat.type(), CV_64FC1);
        next.meanRigidPose = poseFromRow(meanRigidPoseMat.ptr<double>(0));
    }

    next.init();
    *this = std::move(next);
}

void Pose::read(const std::string& path) {
    cv::FileStorage fs;
    vorlune::openStorageForReading(path, fs);
    VORLUNE_CHECK(fs.isOpened()) << "cannot open the file " << path;
    read(fs.root());
    fs.release();
}
