#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "ondrel/core/pose.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

// A rigid or piecewise-pose file (YAML, XML or JSON) read into a pose; whatever is accepted
// must keep one cut per plane, transform points both ways and survive a write and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One scratch file for every input: the storage picks YAML, XML or JSON from the content.
    const std::string path = velmora_fuzz::writeScratchFile("input.yml", data, size);
    // The same text as a rigid pose file: a refusal leaves the pose as it was.
    PoseRT rigid;
    try {
        rigid.read(path);
    } catch (const std::exception&) {
        if (cv::norm(rigid.rvec) != 0 || cv::norm(rigid.tvec) != 0) __builtin_trap();
    }
    Pose pose{PoseRT()};
    try {
        pose.read(path);
    } catch (const std::exception&) {
        if (pose.rigidPoses.size() != 1 || !pose.separatingPlanes.empty()) __builtin_trap();
        return 0;
    }
    if (pose.rigidPoses.size() != pose.separatingPlanes.size() + 1 || pose.planeCuts.size() != pose.separatingPlanes.size())
        __builtin_trap();
    const std::vector<cv::Point3f> points = {{0, 0, 0}, {1, -2, 3}, {-0.5f, 0.25f, 4}};
    try {
        std::vector<cv::Point3f> local, global, normals;
        pose.transformPointsFromGlobalToLocalCoordinateSystem(points, local);
        pose.transformPointsFromLocalToGlobalCoordinateSystem(local, global);
        pose.transformPointsWithNormalsFromGlobalToLocalCoordinateSystem(points, points, local, normals);
        if (global.size() != points.size() || normals.size() != points.size()) __builtin_trap();
    } catch (const std::exception&) {
    }
    try {
        cv::FileStorage out(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        pose.write(out);
        const std::string written = out.releaseAndGetString();
        cv::FileStorage in(written, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        Pose again{PoseRT()};
        again.read(in.root());
    } catch (const std::exception&) {
        // Non-finite values do not survive every text format; a refusal is fine, a crash is not.
    }
    return 0;
}
