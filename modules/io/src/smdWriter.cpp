// Writing SMD files.

#include <locale>
#include <sstream>

#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "smdLines.hpp"

namespace {

constexpr size_t triangleVerticesCount = 3;

// Every refusal comes before the first byte is written: a file the reader would misread, or one
// the writer would have to read outside its inputs for, is not written.
void checkInputs(const std::string& path, const std::vector<cv::Point3f>* vertices,
                 const std::vector<cv::Point3f>* normals, const std::vector<std::vector<size_t>>* faces,
                 const std::vector<std::vector<cv::Point2d>>* uvMapping, const vorlune::MaterialData* materials,
                 const vorlune::BonesData* bones) {
    if (bones) {
        for (const auto& entry : bones->bones) {
            VORLUNE_CHECK(!entry.second.name.empty() &&
                          entry.second.name.find_first_of(" \t\r\n") == std::string::npos)
                << path << ": bone " << entry.first << " needs a name without blanks or line ends";
        }
    }
    if (materials) {
        for (const std::string& name : materials->materialNames) {
            VORLUNE_CHECK(name.find_first_of("\r\n") == std::string::npos) << path << ": material name " << name;
            // The reader would end the triangles at "end" and skip a comment, losing faces.
            VORLUNE_CHECK(!ondrel::detail::isSmdSectionEnd(name) && !ondrel::detail::isSmdCommentLine(name))
                << path << ": material name \"" << name << "\" would read back as an end or a comment line";
        }
    }
    if (!vertices || !faces) return;
    VORLUNE_CHECK(bones != nullptr) << path << ": triangles are written only with bonesData";
    for (const std::vector<size_t>& face : *faces) {
        VORLUNE_CHECK(face.size() == triangleVerticesCount) << path;
        for (size_t index : face) VORLUNE_CHECK_LT(index, vertices->size()) << path;
    }
    if (normals) {
        VORLUNE_CHECK_EQ(normals->size(), vertices->size()) << path << ": one normal per vertex";
    }
    VORLUNE_CHECK_EQ(bones->links.size(), vertices->size()) << path << ": one link list per vertex";
    if (uvMapping) {
        VORLUNE_CHECK_EQ(uvMapping->size(), faces->size()) << path << ": one uvMapping entry per face";
        for (const auto& corners : *uvMapping) {
            VORLUNE_CHECK_EQ(corners.size(), triangleVerticesCount) << path;
        }
    }
    if (materials) {
        VORLUNE_CHECK_EQ(materials->facesMaterialIndices.size(), faces->size()) << path << ": one material per face";
        for (std::int16_t material : materials->facesMaterialIndices) {
            VORLUNE_CHECK(material >= 0 && size_t(material) < materials->materialNames.size())
                << path << ": material " << material << " of " << materials->materialNames.size();
        }
    }
}

}  // namespace

namespace ondrel {

void saveModelToSMD(const std::string& path, const std::vector<cv::Point3f>* vertices,
                    const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
                    const std::vector<std::vector<cv::Point2d>>* uvMapping, const vorlune::MaterialData* materialData,
                    const vorlune::BonesData* bonesData, const std::string* skeletonText, bool encrypt) {
    checkInputs(path, vertices, verticesNormals, faces, uvMapping, materialData, bonesData);

    std::stringstream out;
    out.imbue(std::locale::classic());
    out << "version 1\r\n";
    if (bonesData) {
        out << "nodes\r\n";
        for (const auto& entry : bonesData->bones)
            out << "  " << entry.first << ' ' << entry.second.name << ' ' << entry.second.parent << "\r\n";
        out << "end\r\n";
    }
    if (skeletonText)
        out << *skeletonText;
    else
        out << "skeleton\nend\n";
    if (vertices && faces && bonesData) {
        out << "triangles\r\n";
        for (size_t j = 0; j < faces->size(); ++j) {
            out << (materialData ? materialData->materialNames[size_t(materialData->facesMaterialIndices[j])]
                                 : std::string("stub"))
                << "\r\n";
            for (size_t k = 0; k < triangleVerticesCount; ++k) {
                const size_t i = (*faces)[j][k];
                const cv::Point3f& p = (*vertices)[i];
                const cv::Point3f n = verticesNormals ? (*verticesNormals)[i] : cv::Point3f(0, 0, 0);
                const cv::Point2d uv = uvMapping ? (*uvMapping)[j][k] : cv::Point2d(0, 0);
                const std::vector<vorlune::BoneLink>& links = bonesData->links[i];
                out << "  " << (links.empty() ? 0 : links[0].bone) << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' '
                    << n.x << ' ' << n.y << ' ' << n.z << ' ' << uv.x << ' ' << uv.y << ' ' << links.size() << ' ';
                for (size_t l = 0; l < links.size(); ++l)
                    out << (l ? " " : "") << links[l].bone << ' ' << links[l].weight;
                out << "\r\n";
            }
        }
        out << "end\r\n";
    }
    saveStreamToFile(out, path, encrypt);
}

}  // namespace ondrel
