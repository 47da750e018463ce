/*
 * Represents a piecewise rigid pose: rigidPoses holds one more rigid transform than
 * separatingPlanes, plane i lies between parts i and i + 1, and each PlaneCut is built from the
 * two poses beside a plane and that plane. init normalises the planes and rebuilds the cuts, and
 * must run after any edit, because the point transforms call checkConsistent and refuse lists
 * whose counts disagree. Going from global to local, every point is projected through every part's
 * inverse, and the nearest plane plus the point's side of it picks the result. Going from local to
 * global, the nearest cut's middle plane decides and the point is unwrapped first. Normals travel
 * as short tip offsets transformed alongside their points.
 */
#include "ondrel/core/pose.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include <glog/logging.h>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

// Means no plane has been chosen yet; it remains only when no distance comes out below FLT_MAX, as
// happens for NaN or infinite coordinates.
const size_t noIndex = std::numeric_limits<size_t>::max();

bool hasNaN(const cv::Point3f& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// Normal tips are this far along the normal; a single-precision constant.
const float normalTipLength = 0.001f;

}  // namespace

Pose::Pose(const std::vector<PoseRT>& poses, const std::vector<cv::Vec4f>& planes)
    : rigidPoses(poses), separatingPlanes(planes) {
    // An empty list is refused by init's count check, before any pose is read.
    if (!rigidPoses.empty()) {
        meanRigidPose = rigidPoses[0];
    }
    init();
}

// A single rigid part with no planes, so init finds the counts consistent and builds no cuts.
Pose::Pose(const PoseRT& pose) : rigidPoses{pose}, meanRigidPose(pose) { init(); }

Pose::Pose(const std::string& path) { read(path); }

void Pose::init() {
    // n parts need exactly n - 1 planes; an empty rigidPoses fails here as well.
    VORLUNE_CHECK_EQ(rigidPoses.size(), separatingPlanes.size() + 1);
    // Planes and cuts are built aside and committed together: a refused cut leaves the pose whole.
    std::vector<cv::Vec4f> planes = separatingPlanes;
    std::vector<PlaneCut> cuts(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        cv::Vec4f& plane = planes[i];
        // Scales each plane to a unit normal so that its value at a point is the signed distance;
        // e.g. (0, 0, 2, -4) becomes (0, 0, 1, -2), still the plane z = 2. The squared length is
        // summed in double.
        const double scale = 1.0 / std::sqrt(static_cast<double>(plane[0]) * plane[0] +
                                             static_cast<double>(plane[1]) * plane[1] +
                                             static_cast<double>(plane[2]) * plane[2]);
        for (int k = 0; k < 4; ++k) {
            plane[k] = static_cast<float>(plane[k] * scale);
        }
        // Cut i joins parts i and i + 1 across the normalised plane i.
        cuts[i].init({rigidPoses[i], rigidPoses[i + 1]}, plane);
    }
    separatingPlanes.swap(planes);
    planeCuts.swap(cuts);
}

void Pose::checkConsistent() const {
    // The members are public: refuse a pose edited out of shape instead of reading past a list.
    VORLUNE_CHECK(rigidPoses.size() == separatingPlanes.size() + 1 && planeCuts.size() == separatingPlanes.size())
        << "piecewise pose with " << rigidPoses.size() << " poses, " << separatingPlanes.size() << " planes and "
        << planeCuts.size() << " cuts; call init after editing it";
}

// Each part and the mean pose become first * part * second, while the planes are moved by first
// alone, using its rotation and translation; init then renormalises the planes and rebuilds every
// cut.
Pose Pose::transformPose(const PoseRT& first, const PoseRT& second) const {
    Pose result;
    result.rigidPoses.reserve(rigidPoses.size());
    for (const PoseRT& part : rigidPoses) {
        result.rigidPoses.push_back((first * part) * second);
    }
    result.meanRigidPose = (first * meanRigidPose) * second;
    const cv::Mat rotation = first.getRotationMatrix(CV_64F);
    const cv::Mat translation = first.getTvec();
    result.separatingPlanes.reserve(separatingPlanes.size());
    for (const cv::Vec4f& plane : separatingPlanes) {
        result.separatingPlanes.push_back(transformPlane(plane, rotation, translation));
    }
    result.init();
    return result;
}

// Conjugates by transform: each part P becomes T * P * T^-1.
Pose Pose::changeCoordinateSystem(const PoseRT& transform) const { return transformPose(transform, transform.inv()); }

