/*
 * Reads glTF accessor data into float or 32-bit unsigned vectors, checking each accessor before
 * any byte is read. check validates the index, type, component type, normalization and count
 * against a Use, and locate with viewBytes bounds the elements inside their view and buffer. read
 * then converts the elements, in bulk where the layout allows, and applies any sparse
 * substitutions. readUnsignedInRuns hands values to a callback in chunks, and GetDataPointer gives
 * raw access to unconverted data. check and read throw GltfReaderError naming the use and
 * accessor; GetDataPointer logs and returns null instead.
 */
#include "gltfAccessorReading.hpp"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace vorlune::gltfaccessor {

namespace {

// Builds the message from use.what, the accessor index and the fault text, and always throws.
[[noreturn]] void refuse(int accessor, const Use& use, const std::string& fault) {
    throw GltfReaderError(std::string(use.what) + " accessor " + std::to_string(accessor) + ": " + fault);
}

// Copies bytes rather than casting the pointer, since strides and byte offsets may leave values
// unaligned.
template <typename Raw>
Raw rawAt(const char* source) {
    Raw value;
    std::memcpy(&value, source, sizeof(Raw));
    return value;
}

// Normalized integers converted to a float type are divided by the type's maximum and clamped at
// -1, so an int8 of -128 gives -1 rather than -128/127 and a uint8 of 255 gives 1; everything else
// is a plain cast.
template <typename Raw, typename Out>
void convertRun(const char* source, size_t stride, size_t elements, int components, bool normalized, Out* out) {
    constexpr bool isFloat = std::is_floating_point_v<Raw>;
    constexpr double maximum = isFloat ? 1.0 : static_cast<double>(std::numeric_limits<Raw>::max());
    for (size_t e = 0; e < elements; ++e, source += stride) {
        for (int c = 0; c < components; ++c) {
            const Raw raw = rawAt<Raw>(source + c * sizeof(Raw));
            if constexpr (std::is_floating_point_v<Out> && !isFloat) {
                if (normalized) {
                    *out++ = std::max(static_cast<Out>(raw / maximum), Out(-1));
                    continue;
                }
            }
            *out++ = static_cast<Out>(raw);
        }
    }
}

// Converts `elements` elements starting at `source`, `stride` bytes apart, into `out`.
template <typename Out>
void convert(const char* source, size_t stride, size_t elements, int components, ComponentType type, bool normalized,
             Out* out) {
    // The common cases in bulk: packed floats, packed 32-bit indices.
    if constexpr (std::is_same_v<Out, float>) {
        // Packed floats already have the output layout: a VEC3 float accessor with stride 12
        // copies count * 12 bytes in one memcpy.
        if (type == GLTF_FLOAT && stride == components * sizeof(float)) {
            std::memcpy(out, source, elements * stride);
            return;
        }
    }
    if constexpr (std::is_same_v<Out, uint32_t>) {
        if (type == GLTF_UNSIGNED_INT && stride == components * sizeof(uint32_t)) {
            std::memcpy(out, source, elements * stride);
            return;
        }
    }
    // A component type outside these six writes nothing, leaving out as it was.
    switch (type) {
        case GLTF_BYTE: return convertRun<int8_t>(source, stride, elements, components, normalized, out);
        case GLTF_UNSIGNED_BYTE: return convertRun<uint8_t>(source, stride, elements, components, normalized, out);
        case GLTF_SHORT: return convertRun<int16_t>(source, stride, elements, components, normalized, out);
        case GLTF_UNSIGNED_SHORT: return convertRun<uint16_t>(source, stride, elements, components, normalized, out);
        case GLTF_UNSIGNED_INT: return convertRun<uint32_t>(source, stride, elements, components, normalized, out);
        case GLTF_FLOAT: return convertRun<float>(source, stride, elements, components, normalized, out);
    }
}

// An accessor that passed the common checks: where its elements lie (no view: first is null).
struct Checked {
    const GltfAccessor* accessor = nullptr;
    // Already past the accessor's byte offset.
    const char* first = nullptr;
    size_t stride = 0;
    size_t count = 0;
    int components = 0;
    // components times one component's byte size, such as 12 for a float VEC3.
    size_t elementSize = 0;
};

// Refuses at the first failed check, in the order written; an expectedCount of -1 accepts any
// count, which checkedCount and readUnsignedInRuns pass.
Checked check(const GltfReader& reader, int index, const Use& use, int64_t expectedCount) {
    if (index < 0 || static_cast<size_t>(index) >= reader.accessors.size()) refuse(index, use, "out of range");
    const GltfAccessor& accessor = reader.accessors[static_cast<size_t>(index)];
    if (accessor.type != use.type) refuse(index, use, "type " + accessor.type + " where " + use.type + " is needed");
    if (std::find(use.allowed.begin(), use.allowed.end(), accessor.componentType) == use.allowed.end())
        refuse(index, use, "component type " + std::to_string(accessor.componentType) + " not allowed here");
    const bool isFloat = accessor.componentType == GLTF_FLOAT;
    // Integer components must be normalized exactly when the use asks for normalized integers, and
    // float components never are: an UNSIGNED_BYTE accessor for such a use must be normalized.
    if (accessor.normalized != (!isFloat && use.normalizedIntegers))
        refuse(index, use, accessor.normalized ? "normalized where it may not be" : "integers not normalized");
    // Records a host edited may hold negative values; cast to sizes they would pass every check.
    if (accessor.count < 0) refuse(index, use, "negative count " + std::to_string(accessor.count));
    if (expectedCount >= 0 && accessor.count != expectedCount)
        refuse(index, use, "count " + std::to_string(accessor.count) + " where " + std::to_string(expectedCount) +
                               " is needed");
    Checked checked;
    checked.accessor = &accessor;
    checked.components = componentsOf(accessor.type);
    checked.elementSize = checked.components * componentSize(accessor.componentType);
    checked.count = static_cast<size_t>(accessor.count);
    // A view-less accessor is allowed only where the use permits it; first stays null and read
    // fills zeros.
    if (accessor.bufferView < 0) {
        if (!use.withoutView) refuse(index, use, "no buffer view");
        return checked;
    }
    const std::string fault = locate(reader, accessor, checked.elementSize, &checked.first, &checked.stride);
    if (!fault.empty()) refuse(index, use, fault);
    return checked;
}

// The values of a checked accessor: zeros, the view's data, or either with the sparse values
// applied.
template <typename Out>
std::vector<Out> read(const GltfReader& reader, int index, const Use& use, const Checked& checked) {
    const GltfAccessor& accessor = *checked.accessor;
    const int components = checked.components;
    const size_t count = checked.count;
    std::vector<Out> values;
    if (checked.first != nullptr) {
        values.resize(count * components);
        // Skipping an empty accessor keeps memcpy away from the null data pointer an empty vector
        // may hold.
        if (count > 0)
            convert(checked.first, checked.stride, count, components, accessor.componentType, accessor.normalized,
                    values.data());
    } else {
        values.assign(count * components, Out(0));
    }

    const GltfSparse& sparse = accessor.sparse;
    if (sparse.count == 0) return values;
    if (sparse.count < 0 || sparse.indicesByteOffset < 0 || sparse.valuesByteOffset < 0)
        refuse(index, use, "a negative sparse count or offset");
    if (static_cast<size_t>(sparse.count) > count) refuse(index, use, "more sparse values than elements");
    const size_t indexSize = componentSize(sparse.indicesComponentType);
    // Sparse indices must be unsigned byte, short or int; componentSize gives 0 for unknown types,
    // so those are refused too.
    if (indexSize == 0 || sparse.indicesComponentType == GLTF_BYTE || sparse.indicesComponentType == GLTF_SHORT ||
        sparse.indicesComponentType == GLTF_FLOAT)
        refuse(index, use, "sparse indices of component type " + std::to_string(sparse.indicesComponentType));
    const char* indexBytes = nullptr;
    const char* valueBytes = nullptr;
    size_t indexLength = 0, valueLength = 0;
    std::string fault = viewBytes(reader, sparse.indicesBufferView, &indexBytes, &indexLength);
    if (fault.empty()) fault = viewBytes(reader, sparse.valuesBufferView, &valueBytes, &valueLength);
    // Ends are summed in 64 bits: 100 uint16 indices at offset 8 need 8 + 200 = 208 bytes of their
    // view.
    const uint64_t n = static_cast<uint64_t>(sparse.count);
    if (fault.empty() && static_cast<uint64_t>(sparse.indicesByteOffset) + n * indexSize > indexLength)
        fault = "sparse indices end past their view";
    if (fault.empty() && static_cast<uint64_t>(sparse.valuesByteOffset) + n * checked.elementSize > valueLength)
        fault = "sparse values end past their view";
    if (!fault.empty()) refuse(index, use, fault);
    std::vector<uint32_t> targets(n);
    // Indices are read as one-component elements with their own size as stride, so each index
    // width ends up as uint32.
    convert(indexBytes + sparse.indicesByteOffset, indexSize, n, 1, sparse.indicesComponentType, false,
            targets.data());
    std::vector<Out> replacements(n * components);
    convert(valueBytes + sparse.valuesByteOffset, checked.elementSize, n, components, accessor.componentType,
            accessor.normalized, replacements.data());
    for (size_t i = 0; i < n; ++i) {
        // Targets must rise strictly and stay below count: indices 2, 5, 5 are refused at the
        // third; replacements made before that went only into the local values, which the throw
        // discards.
        if (targets[i] >= count || (i > 0 && targets[i] <= targets[i - 1]))
            refuse(index, use, "sparse indices not increasing below the count");
        std::copy_n(replacements.data() + i * components, components, values.data() + targets[i] * components);
    }
    return values;
}

}  // namespace

