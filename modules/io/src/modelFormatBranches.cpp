// The per-format branches of the extension dispatch. Formats whose reader or writer is not part of
// the library yet refuse here with one ERROR line, reading and writing nothing.

#include "modelFormatBranches.hpp"

#include <glog/logging.h>

namespace ondrel {
namespace branches {
namespace {

void unavailable(const char* what, const std::string& path) {
    LOG(ERROR) << what << " is not available in this build; nothing done for " << path;
}

}  // namespace

void loadObj(const std::string& path, std::vector<cv::Point3f>*, std::vector<cv::Point3f>*,
             std::vector<std::vector<size_t>>*, std::vector<std::vector<cv::Point2d>>*, cv::Mat*, std::string*,
             PhysicalUnits*) {
    unavailable("Reading OBJ files", path);
}

void loadVrml(const std::string& path, std::vector<cv::Point3f>*, std::vector<std::vector<size_t>>*,
              std::vector<std::vector<cv::Point2d>>*, cv::Mat*, std::string*, PhysicalUnits*) {
    unavailable("Reading VRML files", path);
}

void loadSmd(const std::string& path, std::vector<cv::Point3f>*, std::vector<cv::Point3f>*,
             std::vector<std::vector<size_t>>*, std::vector<std::vector<cv::Point2d>>*) {
    unavailable("Reading SMD files", path);
}

void loadStl(const std::string& path, std::vector<cv::Point3f>*, std::vector<std::vector<size_t>>*) {
    unavailable("Reading STL files", path);
}

void saveObj(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<cv::Point3f>*,
             const std::vector<std::vector<size_t>>*, const std::vector<std::vector<cv::Point2d>>*,
             const std::string&, const cv::Mat*, const std::vector<std::string>*, PhysicalUnits, bool,
             const std::vector<cv::Vec4b>*, const std::vector<float>*, const std::vector<std::string>*,
             const std::vector<int>*) {
    unavailable("Writing OBJ files", path);
}

void saveVrml(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<std::vector<size_t>>*,
              const std::vector<std::vector<cv::Point2d>>*, const std::string&, const cv::Mat*,
              const std::vector<std::string>*, PhysicalUnits, bool) {
    unavailable("Writing VRML files", path);
}

void saveGltf(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<std::vector<size_t>>*,
              const std::vector<std::vector<cv::Point2d>>*, const cv::Mat*, bool) {
    unavailable("Writing glTF files", path);
}

void saveStl(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<std::vector<size_t>>*) {
    unavailable("Writing STL files", path);
}

void saveFbx(const std::string& path, const std::vector<cv::Point3f>*, const std::vector<std::vector<size_t>>*,
             const std::vector<std::vector<cv::Point2d>>*, const std::string&, const cv::Mat*) {
    unavailable("Writing FBX files", path);
}

void saveFloatObj(const std::string& path, const std::vector<float>*, const std::vector<std::vector<size_t>>*,
                  const std::vector<float>*, const std::string&, const cv::Mat*, const std::vector<std::string>*,
                  PhysicalUnits, bool) {
    unavailable("Writing OBJ files", path);
}

void saveFloatVrml(const std::string& path, const std::vector<float>*, const std::vector<std::vector<size_t>>*,
                   const std::vector<float>*, const std::string&, const cv::Mat*, const std::vector<std::string>*,
                   PhysicalUnits, bool) {
    unavailable("Writing VRML files", path);
}

void saveFloatGltf(const std::string& path, const std::vector<float>*, const std::vector<std::vector<size_t>>*,
                   const std::vector<float>*, const cv::Mat*, bool) {
    unavailable("Writing glTF files", path);
}

}  // namespace branches
}  // namespace ondrel
