#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzSupport.hpp"
#include "io/test/gltfReadOutputs.hpp"
#include "ondrel/io/gltfReader.hpp"

// A glTF document with one buffer and one image, read through the stream constructor and
// extracted with every output; then, as a host may, its public records are edited and the single
// steps called on them. The input holds four parts separated by the byte pair 0xff 0x00:
// document, "buffer.bin", "image.png" (missing parts are empty streams) and the edits. Only
// GltfReaderError may come out.

namespace {

using vorlune::GltfReader;

// A value for a record field: often one at an edge (negative, zero, just past a size).
int fieldValue(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int>();
    return in.PickValueInArray({INT_MIN, -65536, -17, -2, -1, 0, 1, 2, 3, 4, 12, 16, 4096, INT_MAX});
}

// A component type, known or not; only values the enumeration can hold (anything else would be
// the host's own undefined behaviour).
vorlune::ComponentType componentType(FuzzedDataProvider& in) {
    const int code = in.PickValueInArray({0, 5120, 5121, 5122, 5123, 5124, 5125, 5126, 5127});
    return static_cast<vorlune::ComponentType>(code);
}

template <typename T>
T* element(std::vector<T>& records, FuzzedDataProvider& in) {
    if (records.empty()) return nullptr;
    return &records[in.ConsumeIntegralInRange<size_t>(0, records.size() - 1)];
}

// Sets one field of one record.
void editRecord(GltfReader& reader, FuzzedDataProvider& in) {
    const int value = fieldValue(in);
    switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            if (auto* view = element(reader.bufferViews, in)) {
                int* fields[] = {&view->buffer, &view->byteOffset, &view->byteLength, &view->byteStride};
                *fields[in.ConsumeIntegralInRange(0, 3)] = value;
            }
            return;
        case 1:
            if (auto* accessor = element(reader.accessors, in)) {
                vorlune::GltfSparse& sparse = accessor->sparse;
                int* fields[] = {&accessor->bufferView,     &accessor->byteOffset,
                                 &accessor->count,          &sparse.count,
                                 &sparse.indicesBufferView, &sparse.indicesByteOffset,
                                 &sparse.valuesBufferView,  &sparse.valuesByteOffset};
                const int which = in.ConsumeIntegralInRange(0, 9);
                if (which == 8)
                    accessor->componentType = componentType(in);
                else if (which == 9)
                    sparse.indicesComponentType = componentType(in);
                else
                    *fields[which] = value;
            }
            return;
        case 2:
            if (auto* mesh = element(reader.meshes, in)) {
                int* fields[] = {&mesh->indices,  &mesh->position, &mesh->joints, &mesh->weights,
                                 &mesh->texcoord, &mesh->skin,     &mesh->mode};
                const int which = in.ConsumeIntegralInRange(0, 7);
                if (which == 7) {
                    if (auto* target = element(mesh->targets, in)) *target = value;
                } else {
                    *fields[which] = value;
                }
            }
            return;
        case 3:
            if (auto* skin = element(reader.skins, in)) {
                const int which = in.ConsumeIntegralInRange(0, 2);
                if (which == 2) {
                    if (auto* joint = element(skin->joints, in)) *joint = value;
                } else {
                    *(which == 0 ? &skin->inverseBindMatrices : &skin->skeleton) = value;
                }
            }
            return;
        case 4:
            if (auto* node = element(reader.nodes, in)) {
                int* fields[] = {&node->mesh, &node->skin, &node->parent};
                const int which = in.ConsumeIntegralInRange(0, 3);
                if (which == 3) {
                    if (auto* child = element(node->children, in)) *child = value;
                } else {
                    *fields[which] = value;
                }
            }
            return;
        case 5:
            if (auto* animation = element(reader.animations, in))
                if (auto* target = element(animation->targets, in)) {
                    int* fields[] = {&target->node, &target->input, &target->output};
                    *fields[in.ConsumeIntegralInRange(0, 2)] = value;
                }
            return;
        default:
            // A root of another kind, as a host may set it.
            reader.root = in.ConsumeBool() ? Json::Value(Json::arrayValue) : Json::Value(value);
            return;
    }
}

// A bone whose rotation a host filled with a matrix of any shape and type.
vorlune::Bone hostBone(FuzzedDataProvider& in) {
    vorlune::Bone bone;
    const int rows = in.ConsumeIntegralInRange(0, 5), cols = in.ConsumeIntegralInRange(0, 5);
    const int type = in.PickValueInArray({CV_32F, CV_64F, CV_8U});
    cv::Mat* fields[] = {&bone.rotation, &bone.translation, &bone.scale, &bone.inverseBindMatrix};
    *fields[in.ConsumeIntegralInRange(0, 3)] = cv::Mat(rows, cols, type, cv::Scalar(0));
    return bone;
}

