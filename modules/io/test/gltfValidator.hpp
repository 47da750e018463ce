#pragma once

// The Khronos glTF validator (npm "gltf-validator", pinned in tests/node) over many documents in
// one Node process.

#include <json/json.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "utils/test/testSupport.hpp"

namespace velmora_test {

// Path -> the validator's error messages ("" for none). A path missing from the result means the
// validator did not run (no node, packages not installed): the caller's expectation then fails.
inline std::map<std::string, std::string> validateGltf(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> reports;
    if (paths.empty()) return reports;
    std::vector<std::string> argv = {"node", std::string(VELMORA_SOURCE_DIR) + "/tests/node/validateGltf.mjs"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    Json::Value parsed;
    std::istringstream output(toolOutput(argv));
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), output, &parsed, &errors) || !parsed.isObject())
        return reports;
    for (const std::string& name : parsed.getMemberNames()) reports[name] = parsed[name].asString();
    return reports;
}

}  // namespace velmora_test
