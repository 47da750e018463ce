#include "meshAnimationChecks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ondrel/core/poseVectors.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/utils/check.hpp"

namespace fbx_utils_internal {
namespace {

// Whether `time`, set from `seconds`, holds them: FbxTime counts signed ticks in 64 bits and turns
// a time it cannot hold (not finite, or about 3 000 years before or after zero) into time 0, so
// only a time that rounds to tick 0 may end there. Pre-roll keys before zero are ordinary in
// animation tools.
bool holdsSeconds(const FbxTime& time, double seconds) {
    return time.Get() != 0 || std::round(seconds * double(FbxTime::kTicksPerSecond)) == 0.0;
}

bool finiteAsFloat(double value) { return std::isfinite(float(value)); }

void checkPose(const PoseRT& pose, std::size_t frame) {
    for (const auto& [member, name] : {std::pair<const cv::Mat&, const char*>{pose.rvec, "rotation vector"},
                                       std::pair<const cv::Mat&, const char*>{pose.tvec, "translation"}}) {
        VORLUNE_CHECK(vorlune::detail::isPoseVector(member))
            << "(pose " << frame << ": the " << name << " is not a 3x1 double vector)";
        for (int axis = 0; axis < 3; ++axis)
            VORLUNE_CHECK(finiteAsFloat(member.at<double>(axis)))
                << "(pose " << frame << ": the " << name << " is not finite)";
    }
}

}  // namespace

double keySeconds(const MeshAnimation& animation, std::size_t frame) {
    return animation.timestamps.empty() ? double(frame) * (1.0 / animation.fps) : animation.timestamps[frame];
}

void checkMeshAnimation(const MeshAnimation& animation) {
    // Frame i reads timestamps[i]: every track must be covered by the given times.
    if (!animation.timestamps.empty()) {
        VORLUNE_CHECK_LE(animation.poses.size(), animation.timestamps.size()) << "(poses and timestamps)";
        for (const auto& [name, weights] : animation.blendshapesCoeffs)
            VORLUNE_CHECK_LE(weights.size(), animation.timestamps.size()) << "(weight track " << name << ")";
    }
    for (std::size_t frame = 0; frame < animation.poses.size(); ++frame) checkPose(animation.poses[frame], frame);
    std::size_t frames = animation.poses.size();
    for (const auto& [name, weights] : animation.blendshapesCoeffs) {
        frames = std::max(frames, weights.size());
        for (std::size_t frame = 0; frame < weights.size(); ++frame)
            VORLUNE_CHECK(finiteAsFloat(weights[frame] * 100.0 / animation.coeffScale))
                << "(weight track " << name << ", frame " << frame << ": the key value is not finite)";
    }
    if (frames == 0) return;

    if (animation.timestamps.empty()) {
        VORLUNE_CHECK(std::isfinite(animation.fps) && animation.fps > 0.0)
            << "(fps " << animation.fps << " is not a finite positive rate)";
    }
    FbxTime previous;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double seconds = keySeconds(animation, frame);
        FbxTime time;
        time.SetSecondDouble(seconds);
        VORLUNE_CHECK(holdsSeconds(time, seconds))
            << "(key time " << seconds << " s of frame " << frame
            << " is not finite and within the +-3 000 years or so an FbxTime holds)";
        VORLUNE_CHECK(frame == 0 || previous < time)
            << "(key time " << seconds << " s of frame " << frame << " does not come after that of frame "
            << frame - 1 << " in ticks of 1/" << FbxTime::kTicksPerSecond << " s)";
        previous = time;
    }
}

}  // namespace fbx_utils_internal
