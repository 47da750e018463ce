#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

// The junction of two neighbouring rigid parts across one separating plane. Moved into its own
// part's local frame, the plane tears apart (its image differs between the two frames); the cut
// holds a middle plane between the two images and two corrections that make the parts meet on it:
// a normal correction that closes the gap and fades over five gap widths, and an in-plane affine
// shift fitted at three plane samples that fades over 0.1 length units.
//
// Const members only read the cut and may run on many threads at once; init must not overlap them.
class VELMORA_EXPORT PlaneCut {
public:
    static constexpr size_t partsCount = 2;

    // Builds every member from the two part poses (local -> global) and the separating plane in
    // global coordinates (part 0 on its positive side). Throws vorlune::CheckFailedException
    // ("Wrong data format!", "Wrong transform!", "Wrong plane transform!") for a pose count other
    // than 2, local planes that do not both face the middle normal, or a degenerate fit; the cut
    // is then unchanged.
    void init(const std::vector<PoseRT>& poses, const cv::Vec4f& plane);

    // In-plane shift at point (joined local space), weighted by its signed distance from the
    // middle plane: full at 0 (+1 above, -1 at or below), zero from 0.1 on and for NaN.
    cv::Point3f getPlaneShift(const cv::Point3f& point, float distance) const;

    // Moves a point given in part index's local frame (0 or 1) into the joined local space.
    cv::Point3f wrapPoint(const cv::Point3f& point, size_t index) const;

    // Inverse of wrapPoint away from the local planes: returns the point in the local frame of
    // the part it belongs to and stores that part (0 above the middle plane, else 1) in index.
    cv::Point3f unwrapPoint(const cv::Point3f& point, size_t& index) const;

    // The three point operations throw vorlune::CheckFailedException on a cut that init has not
    // built (or an index above 1) rather than read past its members.

    std::vector<cv::Vec4f> localPlanes;  // the separating plane in the frames of part 0 and 1
    std::vector<float> distanceCoeffs;   // 1 / (local unit normal . middleNormal), per part
    cv::Vec4f middlePlane;               // (middleNormal, -middleNormal . middlePoint)
    cv::Point3f middlePoint;             // origin of the planar coordinates
    cv::Point3f middleNormal;            // unit, acute to the normal of localPlanes[0]
    cv::Point3f basisU;
    cv::Point3f basisV;
    cv::Mat shiftMatrix;                 // 3x3 CV_32F: shift at (u, v) = (1, u, v) * shiftMatrix

private:
    void checkBuilt(size_t index) const;
};

// Piecewise-rigid pose: a chain of rigid parts separated by planes (global coordinates); part i
// lies on the positive side of plane i, part i + 1 on the other. rigidPoses[i] maps part i's local
// coordinates to global ones; cut i joins parts i and i + 1.
//
// Const members only read the pose and may run on many threads at once (the texture-coordinate
// fill projects through one pose from a parallel loop); init, setMeanRigidPose and read must not
// overlap them. Output vectors may be the input vectors.
class VELMORA_EXPORT Pose {
public:
    // Copies both lists, takes the first pose as mean pose and runs init. Throws
    // vorlune::CheckFailedException unless there is one plane fewer than poses (so an empty
    // pose list is refused) and when a cut cannot be built.
    Pose(const std::vector<PoseRT>& rigidPoses, const std::vector<cv::Vec4f>& separatingPlanes);
    // One rigid part, no planes.
    explicit Pose(const PoseRT& pose);
    // Reads a pose file (see read).
    explicit Pose(const std::string& path);

    // Checks that there is one plane fewer than poses, scales every plane to a unit normal and
    // rebuilds the cuts. Throws vorlune::CheckFailedException on a wrong count or an impossible
    // cut; the pose is then unchanged.
    void init();

    // A new pose whose parts are first * part * second (second applies first) and whose planes
    // are carried by first. This pose is unchanged.
    Pose transformPose(const PoseRT& first, const PoseRT& second) const;
    // transformPose(transform, inverse of transform): the same motion in coordinates transform.
    Pose changeCoordinateSystem(const PoseRT& transform) const;

