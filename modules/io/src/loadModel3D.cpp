// Loading model files by extension, the texture a model names, and decryption of model files.

#include "ondrel/io/loadModel3D.hpp"

#include <new>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

#include "modelFileBytes.hpp"
#include "modelFormatBranches.hpp"
#include "ondrel/io/plyFiles.hpp"
#include "ondrel/opencv_additions/imgcodecs.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"
#include "ondrel/utils/strings.hpp"

namespace {

// The model's folder with its trailing "/": "dir/sub/a.ply" gives "dir/sub/". Without a "/", an
// existing folder of that name gives the name and "/", anything else "./".
std::string getBasePath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (doesDirectoryExist(path)) return path + "/";
    return "./";
}

// A texture name stays inside the model's folder: not absolute, no ".." component.
bool staysInModelFolder(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        if (name.compare(start, stop - start, "..") == 0) return false;
        start = stop + 1;
    }
    return true;
}

}  // namespace

void loadTexture(const std::string& modelPath, const std::string& textureName, cv::Mat* texture,
                 std::string* texturePath) {
    if (textureName.empty()) {
        if (texture || texturePath) LOG(INFO) << "Error: textureName doesn't exist in mesh file.";
        return;
    }
    if (!staysInModelFolder(textureName)) {
        LOG(WARNING) << modelPath << ": texture \"" << textureName
                     << "\" lies outside the model's folder and is not loaded";
        return;
    }
    const std::string fullPath = pathJoin(getBasePath(modelPath), textureName);
    if (texture) {
        cv::Mat image;
        // A FIFO or device behind the name could block or never end.
        if (vorlune::isRegularFile(fullPath)) {
            // The image library throws for an image it cannot allocate (a small file may claim
            // gigapixels); for the model that is a texture it cannot read.
            try {
                image = cv::imread(fullPath, cv::IMREAD_UNCHANGED, nullptr);
            } catch (const cv::Exception& e) {
                LOG(ERROR) << modelPath << ": texture " << fullPath << " cannot be read: " << e.err;
            } catch (const std::bad_alloc&) {
                LOG(ERROR) << modelPath << ": texture " << fullPath << " cannot be read: out of memory";
            }
        }
        *texture = image;
    }
    if (texturePath) *texturePath = fullPath;
}

void decryptIfstream(std::ifstream& in, std::iostream& out) {
    std::string cipherText;
    ondrel::detail::readStreamBytes(in, cipherText);
    const std::string plain = ondrel::detail::decryptModelBytes(cipherText.data(), cipherText.size());
    out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
}

namespace ondrel {

void loadModel(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<cv::Point3f>* verticesNormals,
               std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping,
               cv::Mat* texture, std::string* textureName, PhysicalUnits* physicalUnits) {
    using vorlune::endsWith;
    if (endsWith(path, ".ply") || endsWith(path, ".PLY")) {
        loadModelFromBinPLY(path, vertices, verticesNormals, faces, uvMapping, texture, textureName, physicalUnits,
                            nullptr, nullptr, nullptr, nullptr, false);
    } else if (endsWith(path, ".obj") || endsWith(path, ".OBJ")) {
        branches::loadObj(path, vertices, verticesNormals, faces, uvMapping, texture, textureName, physicalUnits);
    } else if (endsWith(path, ".vrml") || endsWith(path, ".wrl") || endsWith(path, ".VRML") ||
               endsWith(path, ".WRL")) {
        branches::loadVrml(path, vertices, faces, uvMapping, texture, textureName, physicalUnits);
    } else if (endsWith(path, ".smd") || endsWith(path, ".SMD")) {
        branches::loadSmd(path, vertices, verticesNormals, faces, uvMapping);
    } else if (endsWith(path, ".stl") || endsWith(path, ".STL")) {
        branches::loadStl(path, vertices, faces);
    } else {
        LOG(ERROR) << "Unknown data format!";
    }
}

void loadModel(const std::string& path, std::istream& stream, std::vector<cv::Point3f>* vertices,
               std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
               std::vector<std::vector<cv::Point2d>>* uvMapping, std::string* textureName,
               PhysicalUnits* physicalUnits) {
    if (vorlune::endsWith(path, ".ply") || vorlune::endsWith(path, ".PLY")) {
        loadModelFromBinPLY(stream, vertices, verticesNormals, faces, uvMapping, textureName, physicalUnits, nullptr,
                            nullptr, nullptr, nullptr);
    } else {
        LOG(ERROR) << "Unknown data format! implement more istream loaders!";
    }
}

}  // namespace ondrel