// Calls one single step with arguments from the input.
void callStep(GltfReader& reader, FuzzedDataProvider& in, std::istream& document, const Json::Value& asRead) {
    const int index = fieldValue(in);
    const vorlune::GltfMesh* mesh = element(reader.meshes, in);
    switch (in.ConsumeIntegralInRange(0, 14)) {
        case 0: reader.GetDataPointer(index, componentType(in), "VEC3"); return;
        case 1: {
            std::vector<std::vector<size_t>> faces;
            reader.ReadFaces(index, faces, fieldValue(in));
            return;
        }
        case 2: {
            std::vector<float> values;
            in.ConsumeBool() ? reader.ReadVertices(index, values) : reader.ReadVerticesUv(index, values);
            return;
        }
        case 3: {
            vorlune::BonesData bones;
            const int id = fieldValue(in);
            bones.bones.emplace(id, hostBone(in));
            if (mesh) reader.ReadBones(*mesh, bones);
            return;
        }
        case 4: {
            std::vector<std::vector<vorlune::BoneLink>> links;
            if (mesh) reader.ReadJointsAndWeights(*mesh, fieldValue(in), links);
            return;
        }
        case 5: {
            std::map<int, vorlune::Bone> bones;
            reader.AddNodeAndParentsToBones(index, fieldValue(in), bones);
            return;
        }
        case 6: {
            std::map<int, vorlune::Bone> bones = {{index, hostBone(in)}};
            vorlune::GltfBoneFrames frames;
            reader.ReadAnimation(fieldValue(in), bones, frames);
            return;
        }
        case 7: {
            vorlune::Bone bone = hostBone(in);
            if (auto* animation = element(reader.animations, in))
                if (auto* target = element(animation->targets, in))
                    reader.ReadAnimatedPropertyForBone(index, &bone, *target);
            return;
        }
        case 8: {
            vorlune::BonesData bones;
            bones.bones.emplace(index, hostBone(in));
            std::vector<vorlune::GltfBoneFrames> frames;
            reader.GetMesh(nullptr, nullptr, nullptr, nullptr, nullptr, &bones, &frames, nullptr, nullptr);
            return;
        }
        case 9: velmora_test::GltfReadOutputs().readFrom(reader); return;
        case 10: {
            // The section steps append to the records.
            const std::function<int()> steps[] = {
                [&] { return reader.ReadBuffers(); },     [&] { return reader.ParseBufferViews(); },
                [&] { return reader.ParseAccessors(); },  [&] { return reader.ParseNodes(); },
                [&] { return reader.ParseMeshes(); },     [&] { return reader.ParseSkins(); },
                [&] { return reader.ParseAnimations(); }, [&] { return reader.ParseTextures(); }};
            steps[in.ConsumeIntegralInRange(0, 7)]();
            return;
        }
        case 11: {
            // The document again: the streams are not read once the constructor has returned.
            document.clear();
            document.seekg(0);
            reader.init(document);
            return;
        }
        case 12: {
            // `root` as a host edits it before running the steps again: the document as read with
            // one entry of a section named again, or standing alone in its section.
            const char* sections[] = {"buffers", "bufferViews", "accessors", "nodes",
                                      "meshes",  "skins",       "animations", "images"};
            Json::Value edited = asRead;
            Json::Value& section = edited[in.PickValueInArray(sections)];
            if (section.isArray() && !section.empty()) {
                const Json::Value entry = section[in.ConsumeIntegralInRange<Json::ArrayIndex>(0, section.size() - 1)];
                if (!in.ConsumeBool()) section = Json::Value(Json::arrayValue);
                section.append(entry);
            }
            reader.root = edited;
            return;
        }
        default: editRecord(reader, in); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return velmora_fuzz::silenceLogs();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 3) {
        const size_t separator = input.find(std::string("\xff\x00", 2), start);
        if (separator == std::string::npos) break;
        parts.push_back(input.substr(start, separator - start));
        start = separator + 2;
    }
    parts.push_back(input.substr(start));
    parts.resize(4);
    std::istringstream document(parts[0]), buffer(parts[1]), image(parts[2]);
    std::map<std::string, std::istream*> streams = {
        {"doc.gltf", &document}, {"buffer.bin", &buffer}, {"image.png", &image}};
    try {
        GltfReader reader("doc.gltf", streams);
        velmora_test::GltfReadOutputs().readFrom(reader);
        const Json::Value asRead = reader.root;
        FuzzedDataProvider edits(reinterpret_cast<const uint8_t*>(parts[3].data()), parts[3].size());
        while (edits.remaining_bytes() > 0) {
            try {
                callStep(reader, edits, document, asRead);
            } catch (const vorlune::GltfReaderError&) {
            }
        }
    } catch (const vorlune::GltfReaderError&) {
    }
    return 0;
}
