#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Decodes the encoded image in `buffer` (PNG, JPEG, ... bytes) with cv::imdecode and `flags`
// (-1 keeps channels and depth as stored); `name` is not used. The bytes are wrapped, not copied.
// Returns an empty matrix for bytes no codec recognises, and for DICOM bytes, whose decoder can end
// the process on malformed input. An empty buffer raises cv::Exception
// (-215, "!buf.empty() && buf.isContinuous()"); one past INT_MAX bytes raises cv::Exception (-5).
VELMORA_EXPORT cv::Mat bufferToImage(const std::string& name, const std::string& buffer, int flags);
