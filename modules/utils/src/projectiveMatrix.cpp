/*
 * Builds and splits 4x4 double homogeneous rigid transforms [R t; 0 0 0 1]. createProjectiveMatrix
 * takes a 3x3 rotation or a rotation vector, and getRvecTvec reverses it after an orthogonality
 * check. getTransformationMatrix conjugates one transform by another. The macro spells CV_64FC1
 * only for assertion messages.
 */
#include <opencv2/calib3d.hpp>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

// The image library prints CV_64FC1 expanded in its assertion texts; ours read the same.
#define VELMORA_F64C1_TEXT "(((6) & ((1 << 3) - 1)) + (((1)-1) << 3))"

void createProjectiveMatrix(const cv::Mat& R, const cv::Mat& t, cv::Mat& output) {
    VORLUNE_CV_ASSERT_MSG(R.type() == CV_64FC1, "R.type() == " VELMORA_F64C1_TEXT);
    VORLUNE_CV_ASSERT_MSG(t.type() == CV_64FC1, "t.type() == " VELMORA_F64C1_TEXT);
    // Without this a wrongly shaped t would leave column 3 of a fresh output uninitialised.
    VORLUNE_CV_ASSERT_MSG(t.rows == 3 && t.cols == 1, "t.rows == 3 && t.cols == 1");

    // Compute the rotation block first so a failing conversion leaves the output untouched.
    cv::Mat rotation;
    // Any shape other than 3x3 goes to Rodrigues as a rotation vector.
    if (R.rows == 3 && R.cols == 3)
        rotation = R;
    else
        cv::Rodrigues(R, rotation);

    output.create(4, 4, CV_64FC1);
    cv::Mat roi_R = output(cv::Rect(0, 0, 3, 3));
    VORLUNE_CV_ASSERT_MSG(roi_R.rows == 3 && roi_R.cols == 3, "roi_R.rows == 3 && roi_R.cols == 3");
    rotation.copyTo(roi_R);
    t.copyTo(output(cv::Rect(3, 0, 1, 3)));
    // create leaves newly allocated memory uninitialised, so the last row is written in full.
    double* lastRow = output.ptr<double>(3);
    lastRow[0] = 0.0;
    lastRow[1] = 0.0;
    lastRow[2] = 0.0;
    lastRow[3] = 1.0;
}

void getRvecTvec(const cv::Mat& input, cv::Mat& rvec, cv::Mat& tvec) {
    cv::Mat projectiveMatrix = input;
    // Float input is converted; any other type is used as it is and must be double to pass the
    // orthogonality check.
    if (input.type() == CV_32FC1) input.convertTo(projectiveMatrix, CV_64F);
    VORLUNE_CV_ASSERT_MSG(projectiveMatrix.rows == 4 && projectiveMatrix.cols == 4,
                          "projectiveMatrix.rows == 4 && projectiveMatrix.cols == 4");
    const cv::Mat rotation = projectiveMatrix(cv::Rect(0, 0, 3, 3));
    VORLUNE_CV_ASSERT_MSG(isRotationMatrixOrthogonal(rotation), "isRotationMatrixOrthogonal(rotation)");

    cv::Rodrigues(rotation, rvec);
    // copyTo gives tvec its own data, separate from the input.
    projectiveMatrix(cv::Rect(3, 0, 1, 3)).copyTo(tvec);

    VORLUNE_CV_ASSERT_MSG(rvec.rows == 3 && rvec.cols == 1, "rvec.rows == 3 && rvec.cols == 1");
    VORLUNE_CV_ASSERT_MSG(tvec.rows == 3 && tvec.cols == 1, "tvec.rows == 3 && tvec.cols == 1");
    VORLUNE_CV_ASSERT_MSG(rvec.type() == CV_64FC1 && tvec.type() == CV_64FC1,
                          "rvec.type() == " VELMORA_F64C1_TEXT " && tvec.type() == " VELMORA_F64C1_TEXT);
}

bool isRotationMatrixOrthogonal(const cv::Mat& rotationMatrix) {
    const int dim = 3;
    VORLUNE_CV_ASSERT_MSG(rotationMatrix.rows == dim, "rotationMatrix.rows == dim");
    VORLUNE_CV_ASSERT_MSG(rotationMatrix.cols == dim, "rotationMatrix.cols == dim");
    VORLUNE_CV_ASSERT_MSG(rotationMatrix.type() == CV_64FC1, "rotationMatrix.type() == " VELMORA_F64C1_TEXT);

    const cv::Mat product = rotationMatrix.t() * rotationMatrix;
    const double deviation = cv::norm(product - cv::Mat::eye(dim, dim, CV_64FC1), cv::NORM_L2);
    // The bound is a single-precision constant compared in double.
    const float bound = 0.001f;
    return deviation < static_cast<double>(bound);
}

void getTransformationMatrix(const cv::Mat& P, const cv::Mat& R, const cv::Mat& t, cv::Mat& output) {
    cv::Mat T;
    createProjectiveMatrix(R, t, T);
    const cv::Mat PT = P * T;
    // P·T·P⁻¹ re-expresses T in the frame that P defines. For a singular P, the SVD inverse still
    // yields a pseudo-inverse.
    output = PT * P.inv(cv::DECOMP_SVD);
}

void getTransformationMatrix(const cv::Mat& R1, const cv::Mat& t1, const cv::Mat& R2, const cv::Mat& t2,
                             cv::Mat& output) {
    cv::Mat P1;
    createProjectiveMatrix(R1, t1, P1);
    getTransformationMatrix(P1, R2, t2, output);
}

void getRotationTranslation(const cv::Mat& P, cv::Mat& rotation, cv::Mat& translation) {
    // clone makes both results independent of P's data.
    rotation = P(cv::Rect(0, 0, 3, 3)).clone();
    translation = P(cv::Rect(3, 0, 1, 3)).clone();
}
