#pragma once

// Runs the Node checks (Khronos validator and three.js) once over a list of .gltf files.

#include <string>
#include <vector>

#include "io/test/gltfTestScenes.hpp"
#include "utils/test/testSupport.hpp"

namespace gltf_test {

// Per file name: {"validator": {"errors", "warnings", "messages", "images"}, "three": {...}};
// null when Node printed nothing.
inline Json::Value nodeChecks(const std::vector<std::string>& paths) {
    std::vector<std::string> command{"node", std::string(VELMORA_SOURCE_DIR) + "/tests/node/checkGltf.mjs"};
    command.insert(command.end(), paths.begin(), paths.end());
    const std::string text = velmora_test::toolOutput(command);
    return text.empty() ? Json::Value() : parseJson(text);
}

}  // namespace gltf_test
