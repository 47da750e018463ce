#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

enum AlignBodyType : int32_t {
    // The identity pose.
    ALIGN_BODY_NONE = 0,
    // Main axis to +y; the rest from the input's x direction.
    ALIGN_BODY_MAIN_AXIS = 1,
    // Main axis to +y, third principal axis to +z.
    ALIGN_BODY_PRINCIPAL_AXES = 2,
};

// The rigid pose x -> R (x - c) that moves the vertices' centroid c to the origin and their main
// axis (found by 100 rounds of principal component analysis that leave out vertices far from the
// axis or at its far negative end) onto +y. The analysis gives each axis up to its sign: the main
// axis is negated when its y is positive (a body standing along +y is turned upside down) and the
// third axis when its z is positive; a zero there keeps the sign the analysis gave. Types 1 and 2
// refuse fewer than three vertices or a non-finite coordinate (std::invalid_argument); other types
// than 0 to 2, and type 1 on a body whose main axis lies along x, raise cv::Exception. Cost: up to
// 100 rounds of a few linear passes over the vertices; once a round's axis repeats the last one's,
// the rounds left would repeat it too and are skipped. Memory: 24 bytes per vertex for the analysis.
VELMORA_EXPORT PoseRT computeBodyPose(const std::vector<cv::Point3f>& vertices, AlignBodyType type);

// Extent (max - min) of the vertices along each axis; (0, 0, 0) without vertices.
VELMORA_EXPORT void findModelSize(const std::vector<cv::Point3f>& vertices, cv::Point3f& size);