// Components per element, 0 for an unknown type name; MAT2 counts four like VEC4.
int componentsOf(const std::string& type) {
    if (type == GLTFType::SCALAR) return 1;
    if (type == GLTFType::VEC2) return 2;
    if (type == GLTFType::VEC3) return 3;
    if (type == GLTFType::VEC4 || type == GLTFType::MAT2) return 4;
    if (type == GLTFType::MAT3) return 9;
    if (type == GLTFType::MAT4) return 16;
    return 0;
}

// Bytes per component, 0 for an unknown type, which read uses to refuse sparse index types.
size_t componentSize(ComponentType type) {
    switch (type) {
        case GLTF_BYTE:
        case GLTF_UNSIGNED_BYTE: return 1;
        case GLTF_SHORT:
        case GLTF_UNSIGNED_SHORT: return 2;
        case GLTF_UNSIGNED_INT:
        case GLTF_FLOAT: return 4;
    }
    return 0;
}

// Returns an empty string once first and stride are set, or the fault text; first is set only when
// every check passes.
std::string locate(const GltfReader& reader, const GltfAccessor& accessor, size_t elementSize, const char** first,
                   size_t* stride) {
    const char* begin = nullptr;
    size_t length = 0;
    std::string fault = viewBytes(reader, accessor.bufferView, &begin, &length);
    if (!fault.empty()) return fault;
    const int viewStride = reader.bufferViews[static_cast<size_t>(accessor.bufferView)].byteStride;
    if (accessor.byteOffset < 0 || accessor.count < 0 || viewStride < 0)
        return "a negative byte offset, count or byte stride";
    *stride = viewStride == 0 ? elementSize : static_cast<size_t>(viewStride);
    if (*stride < elementSize) return "byte stride " + std::to_string(viewStride) + " below the element size";
    // The last element needs only elementSize bytes, not a full stride: offset 4, count 3, stride
    // 16, element size 12 end at 4 + 32 + 12 = 48; an empty accessor needs only its offset to lie
    // within the view.
    const uint64_t end = accessor.count == 0
                             ? static_cast<uint64_t>(accessor.byteOffset)
                             : static_cast<uint64_t>(accessor.byteOffset) +
                                   static_cast<uint64_t>(accessor.count - 1) * *stride + elementSize;
    if (end > length) return "elements end past their buffer view";
    *first = begin + accessor.byteOffset;
    return "";
}

