#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// What the glTF 2.0 reader and writer share: the integer codes of accessor component types and
// buffer-view targets, the document's key names, one buffer's bytes, and the integer element read.

namespace vorlune {

enum ComponentType {
    GLTF_BYTE = 5120,
    GLTF_UNSIGNED_BYTE = 5121,
    GLTF_SHORT = 5122,
    GLTF_UNSIGNED_SHORT = 5123,
    GLTF_UNSIGNED_INT = 5125,
    GLTF_FLOAT = 5126,
};

// 0 stands for "no target" and is never written.
enum BufferViewTarget {
    GLTF_NO_TARGET = 0,
    GLTF_ARRAY_BUFFER = 34962,
    GLTF_ELEMENT_ARRAY_BUFFER = 34963,
};

// One buffer of a document: its bytes and the uri they came from.
struct GltfBuffer {
    std::vector<char> data;
    std::string uri;
};

// Element `index` of the integer array at `data`, widened (8- and 16-bit signed types
// sign-extended). Float and unknown types log ERROR "Unsupported component type: <code>" and give
// -1. The caller guarantees that the element lies inside its data.
VELMORA_EXPORT int64_t GetValByIndex(const void* data, int index, ComponentType type);

// Key constants: each holds its own identifier ("bufferViews" holds "bufferViews").
namespace GltfNodeNames {
VELMORA_EXPORT extern const std::string LINEAR, JOINTS_0, POSITION, TEXCOORD_0, WEIGHTS_0, accessors,
    animations, attributes, buffer, buffers, bufferView, bufferViews, byteLength, byteOffset,
    byteStride, channels, children, componentType, count, indices, input, interpolation,
    inverseBindMatrices, joints, matrix, mesh, meshes, name, node, nodes, output, path, primitives,
    rotation, sampler, samplers, scale, skeleton, skin, skins, target, translation, type, uri, images,
    textures;
}  // namespace GltfNodeNames

// Accessor types.
namespace GLTFType {
VELMORA_EXPORT extern const std::string SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3, MAT4;
}  // namespace GLTFType

// Animation channel paths.
namespace GltfAnimatedProperty {
VELMORA_EXPORT extern const std::string translation, rotation, scale, weights;
}  // namespace GltfAnimatedProperty

}  // namespace vorlune
