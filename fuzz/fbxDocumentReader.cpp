#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzzFbxDocument.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"

// Any bytes: a document or a FormatError, never a crash. What parses must also encode (as 7500,
// which holds any size), and that file must read and encode again to the same bytes (bytes, not
// trees, because a NaN value never equals itself).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ondrel::fbx;
    std::optional<Document> document = velmora_fuzz::parsedFbxDocument(data, size);
    if (!document) return 0;
    document->version = 7500;
    const std::string bytes = serializeFbxDocument(*document);
    const Document reread = parseFbxDocument(bytes.data(), bytes.size(), "rewritten.fbx");
    if (serializeFbxDocument(reread) != bytes) __builtin_trap();
    return 0;
}
