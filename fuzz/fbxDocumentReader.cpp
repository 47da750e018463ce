#include <cstddef>
#include <cstdint>

#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

// Any bytes: a document or a FormatError, never a crash. What parses must also encode (as 7500,
// which holds any size) and read back to the same tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ondrel::fbx;
    Document document;
    try {
        document = parseFbxDocument(data, size, "fuzz.fbx");
    } catch (const FormatError&) {
        return 0;
    }
    document.version = 7500;
    const std::string bytes = serializeFbxDocument(document);
    if (parseFbxDocument(bytes.data(), bytes.size(), "rewritten.fbx").records != document.records)
        __builtin_trap();
    return 0;
}
