#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/core/types.hpp"
#include "ondrel/opencv_additions/imgcodecs.hpp"
#include "ondrel/utils/export.hpp"

// ---- Pose frame conversions and device-orientation poses ---------------------------------------
// T maps depth-camera coordinates into colour-camera coordinates and is fixed for the sequence.
// Each conversion replaces `output` with one pose per input pose, in order; `output` may be the
// input vector. Errors of PoseRT composition and inversion (cv::Exception) pass through.

// output[i] = T · P[i] · T⁻¹: poses relative to the first depth frame -> first colour frame.
VELMORA_EXPORT void convert_depth2firstDepth_to_bgr2firstBgr(const std::vector<PoseRT>& input, const PoseRT& T,
                                                             std::vector<PoseRT>& output);
// output[i] = T⁻¹ · P[i] · T: the inverse of the conversion above.
VELMORA_EXPORT void convert_bgr2firstBgr_to_depth2firstDepth(const std::vector<PoseRT>& input, const PoseRT& T,
                                                             std::vector<PoseRT>& output);
// output[i] = T · (P[0]⁻¹ · P[i]) · T⁻¹: depth-to-cube poses -> poses relative to the first colour frame.
VELMORA_EXPORT void convert_depth2cube_to_bgr2firstBgr(const std::vector<PoseRT>& input, const PoseRT& T,
                                                       std::vector<PoseRT>& output);
// output[i] = C⁻¹ · (T⁻¹ · P[i] · T), C the cube-to-first-depth pose; with C = P[0]⁻¹ of a
// depth-to-cube sequence P this undoes convert_depth2cube_to_bgr2firstBgr.
VELMORA_EXPORT void convert_bgr2firstBgr_to_depth2cube(const std::vector<PoseRT>& input, const PoseRT& T, PoseRT C,
                                                       std::vector<PoseRT>& output);

// Radians to degrees and back, in single precision (the division and product by pi in double).
VELMORA_EXPORT float rad2deg(float radians);
VELMORA_EXPORT float deg2rad(float degrees);
// Focal length in pixels of a field of view in degrees over `size` pixels: (size - 1) / (2 tan(fov/2)).
// Unchecked: a zero field of view gives infinity, a size of 1 gives 0.
VELMORA_EXPORT float fov2focal(float fovDegrees, int size);

// Sets only the rotation of `pose` to the one that brings a capture made in `orientation` into
// the MeshLab frame: half turns about (1, -1, 0) (portrait), (1, 1, 0) (portrait upside down) or
// the x axis (the others). Unknown values are logged at ERROR and get the x-axis half turn.
VELMORA_EXPORT void getMeshlabPose(const DeviceOrientation& orientation, PoseRT& pose);

// ---- Colour-space conversion of textures -------------------------------------------------------

// Converts an 8-bit three-channel BGR image in place from Adobe RGB (1998) (colorSpace 1) or
// Display P3 (2) to sRGB, rows in parallel; returns when all rows are done. Images of any other
// type and colour space 0 are left unchanged silently; an unknown colour space is logged at ERROR
// and leaves the image unchanged. Sub-images are converted within their region only.
VELMORA_EXPORT void convertColorSpace(cv::Mat& image, const cv::ICCProfileColorSpace& colorSpace);

// Adobe RGB (1998) decoding curve: 0 for x <= 0, else x^(563/256), in single precision.
VELMORA_EXPORT float linearAdobeRGB(float x);

// sRGB decoding curve in single precision: x / 12.92 up to 0.04045, else ((x + 0.055) / 1.055)^2.4.
VELMORA_EXPORT float linearsRGB(float x);

// sRGB encoding curve in single precision: 12.92 x up to 0.0031308, else 1.055 x^(1/2.4) - 0.055.
VELMORA_EXPORT float gammasRGB(float x);