    // True when every part pose has rotation and translation norms below eps (true with no parts).
    bool isIdentityPose(double eps) const;

    // The one rigid pose that stands for the whole (by default the first part's); a copy.
    PoseRT getMeanRigidPose() const;
    // Replaces it without init; no point transform reads it.
    void setMeanRigidPose(const PoseRT& pose);

    // Global -> joined local space. A point goes to the side of its nearest plane (a point on the
    // plane belongs to the next part) and through that plane's cut; points with a NaN coordinate
    // come back unchanged. localPoints is replaced, one point per input point. Throws
    // vorlune::CheckFailedException for a point that no plane is nearer than FLT_MAX to (an
    // infinite coordinate).
    void transformPointsFromGlobalToLocalCoordinateSystem(const std::vector<cv::Point3f>& points,
                                                          std::vector<cv::Point3f>& localPoints) const;
    // Joined local space -> global: unwraps through the cut of the nearest middle plane; points
    // no middle plane is nearer than FLT_MAX to (NaN, infinity) go through part 0.
    void transformPointsFromLocalToGlobalCoordinateSystem(const std::vector<cv::Point3f>& localPoints,
                                                          std::vector<cv::Point3f>& points) const;

    // The point transforms plus normals, carried as the unit direction from the transformed point
    // to the transformed point + 0.001 * normal (a zero normal gives NaN). When points and normals
    // differ in length: logs "Wrong data size!" at ERROR, fills the points and leaves the normals
    // empty.
    void transformPointsWithNormalsFromGlobalToLocalCoordinateSystem(const std::vector<cv::Point3f>& points,
                                                                     const std::vector<cv::Point3f>& normals,
                                                                     std::vector<cv::Point3f>& localPoints,
                                                                     std::vector<cv::Point3f>& localNormals) const;
    void transformPointsWithNormalsFromLocalToGlobalCoordinateSystem(const std::vector<cv::Point3f>& localPoints,
                                                                     const std::vector<cv::Point3f>& localNormals,
                                                                     std::vector<cv::Point3f>& points,
                                                                     std::vector<cv::Point3f>& normals) const;

    // Global points -> joined local space -> camera image (identity object pose). projections is
    // replaced; the local points are handed out when localPoints is not null. Errors as for the
    // global-to-local transform and PinholeCamera::projectPoints.
    void projectPointsFromGlobalCoordinateSystemToLocalCamera(const std::vector<cv::Point3f>& points,
                                                              const PinholeCamera& camera,
                                                              std::vector<cv::Point2f>& projections,
                                                              std::vector<cv::Point3f>* localPoints) const;

    // Maps cloud to local space and back and logs the largest round-trip error at INFO
    // ("maxError : <value>"); NaN errors are skipped.
    void testTransforms(const std::vector<cv::Point3f>& cloud) const;

    // Pose file: "rigidPoses" (N x 6 CV_64F rows rvec, tvec), "separatingPlanes" (M x 4 CV_32F,
    // only when there are planes), "meanRigidPose" (1 x 6 CV_64F), in the storage's current map;
    // the format (YAML, XML, JSON) follows the file name. The path form throws
    // vorlune::CheckFailedException when the file cannot be opened.
    void write(cv::FileStorage& fs) const;
    void write(const std::string& path) const;

    // Replaces the whole pose with the node's content and runs init; a plain rigid-pose document
    // ("rvec"/"tvec" or "pose") reads as one part. Bad content (wrong matrix shapes or types,
    // plane count, impossible cuts, unopenable path) throws vorlune::CheckFailedException or
    // cv::Exception and leaves the pose as it was.
    void read(const cv::FileNode& node);
    void read(const std::string& path);

    std::vector<PoseRT> rigidPoses;
    std::vector<cv::Vec4f> separatingPlanes;
    std::vector<PlaneCut> planeCuts;
    PoseRT meanRigidPose;

private:
    Pose() = default;
    void checkConsistent() const;
};
