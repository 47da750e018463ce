// The JSON entries of a glTF document and the helpers the parts of the writer share.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <json/writer.h>

#include "gltfWriterInternal.hpp"
#include "ondrel/encryption/base64.hpp"
#include "ondrel/io/gltfWriter.hpp"

namespace vorlune {

namespace gltf {

// Every Add check ends here, so bad input surfaces as std::invalid_argument while I/O and encoding
// failures use std::runtime_error.
void refuse(const std::string& text) { throw std::invalid_argument(text); }

std::string documentText(const Json::Value& document) { return Json::StyledWriter().write(document); }

std::string standardBase64(const char* data, size_t size) {
    // The block encoder counts in int: feed it slices that stay far below that, each a multiple
    // of 3 bytes so no partial group is carried between them.
    constexpr size_t slice = size_t(3) << 20;
    // Four characters per started 3-byte group, padding included: 10 bytes take 4 * 4 = 16.
    std::string text(4 * ((size + 2) / 3), '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    size_t written = 0;
    // slice is 3 * 2^20 = 3,145,728 bytes, a multiple of 3 far inside int. Empty input skips the
    // loop and leaves only the tail.
    for (size_t done = 0; done < size; done += slice) {
        const int length = static_cast<int>(std::min(slice, size - done));
        written += static_cast<size_t>(base64_encode_block(data + done, length, &text[written], &state, true, false));
    }
    char tail[8];
    const int tailLength = base64_encode_blockend(tail, &state, true, false);
    // The tail from blockend goes right after what the blocks wrote, and replace cuts the string
    // to that total, so the length follows what the encoder produced.
    text.replace(written, text.size() - written, tail, static_cast<size_t>(tailLength));
    return text;
}

std::string percentEncode(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri;
    uri.reserve(path.size());
    // Bytes are read as unsigned char so c >> 4 and c & 15 each index 0..15: "a b.bin" becomes
    // "a%20b.bin", and a UTF-8 byte 0xC3 becomes "%C3".
    for (unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

Json::Value& primitiveOf(Json::Value& root, int mesh) {
    // Non-const operator[] adds any missing member or index instead of failing, so callers check
    // the mesh with hasElement first.
    return root[GltfNodeNames::meshes][mesh][GltfNodeNames::primitives][0];
}

size_t targetCount(const Json::Value& root, int mesh) {
    // Reads go through const access only, so a missing or odd-shaped mesh gives 0 and leaves the
    // document unchanged.
    if (!hasElement(root, GltfNodeNames::meshes, mesh)) return 0;
    const Json::Value& primitives = root[GltfNodeNames::meshes][mesh][GltfNodeNames::primitives];
    if (!primitives.isArray() || primitives.empty()) return 0;
    const Json::Value& targets = primitives[0]["targets"];
    return targets.isArray() ? targets.size() : 0;
}

bool hasElement(const Json::Value& root, const std::string& array, long long index) {
    // Const operator[] with a key is not allowed on a non-object, so a root of another type reads
    // as null and gives false.
    const Json::Value& values = root.isObject() ? root[array] : Json::Value::nullSingleton();
    return values.isArray() && index >= 0 && index < static_cast<long long>(values.size());
}

bool allFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

}  // namespace gltf

int InsertToJsonArray(Json::Value& array, Json::Value value) {
    // A missing array is created on first insert; the return is the new element's index, 0 for the
    // first, which other entries then reference.
    if (array.isNull()) array = Json::Value(Json::arrayValue);
    const int index = static_cast<int>(array.size());
    array.append(std::move(value));
    return index;
}

Json::Value CreateBufferView(int buffer, int byteOffset, int byteLength, BufferViewTarget target,
                             const int* byteStride) {
    Json::Value view(Json::objectValue);
    view[GltfNodeNames::buffer] = buffer;
    view[GltfNodeNames::byteOffset] = byteOffset;
    view[GltfNodeNames::byteLength] = byteLength;
    // Optional members are left out, not written as defaults: no target for GLTF_NO_TARGET, no
    // byteStride for a null pointer.
    if (target != GLTF_NO_TARGET) view[GltfNodeNames::target] = static_cast<int>(target);
    if (byteStride) view[GltfNodeNames::byteStride] = *byteStride;
    return view;
}

Json::Value CreateAccessor(int bufferView, int byteOffset, ComponentType componentType, int count, std::string type,
                           const Json::Value* min, const Json::Value* max) {
    Json::Value accessor(Json::objectValue);
    accessor[GltfNodeNames::bufferView] = bufferView;
    accessor[GltfNodeNames::byteOffset] = byteOffset;
    accessor[GltfNodeNames::componentType] = static_cast<int>(componentType);
    accessor[GltfNodeNames::count] = count;
    accessor[GltfNodeNames::type] = std::move(type);
    // Bounds are copied only when given; AddModel passes them for positions alone.
    if (min) accessor["min"] = *min;
    if (max) accessor["max"] = *max;
    return accessor;
}

Json::Value CreateMesh(int indices, int positions, int textureCoordinates) {
    Json::Value primitive(Json::objectValue);
    primitive[GltfNodeNames::attributes][GltfNodeNames::POSITION] = positions;
    primitive[GltfNodeNames::attributes][GltfNodeNames::TEXCOORD_0] = textureCoordinates;
    primitive[GltfNodeNames::indices] = indices;
    Json::Value mesh(Json::objectValue);
    // One primitive holding the three accessor indices; AddImage may later add a material to it.
    mesh[GltfNodeNames::primitives].append(std::move(primitive));
    return mesh;
}

Json::Value CreateAnimation(int node, int input, int output, std::string path, std::string name) {
    Json::Value sampler(Json::objectValue);
    sampler[GltfNodeNames::input] = input;
    sampler[GltfNodeNames::interpolation] = GltfNodeNames::LINEAR;
    sampler[GltfNodeNames::output] = output;
    Json::Value channel(Json::objectValue);
    // The channel names sampler 0, the animation's only sampler, so each animation drives one path
    // of one node with linear interpolation.
    channel[GltfNodeNames::sampler] = 0;
    channel[GltfNodeNames::target][GltfNodeNames::node] = node;
    channel[GltfNodeNames::target][GltfNodeNames::path] = std::move(path);
    Json::Value animation(Json::objectValue);
    animation[GltfNodeNames::samplers].append(std::move(sampler));
    animation[GltfNodeNames::channels].append(std::move(channel));
    animation[GltfNodeNames::name] = std::move(name);
    return animation;
}

void FindBounds(const std::vector<float>* points, Json::Value& min, Json::Value& max) {
    // At least one whole triple is needed; floats after the last whole triple are ignored, so 7
    // floats give 2 points.
    if (!points || points->size() < 3) gltf::refuse("FindBounds: no point given");
    gltf::boundsOf(points->data(), points->size() / 3, min, max);
}

namespace gltf {

void boundsOf(const float* p, size_t count, Json::Value& min, Json::Value& max) {
    // Both bounds start at the first point, so no sentinels are needed: for (1, 5, 2) and (3, 0,
    // 2), min is [1, 0, 2] and max is [3, 5, 2].
    float low[3] = {p[0], p[1], p[2]};
    float high[3] = {p[0], p[1], p[2]};
    for (size_t i = 1; i < count; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            const float value = p[3 * i + axis];
            low[axis] = std::min(low[axis], value);
            high[axis] = std::max(high[axis], value);
        }
    // min and max are replaced, not appended to, and hold doubles widened from the floats.
    min = Json::Value(Json::arrayValue);
    max = Json::Value(Json::arrayValue);
    for (int axis = 0; axis < 3; ++axis) {
        min.append(static_cast<double>(low[axis]));
        max.append(static_cast<double>(high[axis]));
    }
}

}  // namespace gltf

}  // namespace vorlune
