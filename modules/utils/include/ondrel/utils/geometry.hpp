#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

class PinholeCamera;

// Rigid transforms as a 4x4 projective matrix [R t; 0 0 0 1], single-precision points, planes
// (a, b, c, d) with a·x + b·y + c·z + d = 0 and lines, rigid and affine fits, the geometric
// median and the pose search. Assertions raise cv::Exception (-215); failed preconditions that
// input can reach raise vorlune::CheckFailedException.

// ---------------------------------------------------------------------------------------------
// Projective matrices and rotation checks

// output = the 4x4 double projective matrix of R (3x3 matrix, copied as is, or a 3-element
// rotation vector) and t (3x1). R and t must be CV_64FC1, t 3x1; otherwise cv::Exception and the
// output is untouched. An output that already is 4x4 double is written in place.
VELMORA_EXPORT void createProjectiveMatrix(const cv::Mat& R, const cv::Mat& t, cv::Mat& output);

// rvec, tvec = the 3x1 double rotation vector and translation of a 4x4 projective matrix (double,
// or single converted to double; the last row is ignored). Refuses other sizes and a rotation
// block that is not orthogonal (cv::Exception; rvec and tvec stay untouched).
VELMORA_EXPORT void getRvecTvec(const cv::Mat& projectiveMatrix, cv::Mat& rvec, cv::Mat& tvec);

// True when |RᵀR - I| < 0.001 (Frobenius norm; reflections pass too). Asserts a 3x3 CV_64FC1 input.
VELMORA_EXPORT bool isRotationMatrixOrthogonal(const cv::Mat& rotationMatrix);

// output = P·T·P⁻¹ with T the projective matrix of (R, t): the motion T seen through P (4x4 double).
VELMORA_EXPORT void getTransformationMatrix(const cv::Mat& P, const cv::Mat& R, const cv::Mat& t,
                                            cv::Mat& output);
// output = P1·P2·P1⁻¹ with P1, P2 the projective matrices of (R1, t1) and (R2, t2).
VELMORA_EXPORT void getTransformationMatrix(const cv::Mat& R1, const cv::Mat& t1, const cv::Mat& R2,
                                            const cv::Mat& t2, cv::Mat& output);

// Deep copies of the upper-left 3x3 block and the upper three entries of column 3, in P's type.
VELMORA_EXPORT void getRotationTranslation(const cv::Mat& P, cv::Mat& rotation, cv::Mat& translation);

// ---------------------------------------------------------------------------------------------
// Depth maps, points, planes and lines (single precision; lengths and normalisations in double)

// CV_16UC1 depth (0 = no depth) to CV_32FC1 scaled by 0.001 with NaN for no depth. A CV_32FC1
// input is returned as a header sharing its data. Other types raise cv::Exception.
VELMORA_EXPORT cv::Mat depth2float(const cv::Mat& srcDepth);
// CV_32FC1 depth (NaN = no depth) to a new CV_16UC1 map scaled by 1000, rounded and saturated
// (negative -> 0, NaN -> 0). Other types raise cv::Exception.
VELMORA_EXPORT cv::Mat depth2ushort(const cv::Mat& depth32F);

// The plane expressed in the coordinates x' = R·x + T, with a unit normal (the whole plane is
// divided by the rotated normal's length). R must be 3x3 and T 3x1, both CV_64FC1 (cv::Exception).
VELMORA_EXPORT cv::Vec4f transformPlane(const cv::Vec4f& plane, const cv::Mat& R, const cv::Mat& T);
VELMORA_EXPORT cv::Vec4f transformPlane(const cv::Vec4f& plane, const PoseRT& pose);

// Rotates every vertex in place by the inverse of the rotation vector rvec (3x1, CV_32F or
// CV_64F; others are refused by PoseRT::setRvec).
VELMORA_EXPORT void rotateVertices(std::vector<cv::Point3f>& vertices, const cv::Mat& rvec);
VELMORA_EXPORT void rotateVertex(cv::Point3f& vertex, const cv::Mat& rvec);

// Rigid transforms of points (not camera projections): out[i] = R·(scale·points[i]) + t in single
// precision, R and t from the pose. `out` is replaced and may be the input vector.
VELMORA_EXPORT void project3dPoints(const std::vector<cv::Point3f>& points, const PoseRT& pose,
                                    std::vector<cv::Point3f>& out);
VELMORA_EXPORT void project3dPoints(const cv::Point3f& point, const PoseRT& pose, cv::Point3f& out);
VELMORA_EXPORT void project3dPoints(const std::vector<cv::Point3f>& points, float scale, const PoseRT& pose,
                                    std::vector<cv::Point3f>& out);
VELMORA_EXPORT void project3dPoints(cv::Point3f& point, float scale, const PoseRT& pose, cv::Point3f& out);
// As above with R = Rodrigues(rvec); rvec (3x1 or 1x3) and tvec (3x1) must be CV_64F.
VELMORA_EXPORT void project3dPoints(const std::vector<cv::Point3f>& points, const cv::Mat& rvec,
                                    const cv::Mat& tvec, std::vector<cv::Point3f>& out);
// Worker of the vector forms: R 3x3 and tvec 3x1, both CV_64F (types asserted, cv::Exception).
VELMORA_EXPORT void project3dPointsInternal(const std::vector<cv::Point3f>& points, const cv::Mat& R,
                                            const cv::Mat& tvec, std::vector<cv::Point3f>& out);

// out = M·(x, y, z, 1) with the perspective division; M is 4x4, single or double.
VELMORA_EXPORT void transformPoint(const cv::Mat& M, const cv::Point3d& point, cv::Point3d& out);