std::vector<float> readFloats(const GltfReader& reader, int accessor, const Use& use, int64_t expectedCount) {
    return read<float>(reader, accessor, use, check(reader, accessor, use, expectedCount));
}

std::vector<uint32_t> readUnsigned(const GltfReader& reader, int accessor, const Use& use, int64_t expectedCount) {
    return read<uint32_t>(reader, accessor, use, check(reader, accessor, use, expectedCount));
}

// view and the view's buffer index count from firstView and firstBuffer, so view 0 with firstView
// 2 reads bufferViews[2]; returns an empty string with begin and length set, or the fault text
// with them untouched.
std::string viewBytes(const GltfReader& reader, int view, const char** begin, size_t* length, size_t firstView,
                      size_t firstBuffer) {
    if (view < 0 || static_cast<size_t>(view) >= reader.bufferViews.size() - firstView)
        return "buffer view " + std::to_string(view) + " out of range";
    const GltfBufferView& v = reader.bufferViews[firstView + static_cast<size_t>(view)];
    if (v.byteOffset < 0 || v.byteLength < 0)
        return "buffer view " + std::to_string(view) + " has a negative byte offset or length";
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= reader.buffers.size() - firstBuffer)
        return "buffer " + std::to_string(v.buffer) + " of view " + std::to_string(view) + " out of range";
    const std::vector<char>& buffer = reader.buffers[firstBuffer + static_cast<size_t>(v.buffer)];
    if (static_cast<uint64_t>(v.byteOffset) + static_cast<uint64_t>(v.byteLength) > buffer.size())
        return "buffer view " + std::to_string(view) + " ends past its buffer";
    *begin = buffer.data() + v.byteOffset;
    *length = static_cast<size_t>(v.byteLength);
    return "";
}

