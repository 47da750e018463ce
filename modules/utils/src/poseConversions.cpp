/*
 * Re-expresses pose sequences between the depth and colour camera frames by conjugating them with
 * the extrinsic T. Also supplies angle and focal-length conversions and a fixed pose for each
 * device orientation.
 */
#include <cmath>
#include <utility>

#include <glog/logging.h>

#include "ondrel/utils/conversions.hpp"

void convert_depth2firstDepth_to_bgr2firstBgr(const std::vector<PoseRT>& input, const PoseRT& T,
                                              std::vector<PoseRT>& output) {
    const PoseRT inverseT = T.inv();
    std::vector<PoseRT> converted(input.size());
    // Computes T·P·T⁻¹; the opposite conversion below applies T⁻¹·P·T and undoes it.
    for (size_t i = 0; i < input.size(); ++i) converted[i] = (T * input[i]) * inverseT;
    output.swap(converted);
}

void convert_bgr2firstBgr_to_depth2firstDepth(const std::vector<PoseRT>& input, const PoseRT& T,
                                              std::vector<PoseRT>& output) {
    const PoseRT inverseT = T.inv();
    std::vector<PoseRT> converted;
    converted.reserve(input.size());
    for (const PoseRT& pose : input) converted.push_back((inverseT * pose) * T);
    output.swap(converted);
}

void convert_depth2cube_to_bgr2firstBgr(const std::vector<PoseRT>& input, const PoseRT& T,
                                        std::vector<PoseRT>& output) {
    if (input.empty()) {
        output.clear();
        return;
    }
    // Each pose is taken relative to the first one, which becomes the identity.
    const PoseRT firstInverse = input[0].inv();
    std::vector<PoseRT> relativeToFirst(input.size());
    for (size_t i = 0; i < input.size(); ++i) relativeToFirst[i] = firstInverse * input[i];
    convert_depth2firstDepth_to_bgr2firstBgr(relativeToFirst, T, output);
}

void convert_bgr2firstBgr_to_depth2cube(const std::vector<PoseRT>& input, const PoseRT& T, PoseRT C,
                                        std::vector<PoseRT>& output) {
    std::vector<PoseRT> depthPoses;
    convert_bgr2firstBgr_to_depth2firstDepth(input, T, depthPoses);
    const PoseRT inverseC = C.inv();
    // Left-multiplying by C⁻¹ expresses each depth pose relative to C.
    for (PoseRT& pose : depthPoses) pose = inverseC * pose;
    output.swap(depthPoses);
}

float rad2deg(float radians) { return static_cast<float>((radians * 180.0f) / M_PI); }

float deg2rad(float degrees) { return static_cast<float>(degrees * M_PI / 180.0); }

float fov2focal(float fovDegrees, int size) {
    const float angle = static_cast<float>(fovDegrees * M_PI / 180.0);
    // Pinhole focal length in pixels from the full field of view. Example: 90° over 641 pixels
    // gives 640 / (2·tan 45°) = 320.
    return static_cast<float>((size - 1) / (2 * std::tan(angle * 0.5)));
}

void getMeshlabPose(const DeviceOrientation& orientation, PoseRT& pose) {
    // A vector with two pi/√2 components has length pi. It is a half turn about the axis (1, -1,
    // 0)/√2, or about (1, 1, 0)/√2 for upside down.
    const double halfTurnComponent = 2.221441469079183;  // pi / sqrt(2)
    const double pi = 3.141592653589793;
    cv::Mat rvec;
    if (orientation == DEVICE_ORIENTATION_PORTRAIT) {
        rvec = (cv::Mat_<double>(3, 1) << halfTurnComponent, -halfTurnComponent, 0.0);
    } else if (orientation == DEVICE_ORIENTATION_PORTRAIT_UPSIDE_DOWN) {
        rvec = (cv::Mat_<double>(3, 1) << halfTurnComponent, halfTurnComponent, 0.0);
    } else {
        // Landscape and face-up/down orientations; negative values wrap around and land below.
        if (static_cast<unsigned>(orientation) - 3u >= 4u) LOG(ERROR) << "Unknown device orientation";
        // Every other orientation, unknown ones included, gets a half turn about x.
        rvec = (cv::Mat_<double>(3, 1) << pi, 0.0, 0.0);
    }
    pose.setRvec(rvec);
}