// Signed a·x + b·y + c·z + d, not divided by the normal's length.
VELMORA_EXPORT float distFromPointToPlane(const cv::Point3f& point, const cv::Vec4f& plane);

// (a, b, c), divided by its length when `normalize` is set and the length exceeds 1e-6 (a shorter
// normal is logged at INFO and returned unchanged).
VELMORA_EXPORT cv::Point3f getPlaneNormal(const cv::Vec4f& plane, bool normalize);

// Unit vectors u, v such that (u, v, normal) is a right-handed orthogonal frame. A zero normal
// gives NaN vectors.
VELMORA_EXPORT void getPlanarBasis(cv::Point3f normal, cv::Point3f& u, cv::Point3f& v);

// Common point of three planes; (NaN, NaN, NaN) when their normals are linearly dependent.
VELMORA_EXPORT cv::Point3f intersectPlanes(const cv::Vec4f& p1, const cv::Vec4f& p2, const cv::Vec4f& p3);
// Line in which two planes meet: a point on both and the direction n1 × n2 of the normalised
// normals (not normalised). Parallel planes throw vorlune::CheckFailedException.
VELMORA_EXPORT void intersectPlanes(const cv::Vec4f& plane_1, const cv::Vec4f& plane_2, cv::Point3f& linePoint,
                                    cv::Point3f& lineDirection);

// Orthogonal projections onto the line through linePoint along lineTangentVector. A tangent no
// longer than 1e-8 throws vorlune::CheckFailedException. `out` may be the input vector.
VELMORA_EXPORT void projectPointsToLine(const std::vector<cv::Point3f>& points, cv::Point3f linePoint,
                                        cv::Point3f lineTangentVector, std::vector<cv::Point3f>& out);
// Orthogonal projections onto a plane whose normal has unit length within 1e-6 (otherwise
// vorlune::CheckFailedException). `out` is replaced and may be the input vector.
VELMORA_EXPORT void projectPointsToPlane(const std::vector<cv::Point3f>& points, const cv::Vec4f& plane,
                                         std::vector<cv::Point3f>& out);
VELMORA_EXPORT cv::Point3f projectPointsToPlane(cv::Point3f point, const cv::Vec4f& plane);

// Unsigned area of a 2D triangle.
VELMORA_EXPORT float calcTriangleArea(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c);
// (p1 - p0) × (p2 - p0), not normalised: twice the area, right-hand rule for p0 -> p1 -> p2.
VELMORA_EXPORT cv::Point3f triangleNormal(const cv::Point3f& p0, const cv::Point3f& p1, const cv::Point3f& p2);

// ---------------------------------------------------------------------------------------------
// Rigid and affine estimation

// Rotation R (3x3 CV_64F, determinant +1) minimising Σ|R·points_1[i] - points_2[i]|² about the
// origin (Kabsch; the points are not centred). Refuses sets of different sizes and empty sets
// (cv::Exception).
VELMORA_EXPORT cv::Mat estimateRotation(const std::vector<cv::Point3f>& points_1,
                                        const std::vector<cv::Point3f>& points_2);

// pose = the rigid transform minimising Σ|R·srcPoints[i] + t - dstPoints[i]|². When not null,
// `before` and `after` receive the mean distance between corresponding points before and after
// the fit. Refuses empty sets and sets of different sizes (cv::Exception).
VELMORA_EXPORT void estimatePose(const std::vector<cv::Point3f>& srcPoints, const std::vector<cv::Point3f>& dstPoints,
                                 PoseRT& pose, double* before = nullptr, double* after = nullptr);

// 2x3 CV_64F least-squares affine map (fullAffine) or similarity (rotation, uniform scale,
// translation) from src to dst, read as single-precision (x, y) pairs. Points that are not single
// precision or counts that differ throw vorlune::CheckFailedException; no points give zeros.
VELMORA_EXPORT cv::Mat estimateAffineTransform(cv::InputArray src, cv::InputArray dst, bool fullAffine);

// Pose with zero translation whose rotation turns the direction of a into that of b about a × b.
// Equal directions and zero vectors give the identity; opposite directions a half turn about an
// axis perpendicular to a.
VELMORA_EXPORT PoseRT getPoseFromCorrespondingVectors(cv::Point3f a, cv::Point3f b);

// ---------------------------------------------------------------------------------------------
// Geometric median and pose search

// The point minimising the sum of Euclidean distances to `points`: at most `iterations` steps of
// a Weiszfeld iteration (with the Vardi-Zhang step at data points) from the best input point,
// stopping once the gradient is shorter than eps. No points give NaNs; an iterate worse than the
// best input point is logged at ERROR and that point is returned. Cost: O(n²) + O(n) per step.
VELMORA_EXPORT cv::Point3f computeGeometricMedian(const std::vector<cv::Point3f>& points, int iterations, float eps);

// True when the median camera-space depth of the points moved by `pose` is negative (the upper
// median for even counts). No points give false.
VELMORA_EXPORT bool isPoseBehindCamera(const std::vector<cv::Point3f>& points, const PoseRT& pose);

// Pose placing `points` so that the camera's intrinsics and distortion project them onto
// `projections`: iterative PnP first, accepted when in front of the camera and its median
// reprojection error is at most maxMedianError; otherwise EPnP refined iteratively. The last
// solver result stays in `pose` whatever the answer. Different sizes throw
// vorlune::CheckFailedException; fewer than four points throw cv::Exception.
VELMORA_EXPORT bool findPose(const std::vector<cv::Point3f>& points, const std::vector<cv::Point2f>& projections,
                             const PinholeCamera& camera, PoseRT& pose, float maxMedianError);
