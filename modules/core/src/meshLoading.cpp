// Building a mesh from a model file: the loading pipeline of both constructors, and re-reading.

#include <glog/logging.h>

#include <cmath>
#include <istream>

#include "ondrel/core/mesh.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"

namespace vorlune {

// Both flags are reset before the filename test, so an empty filename returns at once with only
// these two fields set. The stream branch asks loadModel for no texture or coordinates, so
// readTexture only produces the warning below.
void Mesh::initialize(std::istream* stream, const std::string& filename, bool findEdges, bool readNormals,
                      bool readTexture, std::string* textureName) {
    encrypt = false;
    physicalUnits = PHYSICAL_UNITS_METERS;
    if (filename.empty()) return;

    if (stream) {
        if (readTexture) LOG(WARNING) << "Could not read texture, use filesystem version to load texture";
        ondrel::loadModel(filename, *stream, &vertices, readNormals ? &verticesNormals : nullptr, &faces, nullptr,
                          textureName, &physicalUnits);
    } else {
        // A missing path throws here, before loadModel is called.
        VORLUNE_CHECK(doesFileExist(filename)) << "file doesn't exist: " << filename;
        ondrel::loadModel(filename, &vertices, readNormals ? &verticesNormals : nullptr, &faces,
                          readTexture ? &parametrization.uvMapping : nullptr,
                          readTexture ? &parametrization.texture : nullptr, textureName, &physicalUnits);
        if (readTexture) {
            cv::Mat& texture = parametrization.texture;
            // The texture counts as present only with pixel data and a nonzero element count. The
            // coordinates are turned into pixels only when both the texture and the coordinates
            // exist.
            const bool haveTexture = texture.data && texture.dims > 0 && texture.total() > 0;
            if (haveTexture && !parametrization.uvMapping.empty()) {
                // Files hold normalised coordinates; a mesh with its texture holds pixels.
                denormalizeMapping(parametrization.uvMapping, texture);
            } else if (!haveTexture) {
                LOG(INFO) << "initialize" << " texture not loaded, we won't scale uv coords";
            }
            if (!haveTexture) LOG(WARNING) << "requsted to read texture but it is empty in a mesh from " << filename;
            if (parametrization.uvMapping.empty())
                LOG(WARNING) << "requsted to read uvMapping but it is empty in a mesh from " << filename;
        }
    }

    // Normals are rebuilt from the faces whenever their count differs from the vertex count, which
    // includes a file that has no normals at all.
    if (readNormals && verticesNormals.size() != vertices.size()) {
        computeVerticesNormals(vertices, faces, verticesNormals);
        LOG(WARNING) << "Normals were recomputed!";
    }
    // The float literal 1e-6f is widened to double. A length that is off from one by more than
    // this is only logged. A length below it is replaced by +Z and counted, so the placeholders
    // can be found later.
    const double tolerance = 1e-6f;
    size_t zeroNormals = 0;
    for (cv::Point3f& normal : verticesNormals) {
        const double length = std::sqrt(double(normal.x) * normal.x + double(normal.y) * normal.y +
                                         double(normal.z) * normal.z);
        if (std::fabs(length - 1.0) > tolerance) LOG(ERROR) << "norm of a normal is not one";
        if (length < tolerance) {
            normal = cv::Point3f(0, 0, 1);
            ++zeroNormals;
        }
    }
    if (zeroNormals != 0)
        LOG(WARNING) << "zero normals count: " << zeroNormals << " (out of " << verticesNormals.size() << ")"
                     << std::endl;
    // When every normal was a zero placeholder, the list is emptied instead of kept. An empty list
    // also meets this test (0 == 0) and stays empty.
    if (zeroNormals == verticesNormals.size()) verticesNormals.clear();

    // The vertex-to-face lists are filled only after faces are final. Edge finding runs after them
    // and is optional.
    fillVertex2faces();
    if (findEdges) {
        LOG(INFO) << "find edges...  " << std::endl;
        findEdgesFast(false);
        LOG(INFO) << "done." << std::endl;
    }
}

void Mesh::read(const std::string& filename) {
    // The load builds a temporary first and assigns it after, so a load that throws leaves this
    // mesh as it was.
    Mesh loaded(filename, true, true, false, nullptr);
    *this = loaded;
}

void Mesh::readTexturedMesh(const std::string& filename) {
    Mesh loaded(filename, false, false, true, nullptr);
    *this = loaded;
}

}  // namespace vorlune
