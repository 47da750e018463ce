#pragma once

// A small textured mesh for the FBX export tests and helpers to look into the written document.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"

namespace fbxexport_test {

// A unit square of two triangles at z = 0, plus a fifth vertex that no face uses, with
// normalised texture coordinates and two blendshapes ("smile" moves vertex 2, "blink" vertex 0).
inline vorlune::Mesh squareMesh() {
    vorlune::Mesh mesh("");
    mesh.vertices = {{0, 0, 0}, {1.5f, 0, 0}, {1.5f, 1, 0}, {0, 1, 0}, {7, 7, 7}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.parametrization.uvMapping = {{{0.25, 0.75}, {0.5, 0.5}, {1, 0}}, {{0, 0}, {0.5, 0.5}, {0, 1}}};
    std::vector<cv::Point3f> smile = mesh.vertices, blink = mesh.vertices;
    smile[2].z += 0.5f;
    blink[0].x += 0.25f;
    mesh.blendshapes = {{"smile", smile}, {"blink", blink}};
    return mesh;
}

// The names of the folder's entries, sorted.
inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string objectName(const ondrel::fbx::Record& object) {
    const std::string& full = object.properties.at(1).toText();
    return full.substr(0, full.find('\0'));
}

// The objects of record kind `kind` ("Geometry", "Deformer", ...) and subclass `subclass`.
inline std::vector<const ondrel::fbx::Record*> objects(const ondrel::fbx::Document& document, const std::string& kind,
                                                       const std::string& subclass) {
    std::vector<const ondrel::fbx::Record*> found;
    if (const ondrel::fbx::Record* all = document.find("Objects"))
        for (const ondrel::fbx::Record& child : all->children)
            if (child.name == kind && child.properties.size() > 2 && child.properties[2].toText() == subclass)
                found.push_back(&child);
    return found;
}

template <typename T>
const std::vector<T>& array(const ondrel::fbx::Record& record, const char* child) {
    const ondrel::fbx::Record* r = record.find(child);
    if (r == nullptr) throw std::runtime_error(std::string("no record ") + child);
    return r->properties.at(0).get<std::vector<T>>();
}

// The value of the "P" entry `name` of the record's Properties70.
inline const ondrel::fbx::Property* propertyValue(const ondrel::fbx::Record& record, const std::string& name) {
    const ondrel::fbx::Record* table = record.find("Properties70");
    if (table == nullptr) return nullptr;
    for (const ondrel::fbx::Record& p : table->children)
        if (p.properties.size() > 4 && p.properties[0].toText() == name) return &p.properties[4];
    return nullptr;
}

}  // namespace fbxexport_test
