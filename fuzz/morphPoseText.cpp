// Feeds arbitrary text to the morph-pose parser through the word reader.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzzSupport.hpp"
#include "ondrel/io/io_utils.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return velmora_fuzz::silenceLogs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> words;
    // Any text, however malformed, must turn into a word list; the reader refusing it traps.
    if (!loadLinesFromTextFile(stream, words)) __builtin_trap();
    MorphPose pose;
    // The parser must accept every word list it is given, and the weights may never outnumber the
    // words they were parsed from.
    if (!loadMorphPose(words, pose)) __builtin_trap();
    if (pose.weights.size() > words.size()) __builtin_trap();
    return 0;
}