// True only when every part is within eps of identity; meanRigidPose is not consulted.
bool Pose::isIdentityPose(double eps) const {
    return std::all_of(rigidPoses.begin(), rigidPoses.end(),
                       [eps](const PoseRT& part) { return part.isIdentityPose(eps); });
}

PoseRT Pose::getMeanRigidPose() const { return meanRigidPose; }

void Pose::setMeanRigidPose(const PoseRT& pose) { meanRigidPose = pose; }

void Pose::transformPointsFromGlobalToLocalCoordinateSystem(const std::vector<cv::Point3f>& points,
                                                            std::vector<cv::Point3f>& localPoints) const {
    checkConsistent();
    // Results go to a vector of their own first, so localPoints may be the input itself.
    std::vector<cv::Point3f> result;
    // A single part needs no choice of plane: every point goes through the inverse of part 0.
    if (separatingPlanes.empty()) {
        project3dPoints(points, rigidPoses[0].inv(), result);
        localPoints.swap(result);
        return;
    }

    // Every point is mapped by every part's inverse up front, so the per-point loop below only
    // selects a result; the work grows with points times parts.
    std::vector<std::vector<cv::Point3f>> inPart(rigidPoses.size());
    for (size_t part = 0; part < rigidPoses.size(); ++part) {
        project3dPoints(points, rigidPoses[part].inv(), inPart[part]);
    }
    result.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Point3f& point = points[i];
        // A NaN point is passed through untouched, since no distance to a plane can be measured
        // for it.
        if (hasNaN(point)) {
            result[i] = point;
            continue;
        }
        // Strictly nearer replaces: ties keep the lower plane.
        size_t nearestPlaneIndex = noIndex;
        float nearestDistance = FLT_MAX;
        for (size_t j = 0; j < separatingPlanes.size(); ++j) {
            const float distance = std::fabs(distFromPointToPlane(point, separatingPlanes[j]));
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearestPlaneIndex = j;
            }
        }
        VORLUNE_CHECK_LT(nearestPlaneIndex, separatingPlanes.size());
        // A point on the plane belongs to the next part.
        const size_t side = distFromPointToPlane(point, separatingPlanes[nearestPlaneIndex]) > 0 ? 0 : 1;
        // The side selects part nearestPlaneIndex + side, and the cut receives the same side to
        // wrap the point. Example: planes at z = 0 and z = 5 with +z normals and a point at z = 4:
        // plane 1 is nearest at distance 1, its signed distance -1 is not above 0, so side is 1
        // and part 2 is used.
        result[i] = planeCuts[nearestPlaneIndex].wrapPoint(inPart[nearestPlaneIndex + side][i], side);
    }
    localPoints.swap(result);
}

void Pose::transformPointsFromLocalToGlobalCoordinateSystem(const std::vector<cv::Point3f>& localPoints,
                                                            std::vector<cv::Point3f>& points) const {
    checkConsistent();
    std::vector<cv::Point3f> result;
    if (separatingPlanes.empty()) {
        project3dPoints(localPoints, rigidPoses[0], result);
        points.swap(result);
        return;
    }

    // Each local point picks the cut whose middlePlane is nearest; unwrapPoint returns the
    // unwrapped point and sets side, and the point belongs to part cut + side.
    std::vector<cv::Point3f> unwrapped(localPoints.size());
    std::vector<size_t> partOf(localPoints.size(), 0);
    for (size_t i = 0; i < localPoints.size(); ++i) {
        const cv::Point3f& point = localPoints[i];
        size_t nearestCut = noIndex;
        float nearestDistance = FLT_MAX;
        for (size_t j = 0; j < planeCuts.size(); ++j) {
            const float distance = std::fabs(distFromPointToPlane(point, planeCuts[j].middlePlane));
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearestCut = j;
            }
        }
        if (nearestCut == noIndex) {
            // NaN or infinite coordinates: no plane is near, part 0 carries the point.
            unwrapped[i] = point;
            continue;
        }
        size_t side = 0;
        unwrapped[i] = planeCuts[nearestCut].unwrapPoint(point, side);
        partOf[i] = nearestCut + side;
    }

    // As in the forward direction, every part maps every unwrapped point, and partOf picks which
    // result each point keeps.
    std::vector<std::vector<cv::Point3f>> fromPart(rigidPoses.size());
    for (size_t part = 0; part < rigidPoses.size(); ++part) {
        project3dPoints(unwrapped, rigidPoses[part], fromPart[part]);
    }
    result.resize(localPoints.size());
    for (size_t i = 0; i < localPoints.size(); ++i) {
        result[i] = fromPart[partOf[i]][i];
    }
    points.swap(result);
}

