#pragma once

// Small scenes the glTF writer tests build: a seam cube, a skinned strip with its nodes, and the
// reading of a written document back as JSON.

#include <cstring>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <opencv2/core.hpp>

#include "ondrel/io/gltfWriter.hpp"
#include "ondrel/io/skeletonTypes.hpp"

namespace gltf_test {

inline Json::Value parseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) throw std::runtime_error(errors);
    return value;
}

inline Json::Value documentOf(const vorlune::GltfWriter& writer) { return parseJson(writer.GetJson()); }

// `count` values of type T at byte `offset` of the writer's buffer.
template <typename T>
std::vector<T> bufferValues(const vorlune::GltfWriter& writer, size_t offset, size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), writer.buffer.data() + offset, count * sizeof(T));
    return values;
}

// A unit cube of 8 vertices and 12 triangles; each side has its own square of the texture, so
// every vertex meets three different coordinate pairs.
struct SeamCube {
    std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<std::vector<size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;

    SeamCube() {
        const size_t sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
        for (int s = 0; s < 6; ++s) {
            const double u0 = (s % 3) / 3.0, v0 = (s / 3) / 2.0;
            const cv::Point2d corner[4] = {{u0, v0}, {u0 + 0.25, v0}, {u0 + 0.25, v0 + 0.4}, {u0, v0 + 0.4}};
            faces.push_back({sides[s][0], sides[s][1], sides[s][2]});
            uvMapping.push_back({corner[0], corner[1], corner[2]});
            faces.push_back({sides[s][0], sides[s][2], sides[s][3]});
            uvMapping.push_back({corner[0], corner[2], corner[3]});
        }
    }
};

// Two triangles over four vertices with a seam along their shared edge (0, 2).
struct SeamSquare {
    std::vector<cv::Point3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<std::vector<size_t>> faces{{0, 1, 2}, {0, 2, 3}};
    std::vector<std::vector<cv::Point2d>> uvMapping{{{0, 0}, {0.5, 0}, {0.5, 0.5}}, {{0.6, 0.6}, {1, 1}, {0.6, 1}}};
};

// A strip of 6 vertices along x bent by two joints: node 0 a root without mesh holding joint 1 and
// its child joint 2; node 3, a root of its own, shows mesh `mesh` with skin 0.
struct SkinnedStrip {
    std::vector<cv::Point3f> vertices{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    std::vector<std::vector<size_t>> faces{{0, 2, 3}, {0, 3, 1}, {2, 4, 5}, {2, 5, 3}};
    std::vector<std::vector<cv::Point2d>> uvMapping{{{0, 0}, {0.5, 0}, {0.5, 1}},
                                                    {{0, 0}, {0.5, 1}, {0, 1}},
                                                    {{0.5, 0}, {1, 0}, {1, 1}},
                                                    {{0.5, 0}, {1, 1}, {0.5, 1}}};
    std::vector<vorlune::Node> nodes;
    vorlune::BonesData bones;

    explicit SkinnedStrip(int mesh = 0) : nodes(4) {
        nodes[0].name = "Armature";
        nodes[0].children = {1};
        nodes[1].name = "Hip";
        nodes[1].children = {2};
        nodes[2].name = "Knee";
        nodes[2].pose.setTvec(1, 0, 0);
        nodes[2].inverseBindPose.setTvec(-1, 0, 0);
        nodes[3].name = "Strip";
        for (vorlune::Node& node : nodes) {
            node.scale = cv::Vec3f(1, 1, 1);
            node.mesh = -1;
            node.skin = -1;
        }
        nodes[1].isJoint = nodes[2].isJoint = true;
        nodes[3].mesh = mesh;
        nodes[3].skin = 0;
        bones.joints = {1, 2};
        for (const cv::Point3f& v : vertices) {
            const float w = v.x / 2.0f;
            bones.links.push_back({{0, 1.0f - w}, {1, w}, {0, 0.0f}, {0, 0.0f}});
        }
    }
};

// The strip as a host builds it without AddModel: its four triangles unrolled into 12 vertices,
// one per corner, written through the exported builders straight into `root` and `buffer`, with
// no "indices". Node 3 of `strip` shows the new mesh, and each corner carries the links of the
// vertex it stands for. Returns the mesh index.
inline int addUnindexedStrip(vorlune::GltfWriter& writer, SkinnedStrip& strip) {
    std::vector<float> positions, uv;
    std::vector<std::vector<vorlune::BoneLink>> links;
    for (size_t f = 0; f < strip.faces.size(); ++f)
        for (int c = 0; c < 3; ++c) {
            const cv::Point3f& p = strip.vertices[strip.faces[f][c]];
            positions.insert(positions.end(), {p.x, p.y, p.z});
            uv.insert(uv.end(), {float(strip.uvMapping[f][c].x), float(strip.uvMapping[f][c].y)});
            links.push_back(strip.bones.links[strip.faces[f][c]]);
        }
    const size_t offset = writer.buffer.size();
    writer.buffer.resize(offset + 4 * (positions.size() + uv.size()));
    std::memcpy(writer.buffer.data() + offset, positions.data(), 4 * positions.size());
    std::memcpy(writer.buffer.data() + offset + 4 * positions.size(), uv.data(), 4 * uv.size());
    Json::Value& views = writer.root["bufferViews"];
    const int positionView = vorlune::InsertToJsonArray(
        views, vorlune::CreateBufferView(0, int(offset), int(4 * positions.size()), vorlune::GLTF_ARRAY_BUFFER, nullptr));
    const int uvView = vorlune::InsertToJsonArray(
        views, vorlune::CreateBufferView(0, int(offset + 4 * positions.size()), int(4 * uv.size()),
                                         vorlune::GLTF_ARRAY_BUFFER, nullptr));
    Json::Value min, max;
    vorlune::FindBounds(&positions, min, max);
    Json::Value& accessors = writer.root["accessors"];
    const int positionAccessor = vorlune::InsertToJsonArray(
        accessors, vorlune::CreateAccessor(positionView, 0, vorlune::GLTF_FLOAT, 12, "VEC3", &min, &max));
    const int uvAccessor = vorlune::InsertToJsonArray(
        accessors, vorlune::CreateAccessor(uvView, 0, vorlune::GLTF_FLOAT, 12, "VEC2", nullptr, nullptr));
    Json::Value mesh = vorlune::CreateMesh(0, positionAccessor, uvAccessor);
    mesh["primitives"][0].removeMember("indices");
    const int meshIndex = vorlune::InsertToJsonArray(writer.root["meshes"], mesh);
    Json::Value node(Json::objectValue);
    node["mesh"] = meshIndex;
    vorlune::InsertToJsonArray(writer.root["scenes"][0]["nodes"],
                               vorlune::InsertToJsonArray(writer.root["nodes"], node));
    strip.nodes[3].mesh = meshIndex;
    strip.bones.links = links;
    return meshIndex;
}

}  // namespace gltf_test
