#pragma once

// Builds small glTF documents for the reader tests: typed arrays go into one binary buffer with a
// view and an accessor each, and the document is written with that buffer as a file beside it or
// as a base64 "data:" uri.

#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ondrel/encryption/base64.hpp"
#include "utils/test/testSupport.hpp"

namespace velmora_test {

class GltfFixture {
public:
    GltfFixture() {
        doc["asset"]["version"] = "2.0";
        doc["scene"] = 0;
        doc["scenes"][0]["nodes"] = Json::arrayValue;
    }

    // Adds `values` (components of `type`, stored as `componentType`) and returns the accessor.
    template <typename T>
    int accessor(const std::vector<T>& values, int componentType, const std::string& type, bool normalized = false,
                 int target = 0) {
        const int components = componentsOf(type);
        const int count = static_cast<int>(values.size()) / components;
        Json::Value accessor;
        accessor["bufferView"] = view(values.data(), values.size() * sizeof(T), 0, target);
        accessor["componentType"] = componentType;
        accessor["count"] = count;
        accessor["type"] = type;
        if (normalized) accessor["normalized"] = true;
        if (componentType == 5126) addBounds(accessor, values, components);
        return append("accessors", accessor);
    }
    int floats(const std::vector<float>& values, const std::string& type) { return accessor(values, 5126, type); }

    // A buffer view over new bytes, 4-byte aligned; returns its index.
    int view(const void* data, size_t size, int stride = 0, int target = 0) {
        while (bytes.size() % 4) bytes.push_back('\0');
        Json::Value view;
        view["buffer"] = 0;
        view["byteOffset"] = static_cast<int>(bytes.size());
        view["byteLength"] = static_cast<int>(size);
        if (stride) view["byteStride"] = stride;
        if (target) view["target"] = target;
        bytes.append(static_cast<const char*>(data), size);
        return append("bufferViews", view);
    }

    // A mesh of one triangle primitive; attributes by name, -1 leaves one out. Returns its index.
    int mesh(int position, int indices = -1, int texcoord = -1, std::vector<int> targets = {}) {
        Json::Value primitive;
        primitive["attributes"]["POSITION"] = position;
        if (indices >= 0) primitive["indices"] = indices;
        if (texcoord >= 0) primitive["attributes"]["TEXCOORD_0"] = texcoord;
        for (const int target : targets) {
            Json::Value morph;
            morph["POSITION"] = target;
            primitive["targets"].append(morph);
        }
        Json::Value mesh;
        mesh["primitives"].append(primitive);
        return append("meshes", mesh);
    }
    Json::Value& primitive(int mesh) { return doc["meshes"][mesh]["primitives"][0]; }

    // A node (a scene root unless `root` is false); returns its index.
    int node(Json::Value node = Json::objectValue, bool root = true) {
        const int index = append("nodes", node);
        if (root) doc["scenes"][0]["nodes"].append(index);
        return index;
    }

    int append(const char* section, const Json::Value& value) {
        doc[section].append(value);
        return static_cast<int>(doc[section].size()) - 1;
    }

    // Writes "<name>.gltf" (and "<name>.bin" unless `dataUri`) into `folder`; returns the path. A
    // buffer uri already in the document is kept.
    std::string write(const TempFolder& folder, const std::string& name, bool dataUri = false) {
        Json::Value document = doc;
        if (!bytes.empty()) {
            document["buffers"][0]["byteLength"] = static_cast<int>(bytes.size());
            if (document["buffers"][0].isMember("uri")) {
                folder.write(name + ".bin", bytes);  // a uri the test set stays
            } else if (dataUri) {
                document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + standardBase64(bytes);
            } else {
                document["buffers"][0]["uri"] = name + ".bin";
                folder.write(name + ".bin", bytes);
            }
        }
        return folder.write(name + ".gltf", Json::StyledWriter().write(document));
    }

    static std::string standardBase64(const std::string& data) {
        base64_encodestate state;
        base64_init_encodestate(&state);
        std::vector<char> code(2 * data.size() + 8);
        int n = base64_encode_block(data.data(), static_cast<int>(data.size()), code.data(), &state, true, false);
        n += base64_encode_blockend(code.data() + n, &state, true, false);
        return std::string(code.data(), static_cast<size_t>(n));
    }

    Json::Value doc;
    std::string bytes;

private:
    static int componentsOf(const std::string& type) {
        if (type == "SCALAR") return 1;
        if (type == "VEC2") return 2;
        if (type == "VEC3") return 3;
        if (type == "MAT4") return 16;
        return 4;
    }
    // The validator wants min and max on positions; every float accessor gets them.
    template <typename T>
    static void addBounds(Json::Value& accessor, const std::vector<T>& values, int components) {
        if (values.empty()) return;
        for (int c = 0; c < components; ++c) {
            double lo = values[c], hi = values[c];
            for (size_t i = c; i < values.size(); i += components) {
                lo = std::min<double>(lo, values[i]);
                hi = std::max<double>(hi, values[i]);
            }
            accessor["min"].append(lo);
            accessor["max"].append(hi);
        }
    }
};

// A skinned, animated triangle with a morph target that reads cleanly: node 0 holds joint node 1,
// node 2 shows the mesh; accessors 0 position, 1 indices, 2 uv, 3 target, 4 joints, 5 weights,
// 6 inverse bind matrices, 7 and 8 a rotation of node 1 keyed at 0 and 1 s.
inline GltfFixture skinnedAnimatedTriangle() {
    GltfFixture f;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint16_t> indices = {0, 1, 2};
    const std::vector<uint8_t> joints = {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    // Accessors 0 to 5 in this order: the cases below name them by index.
    const int position = f.floats(positions, "VEC3");
    const int triangle = f.accessor(indices, 5123, "SCALAR");
    const int uv = f.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const int target = f.floats(std::vector<float>(9, 1), "VEC3");
    const int mesh = f.mesh(position, triangle, uv, {target});
    f.primitive(mesh)["attributes"]["JOINTS_0"] = f.accessor(joints, 5121, "VEC4");
    f.primitive(mesh)["attributes"]["WEIGHTS_0"] = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    std::vector<float> identity(32, 0.0f);
    for (int i = 0; i < 8; ++i) identity[5 * (i % 4) + 16 * (i / 4)] = 1.0f;
    Json::Value skin;
    skin["joints"].append(0);
    skin["joints"].append(1);
    skin["inverseBindMatrices"] = f.floats(identity, "MAT4");
    f.append("skins", skin);
    Json::Value root, child(Json::objectValue), meshNode;
    root["children"].append(1);
    f.node(root);
    f.node(child, false);
    meshNode["mesh"] = mesh;
    meshNode["skin"] = 0;
    f.node(meshNode);
    Json::Value sampler, channel, animation;
    sampler["input"] = f.floats({0, 1}, "SCALAR");
    sampler["output"] = f.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
    channel["sampler"] = 0;
    channel["target"]["node"] = 1;
    channel["target"]["path"] = "rotation";
    animation["samplers"].append(sampler);
    animation["channels"].append(channel);
    f.append("animations", animation);
    return f;
}

}  // namespace velmora_test
