/*
 * Turns a resource into an OpenCV image: its extracted bytes and name go to bufferToImage.
 */
#include "ondrel/resource_system/resource_utils.hpp"

#include "ondrel/utils/imageBuffer.hpp"

namespace vorlune {

cv::Mat resourceToImage(Resource& resource, int flags) {
    const std::string bytes = resource.extractData();
    return bufferToImage(resource.name, bytes, flags);
}

}  // namespace vorlune
