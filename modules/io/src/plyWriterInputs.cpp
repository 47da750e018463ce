// Checks and the final write shared by the binary and ASCII PLY writers.

#include "plyWriterInputs.hpp"

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>


#include "modelFileBytes.hpp"
#include "writtenFaceChecks.hpp"
#include "ondrel/io/textureImageFile.hpp"
#include "ondrel/utils/fileSystem.hpp"

namespace ondrel {
namespace detail {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& fault) {
    throw std::invalid_argument("cannot write PLY file " + path + ": " + fault);
}

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

void plyAssert(bool condition, const char* text, const char* function, int line) {
    if (!condition) cv::error(cv::Error::StsAssert, text, function, __FILE__, line);
}

void refuseUnwritablePly(const std::string& path, const PlyWriterInputs& in) {
    const std::size_t vertexCount = in.vertices ? in.vertices->size() : 0;
    const std::size_t faceCount = in.faces ? in.faces->size() : 0;
    if (in.vertices && in.verticesColors && in.verticesColors->size() < vertexCount)
        refuse(path, std::to_string(in.verticesColors->size()) + " vertex colours for " + std::to_string(vertexCount) +
                         " vertices");
    if (in.vertices && in.verticesWeights && in.verticesWeights->size() < vertexCount)
        refuse(path, std::to_string(in.verticesWeights->size()) + " vertex weights for " +
                         std::to_string(vertexCount) + " vertices");
    if (!in.faces && (in.facesFlags || in.facesTextureIndices))
        refuse(path, "per-face flags or texture numbers given without faces");
    if (in.facesFlags && in.facesFlags->size() < faceCount)
        refuse(path, std::to_string(in.facesFlags->size()) + " face flags for " + std::to_string(faceCount) + " faces");
    if (in.facesTextureIndices && in.facesTextureIndices->size() < faceCount)
        refuse(path, std::to_string(in.facesTextureIndices->size()) + " texture numbers for " +
                         std::to_string(faceCount) + " faces");
    if (in.faces && in.uvMapping && in.uvMapping->size() < faceCount)
        refuse(path, "texture coordinates for " + std::to_string(in.uvMapping->size()) + " of " +
                         std::to_string(faceCount) + " faces");
    if (in.faces) {
        // The corner count is one byte, and so is the texture-value count (twice the corners).
        const std::size_t maxCorners = in.uvMapping ? 127 : 255;
        const std::size_t maxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        for (std::size_t i = 0; i < faceCount; ++i) {
            const std::vector<size_t>& face = (*in.faces)[i];
            if (face.size() > maxCorners)
                refuse(path, "face " + std::to_string(i) + " has " + std::to_string(face.size()) +
                                 " corners, at most " + std::to_string(maxCorners) + " fit");
            for (size_t index : face)
                if (index > maxIndex)
                    refuse(path, "face " + std::to_string(i) + " holds the vertex index " + std::to_string(index) +
                                     ", past the 32-bit indices of the format");
        }
    }
    // Texture number t names the header's t-th "TextureFile" line, written for each name that has
    // a file name. A header without any such line names no file for any number: the numbers are
    // written as they are, as such a file holds them and the reader returns them.
    std::size_t textureFiles = 0;
    if (in.textureNames)
        for (const std::string& name : *in.textureNames) textureFiles += !pathToFilename(name).empty();
    if (in.facesTextureIndices && textureFiles != 0) {
        for (std::size_t i = 0; i < faceCount; ++i) {
            const int number = (*in.facesTextureIndices)[i];
            if (number >= 0 && std::size_t(number) >= textureFiles)
                refuse(path, "face " + std::to_string(i) + " has the texture number " + std::to_string(number) +
                                 ", the header names " + std::to_string(textureFiles) + " texture files");
        }
    }
    if (in.comments)
        for (const std::string& comment : *in.comments)
            if (holdsLineBreak(comment)) refuse(path, "a comment holds a line break");
    if (in.textureNames)
        for (const std::string& name : *in.textureNames)
            if (holdsLineBreak(pathToFilename(name))) refuse(path, "a texture name holds a line break");
}

void takeGivenLists(PlyWriterInputs& in, const std::string& textureName, std::vector<std::string>& singleName) {
    const std::size_t vertexCount = in.vertices ? in.vertices->size() : 0;
    const std::size_t faceCount = in.faces ? in.faces->size() : 0;
    in.verticesNormals = givenList(in.verticesNormals, vertexCount);
    in.verticesColors = givenList(in.verticesColors, vertexCount);
    in.verticesWeights = givenList(in.verticesWeights, vertexCount);
    in.uvMapping = givenList(in.uvMapping, faceCount);
    in.facesFlags = givenList(in.facesFlags, faceCount);
    in.facesTextureIndices = givenList(in.facesTextureIndices, faceCount);
    // A reader that knows one texture file, or none, leaves the list empty and returns the name
    // alone: the header names that file, as it does when no list is given.
    if (!in.textureNames || in.textureNames->empty()) {
        singleName.assign(1, textureName);
        in.textureNames = &singleName;
    }
}

void checkPlyWriterInputs(const std::string& path, const PlyWriterInputs& in, bool facesRule,
                          const char* facesRuleText, const char* function) {
    const bool saveVertices = in.vertices != nullptr, saveVerticesNormals = in.verticesNormals != nullptr;
    plyAssert(saveVertices || !saveVerticesNormals, "saveVertices || !saveVerticesNormals", function, __LINE__);
    plyAssert(!saveVerticesNormals || (in.vertices->size() == in.verticesNormals->size()),
              "!saveVerticesNormals || (vertices->size() == verticesNormals->size())", function, __LINE__);
    plyAssert(facesRule, facesRuleText, function, __LINE__);
    refuseUnwritablePly(path, in);
    // A face of any corner count up to the limits above is a record of the format: edges, points and
    // faces of no corners read back as they were written.
    if (in.faces) checkFacesToWrite(path, *in.faces, in.vertices, 0, "");
    if (in.faces && in.uvMapping)
        for (std::size_t i = 0; i < in.faces->size(); ++i)
            plyAssert((*in.faces)[i].size() == (*in.uvMapping)[i].size(), "(*faces)[i].size() == (*uvMapping)[i].size()",
                      function, __LINE__);
}

void writePlyAndTexture(const std::string& path, const char* data, std::size_t size, bool encrypt,
                        const cv::Mat* texture, const std::string& textureName) {
    // A model read without a texture hands over an empty image: there is nothing to write.
    if (texture && texture->empty()) texture = nullptr;
    try {
        writeModelBytes(path, data, size, encrypt);
    } catch (...) {
        // The model file's failure is the one reported.
        if (texture) {
            try {
                writeTextureImage(path, textureName, *texture);
            } catch (const std::runtime_error&) {
            }
        }
        throw;
    }
    if (texture) writeTextureImage(path, textureName, *texture);
}

}  // namespace detail
}  // namespace ondrel
