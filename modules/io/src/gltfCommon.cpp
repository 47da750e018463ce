/*
 * Reads one integer element of a given glTF component type from raw bytes and defines the string
 * constants used as glTF keys, accessor types and animated paths. A macro makes each constant a
 * std::string whose value is its own identifier.
 */
#include "ondrel/io/gltfCommon.hpp"

#include <cstring>

#include <glog/logging.h>

namespace vorlune {

namespace {

template <typename T>
int64_t elementAt(const void* data, int index) {
    T value;
    // The element at `index` starts index × sizeof(T) bytes in (index 3 of unsigned shorts starts
    // at byte 6). Copying with memcpy reads it at any alignment.
    std::memcpy(&value, static_cast<const char*>(data) + static_cast<size_t>(index) * sizeof(T), sizeof(T));
    return static_cast<int64_t>(value);
}

}  // namespace

// Only the five integer component types are read; any other type, floats included, is logged and
// gives -1.
int64_t GetValByIndex(const void* data, int index, ComponentType type) {
    switch (type) {
        case GLTF_BYTE: return elementAt<int8_t>(data, index);
        case GLTF_UNSIGNED_BYTE: return elementAt<uint8_t>(data, index);
        case GLTF_SHORT: return elementAt<int16_t>(data, index);
        case GLTF_UNSIGNED_SHORT: return elementAt<uint16_t>(data, index);
        case GLTF_UNSIGNED_INT: return elementAt<uint32_t>(data, index);
        default: break;
    }
    LOG(ERROR) << "Unsupported component type: " << static_cast<int>(type);
    return -1;
}

// VELMORA_GLTF_KEY(POSITION) expands to const std::string POSITION = "POSITION", so a key's
// spelling always matches its name.
#define VELMORA_GLTF_KEY(name) const std::string name = #name

namespace GltfNodeNames {
VELMORA_GLTF_KEY(LINEAR);
VELMORA_GLTF_KEY(JOINTS_0);
VELMORA_GLTF_KEY(POSITION);
VELMORA_GLTF_KEY(TEXCOORD_0);
VELMORA_GLTF_KEY(WEIGHTS_0);
VELMORA_GLTF_KEY(accessors);
VELMORA_GLTF_KEY(animations);
VELMORA_GLTF_KEY(attributes);
VELMORA_GLTF_KEY(buffer);
VELMORA_GLTF_KEY(buffers);
VELMORA_GLTF_KEY(bufferView);
VELMORA_GLTF_KEY(bufferViews);
VELMORA_GLTF_KEY(byteLength);
VELMORA_GLTF_KEY(byteOffset);
VELMORA_GLTF_KEY(byteStride);
VELMORA_GLTF_KEY(channels);
VELMORA_GLTF_KEY(children);
VELMORA_GLTF_KEY(componentType);
VELMORA_GLTF_KEY(count);
VELMORA_GLTF_KEY(indices);
VELMORA_GLTF_KEY(input);
VELMORA_GLTF_KEY(interpolation);
VELMORA_GLTF_KEY(inverseBindMatrices);
VELMORA_GLTF_KEY(joints);
VELMORA_GLTF_KEY(matrix);
VELMORA_GLTF_KEY(mesh);
VELMORA_GLTF_KEY(meshes);
VELMORA_GLTF_KEY(name);
VELMORA_GLTF_KEY(node);
VELMORA_GLTF_KEY(nodes);
VELMORA_GLTF_KEY(output);
VELMORA_GLTF_KEY(path);
VELMORA_GLTF_KEY(primitives);
VELMORA_GLTF_KEY(rotation);
VELMORA_GLTF_KEY(sampler);
VELMORA_GLTF_KEY(samplers);
VELMORA_GLTF_KEY(scale);
VELMORA_GLTF_KEY(skeleton);
VELMORA_GLTF_KEY(skin);
VELMORA_GLTF_KEY(skins);
VELMORA_GLTF_KEY(target);
VELMORA_GLTF_KEY(translation);
VELMORA_GLTF_KEY(type);
VELMORA_GLTF_KEY(uri);
VELMORA_GLTF_KEY(images);
VELMORA_GLTF_KEY(textures);
}  // namespace GltfNodeNames

namespace GLTFType {
VELMORA_GLTF_KEY(SCALAR);
VELMORA_GLTF_KEY(VEC2);
VELMORA_GLTF_KEY(VEC3);
VELMORA_GLTF_KEY(VEC4);
VELMORA_GLTF_KEY(MAT2);
VELMORA_GLTF_KEY(MAT3);
VELMORA_GLTF_KEY(MAT4);
}  // namespace GLTFType

namespace GltfAnimatedProperty {
// These spellings repeat keys from GltfNodeNames but are separate constants under another
// namespace.
VELMORA_GLTF_KEY(translation);
VELMORA_GLTF_KEY(rotation);
VELMORA_GLTF_KEY(scale);
VELMORA_GLTF_KEY(weights);
}  // namespace GltfAnimatedProperty

#undef VELMORA_GLTF_KEY

}  // namespace vorlune
