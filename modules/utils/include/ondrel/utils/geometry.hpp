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