// Validates the accessor with no count requirement and returns its element count without reading
// values.
size_t checkedCount(const GltfReader& reader, int accessor, const Use& use) {
    return check(reader, accessor, use, -1).count;
}

// Hands the values to consume in chunks of at most runElements elements; the size passed counts
// elements, each holding components values.
void readUnsignedInRuns(const GltfReader& reader, int accessor, const Use& use, size_t runElements,
                        const std::function<void(const uint32_t*, size_t)>& consume) {
    const Checked checked = check(reader, accessor, use, -1);
    // Accessors without a view or with sparse values are read whole and passed in a single call.
    if (checked.first == nullptr || checked.accessor->sparse.count != 0) {
        const std::vector<uint32_t> values = read<uint32_t>(reader, accessor, use, checked);
        consume(values.data(), checked.count);
        return;
    }
    // One buffer serves every run, so what consume receives is overwritten by the next run: 10
    // elements in runs of 4 arrive as 4, 4 and 2.
    std::vector<uint32_t> run(std::min(runElements, checked.count) * checked.components);
    for (size_t done = 0; done < checked.count;) {
        const size_t n = std::min(runElements, checked.count - done);
        convert(checked.first + done * checked.stride, checked.stride, n, checked.components,
                checked.accessor->componentType, checked.accessor->normalized, run.data());
        consume(run.data(), n);
        done += n;
    }
}

}  // namespace vorlune::gltfaccessor

namespace vorlune {

// Returns the first element of an accessor's own buffer data, unconverted, after matching
// component type and type exactly; any mismatch or fault is logged and gives nullptr, and the
// stride locate finds is not returned.
const void* GltfReader::GetDataPointer(int accessor, ComponentType componentType, std::string type) const {
    if (accessor < 0 || static_cast<size_t>(accessor) >= accessors.size()) {
        LOG(ERROR) << "Accessor " << accessor << " out of range";
        return nullptr;
    }
    const GltfAccessor& record = accessors[static_cast<size_t>(accessor)];
    if (record.componentType != componentType) {
        LOG(ERROR) << "Invalid component type: " << static_cast<int>(record.componentType)
                   << ". Expected: " << static_cast<int>(componentType);
        return nullptr;
    }
    if (record.type != type) {
        LOG(ERROR) << "Invalid data type: " << record.type << ". Expected: " << type;
        return nullptr;
    }
    // Sparse or view-less accessors are refused because their values exist only after conversion,
    // not as bytes in a buffer.
    if (record.bufferView < 0 || record.sparse.count != 0) {
        LOG(ERROR) << "Accessor " << accessor << " has no data of its own in a buffer";
        return nullptr;
    }
    const char* first = nullptr;
    size_t stride = 0;
    const std::string fault = gltfaccessor::locate(*this, record,
                                                   gltfaccessor::componentsOf(type) *
                                                       gltfaccessor::componentSize(componentType),
                                                   &first, &stride);
    if (!fault.empty()) {
        LOG(ERROR) << "Accessor " << accessor << ": " << fault;
        return nullptr;
    }
    return first;
}

// std::as_const selects the const overload, which a plain call on this non-const object would not,
// so the checks live in one place.
void* GltfReader::GetDataPointer(int accessor, ComponentType componentType, std::string type) {
    // The buffers are this reader's own: a host may write through the pointer.
    return const_cast<void*>(std::as_const(*this).GetDataPointer(accessor, componentType, std::move(type)));
}

}  // namespace vorlune
