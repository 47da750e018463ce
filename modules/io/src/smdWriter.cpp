// Writing SMD files.

#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "modelFileBytes.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "smdLines.hpp"
#include "textBuffer.hpp"
#include "writtenFaceChecks.hpp"

namespace {

constexpr size_t triangleVerticesCount = 3;

// The reader raises a negative id to 0 and a parent below -1 to -1, and other readers drop bones
// whose parents do not exist or loop: every id must be >= 0 and every parent -1 or a listed bone,
// with no bone its own ancestor.
void checkHierarchy(const std::string& path, const std::map<int, vorlune::Bone>& bones) {
    for (const auto& [id, bone] : bones) {
        VORLUNE_CHECK_GE(id, 0) << path << ": bone ids start at 0";
        VORLUNE_CHECK(bone.parent == -1 || bones.count(bone.parent) != 0)
            << path << ": bone " << id << " has the parent " << bone.parent << ", which is not in the list";
    }
    // Each bone is walked up until a root or a bone already known to reach one; a walk that comes
    // back to a bone of its own path has found a cycle. Every bone is settled once.
    std::map<int, bool> reachesRoot;  // false while on the current path
    std::vector<int> walk;
    for (const auto& entry : bones) {
        walk.clear();
        int id = entry.first;
        while (id != -1 && reachesRoot.count(id) == 0) {
            reachesRoot[id] = false;
            walk.push_back(id);
            id = bones.at(id).parent;
        }
        VORLUNE_CHECK(id == -1 || reachesRoot[id]) << path << ": bone " << id << " is its own ancestor";
        for (int settled : walk) reachesRoot[settled] = true;
    }
}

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
        checkHierarchy(path, bones->bones);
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
        ondrel::detail::checkFaceVertices(path, face, vertices);
    }
    if (normals) {
        VORLUNE_CHECK_EQ(normals->size(), vertices->size()) << path << ": one normal per vertex";
    }
    VORLUNE_CHECK_EQ(bones->links.size(), vertices->size()) << path << ": one link list per vertex";
    for (size_t i = 0; i < vertices->size(); ++i) {
        const cv::Point3f& p = (*vertices)[i];
        // The reader welds corners by equal positions, and a NaN equals nothing.
        VORLUNE_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            << path << ": vertex " << i << " is not finite";
        for (const vorlune::BoneLink& link : bones->links[i])
            VORLUNE_CHECK(bones->bones.count(link.bone) != 0)
                << path << ": vertex " << i << " links to bone " << link.bone << ", which is not in the list";
    }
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

// The text of each vertex's part of a corner line, formatted once: a vertex stands in some six
// corners of a closed mesh, and formatting its numbers is most of the writing. Before the texture
// coordinate: parent bone, position and normal; after it: the link count and the links.
class VertexTexts {
public:
    VertexTexts(const std::vector<cv::Point3f>& vertices, const std::vector<cv::Point3f>* normals,
                const std::vector<std::vector<vorlune::BoneLink>>& links)
        : text_(vertices.size() * 80, 6), starts_(vertices.size() + 1), splits_(vertices.size()) {
        const cv::Point3f noNormal(0, 0, 0);
        for (size_t i = 0; i < vertices.size(); ++i) {
            const cv::Point3f& p = vertices[i];
            const cv::Point3f& n = normals ? (*normals)[i] : noNormal;
            const std::vector<vorlune::BoneLink>& vertexLinks = links[i];
            starts_[i] = text_.size();
            text_.integer(vertexLinks.empty() ? 0 : vertexLinks[0].bone) << ' ';
            for (const float value : {p.x, p.y, p.z, n.x, n.y, n.z}) text_.number(value) << ' ';
            splits_[i] = text_.size();
            text_.integer(vertexLinks.size()) << ' ';
            for (size_t l = 0; l < vertexLinks.size(); ++l) {
                if (l) text_ << ' ';
                text_.integer(vertexLinks[l].bone) << ' ';
                text_.number(vertexLinks[l].weight);
            }
        }
        starts_[vertices.size()] = text_.size();
    }

    std::string_view before(size_t vertex) const {
        return {text_.data() + starts_[vertex], splits_[vertex] - starts_[vertex]};
    }
    std::string_view after(size_t vertex) const {
        return {text_.data() + splits_[vertex], starts_[vertex + 1] - splits_[vertex]};
    }

private:
    ondrel::detail::TextBuffer text_;
    std::vector<size_t> starts_, splits_;
};

}  // namespace

namespace ondrel {

void saveModelToSMD(const std::string& path, const std::vector<cv::Point3f>* vertices,
                    const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
                    const std::vector<std::vector<cv::Point2d>>* uvMapping, const vorlune::MaterialData* materialData,
                    const vorlune::BonesData* bonesData, const std::string* skeletonText, bool encrypt) {
    checkInputs(path, vertices, verticesNormals, faces, uvMapping, materialData, bonesData);
    const bool writeTriangles = vertices && faces && bonesData;

    // Numbers take six significant digits, as a stream of default precision writes them; a triangle
    // takes some 200 bytes with one link per corner.
    detail::TextBuffer out(1024 + (bonesData ? bonesData->bones.size() * 32 : 0) +
                               (skeletonText ? skeletonText->size() : 0) + (writeTriangles ? faces->size() * 200 : 0),
                           6);
    out << "version 1\r\n";
    if (bonesData) {
        out << "nodes\r\n";
        for (const auto& entry : bonesData->bones) {
            out << "  ";
            out.integer(entry.first) << ' ' << entry.second.name << ' ';
            out.integer(entry.second.parent) << "\r\n";
        }
        out << "end\r\n";
    }
    if (skeletonText)
        out << *skeletonText;
    else
        out << "skeleton\nend\n";
    if (writeTriangles) {
        const VertexTexts texts(*vertices, verticesNormals, bonesData->links);
        out << "triangles\r\n";
        const cv::Point2d noUv(0, 0);
        for (size_t j = 0; j < faces->size(); ++j) {
            if (materialData)
                out << materialData->materialNames[size_t(materialData->facesMaterialIndices[j])];
            else
                out << "stub";
            out << "\r\n";
            for (size_t k = 0; k < triangleVerticesCount; ++k) {
                const size_t i = (*faces)[j][k];
                const cv::Point2d& uv = uvMapping ? (*uvMapping)[j][k] : noUv;
                out << "  " << texts.before(i);
                out.number(uv.x) << ' ';
                out.number(uv.y) << ' ';
                out << texts.after(i) << "\r\n";
            }
        }
        out << "end\r\n";
    }
    // What saveStreamToFile does, without first copying the text into a stream.
    detail::writeModelBytes(path, out.data(), out.size(), encrypt);
}

}  // namespace ondrel
