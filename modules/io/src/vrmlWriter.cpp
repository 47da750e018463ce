// Writing VRML 2.0 files of one indexed face set.

#include <climits>
#include <cstdint>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "flatModelArrays.hpp"
#include "modelFileBytes.hpp"
#include "ondrel/io/textureImageFile.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "textBuffer.hpp"
#include "writtenFaceChecks.hpp"

namespace {

using ondrel::detail::TextBuffer;

// A list opens with "[", puts a line end before every perLine-th item and one after the last.
template <typename Items, typename WriteItem>
void writeList(TextBuffer& out, const Items& items, size_t perLine, WriteItem writeItem) {
    out << '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i % perLine == 0) out << '\n';
        writeItem(items[i]);
    }
    out << '\n';
}

}  // namespace

namespace ondrel {

void saveModelToVRML(const std::string& path, const std::vector<cv::Point3f>* vertices,
                     const std::vector<std::vector<size_t>>* faces,
                     const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
                     const cv::Mat* texture, const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
                     bool encrypt) {
    // A mesh without texture coordinates hands over an empty list: that writes none.
    const bool saveUvMapping = uvMapping != nullptr && !uvMapping->empty();
    const std::string textureFileName = pathToFilename(textureName);
    // Every refusal comes before the first byte is written.
    if (faces) detail::checkFacesToWrite(path, *faces, vertices, 3, "a VRML face needs at least three");
    size_t corners = 0;
    if (saveUvMapping) {
        VORLUNE_CHECK(faces != nullptr) << path << ": texture coordinates without faces";
        VORLUNE_CHECK_EQ(uvMapping->size(), faces->size()) << path << ": one uvMapping entry per face";
        for (size_t j = 0; j < faces->size(); ++j) {
            VORLUNE_CHECK_EQ((*uvMapping)[j].size(), (*faces)[j].size()) << path << ": face " << j;
            corners += (*faces)[j].size();
        }
        VORLUNE_CHECK_LE(corners, size_t(INT_MAX)) << path << ": texture coordinates are numbered in 32 bits";
        VORLUNE_CHECK(textureFileName.find_first_of("\"\r\n") == std::string::npos)
            << path << ": texture file name " << textureFileName;
    }
    if (comments) {
        for (const std::string& comment : *comments) {
            VORLUNE_CHECK(comment.find_first_of("\r\n") == std::string::npos) << path << ": a comment holds a line end";
        }
    }
    const bool writeTexture = texture != nullptr && !texture->empty();
    if (writeTexture) {
        // The image library's own failure, as the other writers of textured models report it.
        VORLUNE_CV_ASSERT_MSG(!textureName.empty() && cv::haveImageWriter(textureName),
                              path + ": texture name \"" + textureName + "\" needs an image extension");
    }

    // Numbers take ten significant digits, as a stream of precision 10 writes them; a vertex takes
    // some 40 bytes, a corner some 30 with its texture coordinate and index.
    TextBuffer out(1024 + (vertices ? vertices->size() * 40 : 0) + (faces ? faces->size() * 32 : 0) + corners * 30,
                   10);
    out << "#VRML V2.0 utf8\n# Created by Vorlune\n# Physical units: " << physicalUnits2string(physicalUnits) << '\n';
    if (comments)
        for (const std::string& comment : *comments) out << "# " << comment << '\n';
    out << "NavigationInfo {type [ \"EXAMINE\", \"ANY\" ]}\n"
           "Transform {\nscale 1 1 1\ntranslation 0 0 0\nchildren\n[\nShape\n{\ngeometry IndexedFaceSet\n{\n"
           "creaseAngle .5\nsolid FALSE\ncoord Coordinate\n";
    if (vertices) {
        out << "{\npoint\n";
        writeList(out, *vertices, 4, [&](const cv::Point3f& v) {
            out.number(v.x) << ' ';
            out.number(v.y) << ' ';
            out.number(v.z) << ", ";
        });
        out << "]\n}\n";
    }
    if (saveUvMapping) {
        out << "texCoord TextureCoordinate\n{\npoint\n";
        writeList(out, *uvMapping, 4, [&](const std::vector<cv::Point2d>& faceCorners) {
            for (const cv::Point2d& uv : faceCorners) {
                out.number(uv.x) << ' ';
                out.number(1 - uv.y) << ' ';
            }
        });
        out << "]\n}\ntexCoordIndex\n";
        std::int32_t number = 0;
        writeList(out, *uvMapping, 4, [&](const std::vector<cv::Point2d>& faceCorners) {
            for (size_t k = 0; k < faceCorners.size(); ++k) out.integer(number++) << ' ';
            out << "-1 ";
        });
        out << "]\n";
    }
    if (faces) {
        out << "coordIndex\n";
        writeList(out, *faces, 6, [&](const std::vector<size_t>& face) {
            for (size_t index : face) out.integer(index) << ' ';
            out << "-1 ";
        });
        out << "]\n";
    }
    out << "}\nappearance Appearance\n{\nmaterial Material\n{\nambientIntensity 0.2\ndiffuseColor 0.9 0.9 0.9\n"
           "specularColor .1 .1 .1\nshininess .5\n}\n";
    if (saveUvMapping) out << "texture ImageTexture { url \"" << textureFileName << "\" }\n";
    out << "}\n}\n]\n}\n";

    // The image goes first: a failed image write then leaves no model file naming it behind.
    if (writeTexture) detail::writeTextureImage(path, textureName, *texture);
    // What saveStreamToFile does, without first copying the text into a stream.
    detail::writeModelBytes(path, out.data(), out.size(), encrypt);
}

void saveFloatModelToVRML(const std::string& path, const std::vector<float>* vertices,
                          const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv,
                          const std::string& textureName, const cv::Mat* texture,
                          const std::vector<std::string>* comments, PhysicalUnits physicalUnits, bool encrypt) {
    const detail::UnflattenedModel model = detail::unflattenModel(path, vertices, faces, uv);
    saveModelToVRML(path, vertices ? &model.vertices : nullptr, faces, (uv && faces) ? &model.uvMapping : nullptr,
                    textureName, texture, comments, physicalUnits, encrypt);
}

}  // namespace ondrel
