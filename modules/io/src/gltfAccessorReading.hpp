#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ondrel/io/gltfReader.hpp"

// Checked reading of accessor data: the accessor, its view and its buffer exist, every element
// lies inside the view and the view inside its buffer, the view's stride is honoured and sparse
// values are applied. Every refusal throws GltfReaderError.

namespace vorlune::gltfaccessor {

// What one use of an accessor allows: glTF 2.0 fixes type and component types per attribute.
struct Use {
    const char* what;                              // for messages: "POSITION", "indices", ...
    const std::string& type;                       // "SCALAR", "VEC3", ...
    std::initializer_list<ComponentType> allowed;  // component types this use accepts
    bool normalizedIntegers;                       // integer components must (or must not) be normalized
    bool withoutView;  // an accessor without buffer view (zeros, maybe sparse) is accepted
};

// Components per element of an accessor type; 0 for an unknown type.
int componentsOf(const std::string& type);
// Bytes per component; 0 for an unknown component type.
size_t componentSize(ComponentType type);

// The accessor's values as floats, integer components converted (normalized ones as glTF 2.0
// defines: unsigned c / max, signed max(c / max, -1)). `expectedCount` >= 0 requires that count.
std::vector<float> readFloats(const GltfReader& reader, int accessor, const Use& use, int64_t expectedCount = -1);

// The accessor's values as unsigned integers (for unsigned component types only).
std::vector<uint32_t> readUnsigned(const GltfReader& reader, int accessor, const Use& use,
                                   int64_t expectedCount = -1);

// The number of elements of an accessor that passes the checks of `use` (refused as readUnsigned
// refuses), so that outputs can be sized before its values are read.
size_t checkedCount(const GltfReader& reader, int accessor, const Use& use);

// The same values handed to `consume` in runs of at most `runElements` elements (pointer to the
// first value, number of elements), so a large accessor needs no array of its own; a sparse
// accessor or one without a view is read whole and handed over in one run. No expected count.
void readUnsignedInRuns(const GltfReader& reader, int accessor, const Use& use, size_t runElements,
                        const std::function<void(const uint32_t*, size_t)>& consume);

// The bytes of buffer view `view`: its index, its buffer's index and its range inside that buffer
// checked. Returns the fault, or the empty string with `begin` and `length` set. Indices count from
// the records `firstView` and `firstBuffer` on: where one reading of the sections begins.
std::string viewBytes(const GltfReader& reader, int view, const char** begin, size_t* length, size_t firstView = 0,
                      size_t firstBuffer = 0);

// Where the packed or strided elements of a view-backed accessor lie: the first element and the
// distance between elements. Returns the fault, or the empty string when everything lies inside.
std::string locate(const GltfReader& reader, const GltfAccessor& accessor, size_t elementSize, const char** first,
                   size_t* stride);

}  // namespace vorlune::gltfaccessor
