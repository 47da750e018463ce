/*
 * Moves a mesh by rigid poses and selects faces against a plane. project3d moves vertices by the
 * full pose but turns normals by its rotation alone. getCanonicPose pairs a translation by minus
 * the vertex mean with a rotation taking one direction onto another. The projectToCanonicPose
 * variants apply that pose, and the plane variant adds a shift along the normal so the plane's
 * offset also matches. projectToMeshlabSystem re-centres on the centroid, and
 * getFacesOnPlaneOrBelow classifies faces by which side of a plane their vertices lie.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include <glog/logging.h>

#include "meshIndexChecks.hpp"
#include "ondrel/core/mesh.hpp"
#include "ondrel/utils/conversions.hpp"
#include "ondrel/utils/geometry.hpp"

namespace vorlune {

namespace {

std::ostream& writePlane(std::ostream& stream, const cv::Vec4f& plane) {
    return stream << "[" << plane[0] << ", " << plane[1] << ", " << plane[2] << ", " << plane[3] << "]";
}

cv::Point3d widened(const cv::Point3f& p) { return cv::Point3d(p.x, p.y, p.z); }

// Rotation vector turning the unit direction v onto w about v × w.
cv::Mat rotationBetween(const cv::Point3d& v, const cv::Point3d& w) {
    // The clamp keeps a dot product rounded just past ±1 from making acos NaN. Both v and w are
    // expected to have unit length. Example: v = (0,0,1), w = (0,1,0) gives angle π/2, axis
    // (−1,0,0) and rotation vector (−π/2, 0, 0).
    const double cosine = std::max(-1.0, std::min(1.0, v.dot(w)));
    const double angle = std::acos(cosine);
    cv::Point3d axis = v.cross(w);
    double axisLength = cv::norm(axis);
    // Only an exactly zero cross product takes this branch.
    if (axisLength == 0.0) {
        // Parallel directions: no turn, or a half turn about an axis perpendicular to v.
        if (cosine >= 0.0) return cv::Mat::zeros(3, 1, CV_64FC1);
        cv::Point3f perpendicular, unused;
        getPlanarBasis(cv::Point3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
                       perpendicular, unused);
        axis = widened(perpendicular);
        axisLength = cv::norm(axis);
    }
    // Scaling the axis to length equal to the angle gives the axis–angle rotation vector.
    const double scale = angle / axisLength;
    return (cv::Mat_<double>(3, 1) << axis.x * scale, axis.y * scale, axis.z * scale);
}

}  // namespace

void Mesh::project3d(const PoseRT& pose, Mesh& output) const {
    // Moved aside first: `output` may be this mesh, and a pose that cannot move points leaves it as it was.
    std::vector<cv::Point3f> movedVertices, turnedNormals;
    project3dPoints(vertices, pose, movedVertices);
    PoseRT rotationOnly;
    rotationOnly.setRvec(pose.rvec);
    project3dPoints(verticesNormals, rotationOnly, turnedNormals);
    // The copy carries over every other field; swapping then installs the moved arrays. When
    // output is this mesh, the copy is a self-assignment and the swaps still apply.
    output = *this;
    output.vertices.swap(movedVertices);
    output.verticesNormals.swap(turnedNormals);
}

void Mesh::project3d(const PoseRT& pose) { project3d(pose, *this); }

PoseRT Mesh::getCanonicPose(cv::Point3d currentVerticalDirection, cv::Point3d targetDirection) const {
    const cv::Point3f centroid = getCentroid(true);
    const double length = cv::norm(currentVerticalDirection);
    const double eps = 1e-6;
    // A near-zero direction has no direction to normalise and throws.
    VORLUNE_CV_ASSERT_MSG(length > eps, "norm(currentVerticalDirection) > eps");
    const cv::Point3d v = currentVerticalDirection * (1.0 / length);

    PoseRT rotation;
    rotation.setRvec(rotationBetween(v, targetDirection));
    PoseRT translation;
    translation.setTvec(cv::Mat(cv::Matx31f(-centroid.x, -centroid.y, -centroid.z)));
    return rotation * translation;
}

PoseRT Mesh::projectToCanonicPose(cv::Point3d currentVerticalDirection, cv::Point3d targetDirection) {
    const PoseRT pose = getCanonicPose(currentVerticalDirection, targetDirection);
    project3d(pose);
    return pose;
}

PoseRT Mesh::projectToCanonicPose(cv::Vec4f plane, cv::Vec4f targetPlane) {
    const cv::Point3d n = widened(getPlaneNormal(plane, true));
    const cv::Point3d m = widened(getPlaneNormal(targetPlane, true));
    const PoseRT turn = getCanonicPose(n, m);
    project3d(turn);

    // After turning, the plane's normal matches the target but its offset may not. Moving by
    // n·(d_turned − d_target) fixes it. Example: n = (0,0,1), turned d = −2 (the plane z = 2) and
    // target d = 0 give a shift of (0,0,−2), which takes the plane onto z = 0.
    const cv::Vec4f turnedPlane = transformPlane(plane, turn.getRotationMatrix(CV_64F), turn.getTvec());
    const float shift = turnedPlane[3] - targetPlane[3];
    const cv::Point3f turnedNormal = getPlaneNormal(turnedPlane, true);
    PoseRT offset;
    offset.setTvec(cv::Mat(cv::Matx31f(turnedNormal.x * shift, turnedNormal.y * shift, turnedNormal.z * shift)));
    project3d(offset);
    const PoseRT result = offset * turn;

    const cv::Vec4f moved = transformPlane(plane, result.getRotationMatrix(CV_64F), result.getTvec());
    // The residual over all four plane components is only logged when above 1e-6; the pose is
    // returned either way.
    double squares = 0.0;
    for (int i = 0; i < 4; ++i) {
        const float difference = moved[i] - targetPlane[i];
        squares += static_cast<double>(difference) * difference;
    }
    if (std::sqrt(squares) > static_cast<double>(1e-6f)) {
        std::ostringstream text;
        writePlane(text, plane) << " --> ";
        writePlane(text, moved) << " instead of ";
        writePlane(text, targetPlane);
        LOG(ERROR) << "Invalid transform to canonic plane: " << text.str();
    }
    return result;
}

void Mesh::projectToMeshlabSystem(const DeviceOrientation& orientation, cv::Vec4f* plane, PoseRT* pose) {
    PoseRT meshlabPose;
    getMeshlabPose(orientation, meshlabPose);
    const cv::Point3f centroid = getCentroid(false);
    cv::Point3f turnedCentroid;
    project3dPoints(centroid, meshlabPose, turnedCentroid);
    // The translation of the pose from getMeshlabPose is replaced by minus the centroid as moved
    // by that pose.
    meshlabPose.setTvec(-turnedCentroid.x, -turnedCentroid.y, -turnedCentroid.z);
    project3d(meshlabPose);
    if (pose != nullptr) *pose = meshlabPose;
    // plane is an in-out value: when given, it is rewritten into the new frame by the same pose.
    if (plane != nullptr) *plane = transformPlane(*plane, meshlabPose);
}

void Mesh::getFacesOnPlaneOrBelow(const cv::Vec4f& plane, std::vector<bool>* facesMask, Mesh* subMesh,
                                  float threshold, bool allVertices) const {
    // Indices are checked first, because below[index] is read unchecked further down.
    detail::checkFaceIndices(faces, vertices.size());
    std::vector<bool> below(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        const cv::Point3f& p = vertices[v];
        const double value = ((static_cast<double>(plane[0]) * p.x + static_cast<double>(plane[1]) * p.y) +
                              static_cast<double>(plane[2]) * p.z) +
                             plane[3];
        // Only values strictly under threshold count as below, so a vertex exactly at threshold is
        // not.
        below[v] = threshold > value;
    }
    // With allVertices, a face stays selected only if every vertex is below; otherwise it is
    // selected once any vertex is below. A face with no indices keeps the value of allVertices.
    std::vector<bool> selected(faces.size(), allVertices);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (size_t index : faces[f]) {
            if (below[index] != allVertices) {
                selected[f] = !allVertices;
                break;
            }
        }
    }
    // The submesh is built before the swap, which moves the selection into facesMask.
    if (subMesh != nullptr) getMeshSubsetFromFaces(selected, *subMesh);
    if (facesMask != nullptr) facesMask->swap(selected);
}

}  // namespace vorlune
