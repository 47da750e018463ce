#pragma once

// The first step of every FBX fuzz target: the input bytes parsed as an FBX document.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"

namespace velmora_fuzz {

// The document the bytes decode to, or nothing when the reader refuses them with a FormatError
// (the one refusal allowed; anything else reaches the fuzzer).
inline std::optional<ondrel::fbx::Document> parsedFbxDocument(const uint8_t* data, size_t size) {
    try {
        return ondrel::fbx::parseFbxDocument(data, size, "fuzz.fbx");
    } catch (const ondrel::fbx::FormatError&) {
        return std::nullopt;
    }
}

}  // namespace velmora_fuzz
