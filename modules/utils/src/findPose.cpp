#include <algorithm>
#include <cmath>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>

#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

// Median distance between the points projected with the solver's own intrinsics and distortion
// and the observed projections. The camera's extrinsics are left out on purpose: the solver never
// saw them, so including them would judge a different pose from the one it found.
float medianReprojectionError(const std::vector<cv::Point3f>& points, const std::vector<cv::Point2f>& projections,
                              const PinholeCamera& camera, const PoseRT& pose) {
    std::vector<cv::Point2f> projected;
    cv::projectPoints(points, pose.rvec, pose.tvec, camera.cameraMatrix, camera.distCoeffs, projected);
    std::vector<float> errors(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const float dx = projected[i].x - projections[i].x;
        const float dy = projected[i].y - projections[i].y;
        errors[i] = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    }
    const auto middle = errors.begin() + errors.size() / 2;
    std::nth_element(errors.begin(), middle, errors.end());
    return *middle;
}

}  // namespace

bool findPose(const std::vector<cv::Point3f>& points, const std::vector<cv::Point2f>& projections,
              const PinholeCamera& camera, PoseRT& pose, float maxMedianError) {
    VORLUNE_CHECK_EQ(points.size(), projections.size());

    bool solved = false;
    try {
        solved = cv::solvePnP(points, projections, camera.cameraMatrix, camera.distCoeffs, pose.rvec, pose.tvec, false,
                              cv::SOLVEPNP_ITERATIVE);
    } catch (const cv::Exception& e) {
        // The iterative solver refuses fewer than six non-planar points; EPnP below handles them.
        LOG(INFO) << "iterative solvePnP failed: " << e.what();
        solved = false;
    }
    if (solved) {
        if (isPoseBehindCamera(points, pose)) {
            LOG(WARNING) << "pose found with solvePnP is behind the camera";
        } else {
            const float median = medianReprojectionError(points, projections, camera, pose);
            LOG(INFO) << "Median reprojection error: " << median;
            if (median > maxMedianError)
                LOG(ERROR) << "pose found with solvePnP is invalid!";
            else
                return true;
        }
    }

    if (!cv::solvePnP(points, projections, camera.cameraMatrix, camera.distCoeffs, pose.rvec, pose.tvec, false,
                      cv::SOLVEPNP_EPNP))
        return false;
    if (isPoseBehindCamera(points, pose)) LOG(WARNING) << "pose after EPnP is behind the camera";
    const bool refined = cv::solvePnP(points, projections, camera.cameraMatrix, camera.distCoeffs, pose.rvec,
                                      pose.tvec, true, cv::SOLVEPNP_ITERATIVE);
    if (isPoseBehindCamera(points, pose)) {
        LOG(WARNING) << "pose after final solvePnP is behind the camera";
        return false;
    }
    return refined;
}
