#pragma once

#include <opencv2/core.hpp>

#include "ondrel/resource_system/resource.hpp"
#include "ondrel/utils/export.hpp"

namespace vorlune {

// Decodes the resource's bytes (taken with extractData) as an image with bufferToImage and
// `flags` (-1: channels and depth as stored). Returns an empty matrix for bytes that are no
// image; a resource without bytes raises cv::Exception, one that is not good
// vorlune::CheckFailedException.
VELMORA_EXPORT cv::Mat resourceToImage(Resource& resource, int flags);

}  // namespace vorlune