namespace {

using PointTransform = void (Pose::*)(const std::vector<cv::Point3f>&, std::vector<cv::Point3f>&) const;

// Carries normals as the direction between the transformed point and a transformed tip a short
// step along the normal, so the normal follows whichever part and cut its point went through.
void transformWithNormals(const Pose& pose, PointTransform transform, const std::vector<cv::Point3f>& points,
                          const std::vector<cv::Point3f>& normals, std::vector<cv::Point3f>& outPoints,
                          std::vector<cv::Point3f>& outNormals) {
    // Points are transformed before the size check, so that on a mismatch outPoints still receives
    // them while outNormals is emptied.
    std::vector<cv::Point3f> movedPoints;
    (pose.*transform)(points, movedPoints);
    if (points.size() != normals.size()) {
        outPoints.swap(movedPoints);
        outNormals.clear();
        LOG(ERROR) << "Wrong data size!";
        return;
    }
    std::vector<cv::Point3f> tips(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // A NaN normal puts its tip on the point itself, so the moved offset is zero and
        // normalising it gives NaN again.
        tips[i] = hasNaN(normals[i]) ? points[i] : points[i] + normals[i] * normalTipLength;
    }
    std::vector<cv::Point3f> movedTips;
    (pose.*transform)(tips, movedTips);
    std::vector<cv::Point3f> movedNormals(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // Normalising the moved offset restores unit length; e.g. a moved offset of (0, 0.0005, 0)
        // gives the normal (0, 1, 0).
        const cv::Point3f d = movedTips[i] - movedPoints[i];
        const double length = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                        static_cast<double>(d.z) * d.z);
        movedNormals[i] = cv::Point3f(static_cast<float>(d.x / length), static_cast<float>(d.y / length),
                                      static_cast<float>(d.z / length));
    }
    outPoints.swap(movedPoints);
    outNormals.swap(movedNormals);
}

}  // namespace

void Pose::transformPointsWithNormalsFromGlobalToLocalCoordinateSystem(const std::vector<cv::Point3f>& points,
                                                                       const std::vector<cv::Point3f>& normals,
                                                                       std::vector<cv::Point3f>& localPoints,
                                                                       std::vector<cv::Point3f>& localNormals) const {
    transformWithNormals(*this, &Pose::transformPointsFromGlobalToLocalCoordinateSystem, points, normals,
                         localPoints, localNormals);
}

void Pose::transformPointsWithNormalsFromLocalToGlobalCoordinateSystem(const std::vector<cv::Point3f>& localPoints,
                                                                       const std::vector<cv::Point3f>& localNormals,
                                                                       std::vector<cv::Point3f>& points,
                                                                       std::vector<cv::Point3f>& normals) const {
    transformWithNormals(*this, &Pose::transformPointsFromLocalToGlobalCoordinateSystem, localPoints, localNormals,
                         points, normals);
}

// Maps the points to local coordinates, then projects them with an identity object pose, so only
// the camera's own pose and intrinsics apply; localPoints, when not null, receives the local
// points.
void Pose::projectPointsFromGlobalCoordinateSystemToLocalCamera(const std::vector<cv::Point3f>& points,
                                                                const PinholeCamera& camera,
                                                                std::vector<cv::Point2f>& projections,
                                                                std::vector<cv::Point3f>* localPoints) const {
    std::vector<cv::Point3f> local;
    transformPointsFromGlobalToLocalCoordinateSystem(points, local);
    camera.projectPoints(local, PoseRT(), projections, cv::noArray());
    if (localPoints != nullptr) {
        *localPoints = std::move(local);
    }
}

// Round-trips the cloud from global to local and back, then logs the largest distance from the
// original points; NaN errors are left out of the maximum.
void Pose::testTransforms(const std::vector<cv::Point3f>& cloud) const {
    std::vector<cv::Point3f> wrappedPoints;
    transformPointsFromGlobalToLocalCoordinateSystem(cloud, wrappedPoints);
    VORLUNE_CHECK_EQ(cloud.size(), wrappedPoints.size());
    std::vector<cv::Point3f> unwrappedPoints;
    transformPointsFromLocalToGlobalCoordinateSystem(wrappedPoints, unwrappedPoints);
    VORLUNE_CHECK_EQ(cloud.size(), unwrappedPoints.size());
    double maxError = 0;
    for (size_t i = 0; i < cloud.size(); ++i) {
        const cv::Point3f d = cloud[i] - unwrappedPoints[i];
        const double error = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                       static_cast<double>(d.z) * d.z);
        if (!std::isnan(error) && error > maxError) {
            maxError = error;
        }
    }
    LOG(INFO) << "maxError : " << maxError;
}
