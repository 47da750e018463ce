#include <cstdint>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

#include "ondrel/io/objFiles.hpp"
#include "ondrel/io/textureImageFile.hpp"
#include "flatModelArrays.hpp"
#include "modelFileBytes.hpp"
#include "textBuffer.hpp"
#include "writtenFaceChecks.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"

namespace ondrel {

void saveModelToOBJ(const std::string& path, const std::vector<cv::Point3f>* vertices,
                    const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
                    const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                    const cv::Mat* texture, const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                    bool encrypt, const std::vector<cv::Vec4b>* verticesColors,
                    const std::vector<float>* verticesWeights, const std::vector<std::string>* textureNames,
                    const std::vector<int>* facesTextureIndices) {
    // A reader leaves the lists of parts a file lacks empty, and a host hands them back with the
    // rest: an empty list holds nothing to write (givenList), and no texture names are none given.
    VORLUNE_CHECK(!verticesColors || verticesColors->empty()) << "Not implemented yet!";
    VORLUNE_CHECK(!verticesWeights || verticesWeights->empty()) << "Not implemented yet!";
    facesTextureIndices = detail::givenList(facesTextureIndices, faces ? faces->size() : 0);
    if (textureNames && textureNames->empty()) textureNames = nullptr;
    const bool saveVertices = vertices != nullptr;
    const bool saveVerticesNormals = verticesNormals != nullptr;
    const bool saveFaces = faces != nullptr;
    // A mesh without texture coordinates hands over an empty list: that writes none.
    const bool saveUvMapping = uvMapping != nullptr && !uvMapping->empty();
    VORLUNE_CV_ASSERT_MSG(saveVertices || !saveVerticesNormals, "saveVertices || !saveVerticesNormals");
    VORLUNE_CV_ASSERT_MSG(saveFaces || !saveUvMapping, "saveFaces || !saveUvMapping");

    // Every refusal comes before the first byte is written, so a refused call leaves no files.
    size_t texturePoints = 0;
    if (saveUvMapping) {
        VORLUNE_CV_ASSERT_MSG(faces->size() == uvMapping->size(), "faces->size() == uvMapping->size()");
        for (size_t i = 0; i < faces->size(); ++i) {
            VORLUNE_CV_ASSERT_MSG((*faces)[i].size() == (*uvMapping)[i].size(),
                                  "(*faces)[i].size() == (*uvMapping)[i].size()");
            texturePoints += (*uvMapping)[i].size();
        }
    }
    // Our reader, like others, skips an "f" line without corners: such a face would not come back.
    if (saveFaces) detail::checkFacesToWrite(path, *faces, vertices, 1, "an OBJ face line needs at least one");
    if (saveFaces && facesTextureIndices) {
        VORLUNE_CHECK_EQ(faces->size(), facesTextureIndices->size());
        // The MTL file defines material_k for each texture name k (a negative number is written
        // as material_unknown, which it defines as well).
        const size_t materials = textureNames ? textureNames->size() : 1;
        for (size_t j = 0; j < faces->size(); ++j) {
            const int material = (*facesTextureIndices)[j];
            VORLUNE_CHECK(material < 0 || size_t(material) < materials)
                << path << ": face " << j << " uses material_" << material << " of " << materials;
        }
    }
    const bool writeTexture = texture != nullptr && !texture->empty();
    if (writeTexture) {
        VORLUNE_CV_ASSERT_MSG(!textureName.empty() && cv::haveImageWriter(textureName),
                              "the texture name must have an image extension");
    }

    size_t corners = 0;
    if (saveFaces)
        for (const auto& face : *faces) corners += face.size();
    const size_t expectedSize = 256 + (saveVertices ? vertices->size() * 40 : 0) +
                                (saveVerticesNormals ? verticesNormals->size() * 40 : 0) +
                                (saveFaces ? faces->size() * 4 : 0) + corners * (saveUvMapping ? 48 : 10);
    detail::TextBuffer out(expectedSize, 10);

    out << "# Created by Vorlune\n";
    out << "# Physical units: " << physicalUnits2string(physicalUnits) << '\n';
    if (comments)
        for (const std::string& comment : *comments) out << "# " << comment << '\n';
    if (saveVertices) {
        out << "# Vertices: ";
        out.integer(std::uint64_t(vertices->size())) << '\n';
    }
    if (saveFaces) {
        out << "# Faces: ";
        out.integer(std::uint64_t(faces->size())) << '\n';
    }
    if (saveUvMapping) {
        out << "# Texture points: ";
        out.integer(std::uint64_t(texturePoints)) << '\n';
    }
    out << "mtllib ./" << pathToFilename(path) << ".mtl\n";
    if (saveVertices)
        for (const cv::Point3f& v : *vertices) {
            out << "v ";
            out.number(double(v.x)) << ' ';
            out.number(double(v.y)) << ' ';
            out.number(double(v.z)) << '\n';
        }
    if (saveVerticesNormals)
        for (const cv::Point3f& n : *verticesNormals) {
            out << "vn ";
            out.number(double(n.x)) << ' ';
            out.number(double(n.y)) << ' ';
            out.number(double(n.z)) << '\n';
        }

    bool hasUnknownMaterial = false;
    if (saveFaces) {
        if (!facesTextureIndices) out << "usemtl material_0\n";
        std::int64_t textureNumber = 1;
        for (size_t j = 0; j < faces->size(); ++j) {
            if (facesTextureIndices) {
                const int material = (*facesTextureIndices)[j];
                if (j == 0 || material != (*facesTextureIndices)[j - 1]) {
                    out << "usemtl material_";
                    if (material < 0)
                        out << "unknown";
                    else
                        out.integer(std::int64_t(material));
                    out << '\n';
                }
                hasUnknownMaterial = hasUnknownMaterial || material < 0;
            }
            const std::vector<size_t>& face = (*faces)[j];
            if (saveUvMapping)
                for (const cv::Point2d& uv : (*uvMapping)[j]) {
                    out << "vt ";
                    out.number(uv.x) << ' ';
                    out.number(1 - uv.y) << '\n';
                }
            out << 'f';
            for (size_t vertex : face) {
                out << ' ';
                out.integer(std::uint64_t(vertex) + 1);
                if (saveUvMapping) {
                    out << '/';
                    out.integer(textureNumber++);
                }
            }
            out << '\n';
        }
        saveMTL(path + ".mtl", textureNames ? *textureNames : std::vector<std::string>{textureName},
                hasUnknownMaterial);
    }
    out << "# End of File";
    // What saveStreamToFile does, without first copying the text into a stream.
    ondrel::detail::writeModelBytes(path, out.data(), out.size(), encrypt);

    // The model stands without its image, so an image the library cannot encode (a channel count
    // or depth PNG has no encoder for) is skipped with a warning rather than failing the call.
    if (writeTexture) {
        try {
            ondrel::detail::writeTextureImage(path, textureName, *texture);
        } catch (const std::runtime_error& error) {
            LOG(WARNING) << error.what();
        }
    }
}

void saveFloatModelToOBJ(const std::string& path, const std::vector<float>* vertices,
                         const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv,
                         const std::string& textureName, const cv::Mat* texture,
                         const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt) {
    const detail::UnflattenedModel model = detail::unflattenModel(path, vertices, faces, uv);
    saveModelToOBJ(path, vertices ? &model.vertices : nullptr, nullptr, faces, (uv && faces) ? &model.uvMapping : nullptr,
                   textureName, texture, comments, physicalUnits, encrypt, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ondrel
