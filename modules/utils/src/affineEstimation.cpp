/*
 * Fits a 2x3 double matrix mapping the float points of `src` onto those of `dst` by least squares.
 * The fit is either a full affine map (six free values) or a similarity (rotation with uniform
 * scale, plus a shift). estimateAffineTransform checks both inputs, makes their data continuous
 * and passes raw point pointers to getRTMatrix, which builds the normal equations and solves them
 * with cv::solve into the result.
 */
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/geometry.hpp"

namespace {

// Least-squares similarity or affine map from `src` to `dst`, written into the 2x3 double M.
void getRTMatrix(const cv::Point2f* src, const cv::Point2f* dst, int count, cv::Mat& M, bool fullAffine) {
    // The solution is written through a 6x1 reshape of M and through raw pointers, both of which
    // need M's six values to sit in one run.
    VORLUNE_CV_ASSERT_MSG(M.isContinuous(), "M.isContinuous()");
    // The rows u = a*x + b*y + c and v = d*x + e*y + f share no unknowns, so the 6x6 system splits
    // into two equal 3x3 blocks on the diagonal.
    if (fullAffine) {
        double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0;
        double rhs[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < count; ++i) {
            const float x = src[i].x, y = src[i].y, u = dst[i].x, v = dst[i].y;
            sxx += x * x;
            sxy += x * y;
            sx += x;
            syy += y * y;
            sy += y;
            rhs[0] += x * u;
            rhs[1] += y * u;
            rhs[2] += u;
            rhs[3] += x * v;
            rhs[4] += y * v;
            rhs[5] += v;
        }
        cv::Mat A = cv::Mat::zeros(6, 6, CV_64FC1);
        const double block[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, static_cast<double>(count)}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                A.at<double>(r, c) = block[r][c];
                A.at<double>(r + 3, c + 3) = block[r][c];
            }
        // The reshape shares M's data and already has the size and type cv::solve produces, so the
        // solution lands in M itself, row by row.
        cv::Mat solution = M.reshape(1, 6);
        cv::solve(A, cv::Mat(6, 1, CV_64FC1, rhs), solution, cv::DECOMP_EIG);
        return;
    }
    // Similarity model u = a*x - b*y + tx, v = b*x + a*y + ty; setting the derivatives in a, b,
    // tx, ty to zero gives the 4x4 system below.
    double s2 = 0, sx = 0, sy = 0, b0 = 0, b1 = 0, su = 0, sv = 0;
    for (int i = 0; i < count; ++i) {
        const float x = src[i].x, y = src[i].y, u = dst[i].x, v = dst[i].y;
        s2 += x * x + y * y;
        sx += x;
        sy += y;
        b0 += x * u + y * v;
        b1 += x * v - y * u;
        su += u;
        sv += v;
    }
    const double n = count;
    const cv::Mat A = (cv::Mat_<double>(4, 4) << s2, 0, sx, sy, 0, s2, -sy, sx, sx, -sy, n, 0, sy, sx, 0, n);
    const cv::Mat b = (cv::Mat_<double>(4, 1) << b0, b1, su, sv);
    cv::Mat m;
    cv::solve(A, b, m, cv::DECOMP_EIG);
    const double* p = m.ptr<double>();
    double* out = M.ptr<double>();
    // The result is laid out as rows [a, -b, tx] and [b, a, ty].
    out[0] = p[0];
    out[1] = -p[1];
    out[2] = p[2];
    out[3] = p[1];
    out[4] = p[0];
    out[5] = p[3];
}

}  // namespace

cv::Mat estimateAffineTransform(cv::InputArray src, cv::InputArray dst, bool fullAffine) {
    cv::Mat M(2, 3, CV_64FC1);
    cv::Mat srcPointsMat = src.getMat(), dstPointsMat = dst.getMat();
    // Depth 5 is CV_32F in OpenCV, the only element type the Point2f pointers below can read.
    VORLUNE_CHECK_EQ(srcPointsMat.depth(), 5);
    VORLUNE_CHECK_EQ(dstPointsMat.depth(), 5);
    // Counts floats in pairs, so an N x 1 CV_32FC2 matrix and an N x 2 CV_32FC1 matrix both give N
    // points.
    const int srcNumberOfPoints = static_cast<int>(srcPointsMat.total() * srcPointsMat.channels() / 2);
    const int dstNumberOfPoints = static_cast<int>(dstPointsMat.total() * dstPointsMat.channels() / 2);
    VORLUNE_CHECK_EQ(srcNumberOfPoints, dstNumberOfPoints);
    // The pairs are read as one run from the start of the data.
    if (!srcPointsMat.isContinuous()) srcPointsMat = srcPointsMat.clone();
    if (!dstPointsMat.isContinuous()) dstPointsMat = dstPointsMat.clone();
    getRTMatrix(srcPointsMat.ptr<cv::Point2f>(), dstPointsMat.ptr<cv::Point2f>(), srcNumberOfPoints, M, fullAffine);
    return M;
}
