// Putting a glTF document and its buffer on disk, and reading a buffer file back.

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "gltfWriterInternal.hpp"
#include "modelFileBytes.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace vorlune {

namespace {

// Prefix of an embedded buffer uri; the Base64 text of the bytes follows it directly.
const char* const octetStreamPrefix = "data:application/octet-stream;base64,";

// One entry of the document's buffers array: the byte length as a 64-bit JSON integer and a uri,
// either a data uri or a relative file path.
Json::Value bufferEntry(size_t length, std::string uri) {
    Json::Value entry(Json::objectValue);
    entry[GltfNodeNames::byteLength] = static_cast<Json::Int64>(length);
    entry[GltfNodeNames::uri] = std::move(uri);
    return entry;
}

// Where `bufferPath` lies seen from the folder of `gltfPath`, "/"-separated.
std::string relativeBufferPath(const std::string& gltfPath, const std::string& bufferPath) {
    namespace fs = std::filesystem;
    try {
        // A document path with no folder part, such as "model.gltf", has an empty parent, so the
        // current folder stands in. Both ends go through absolute and weakly_canonical so existing
        // parts resolve alike: for "out/m.gltf" and "out/bin/m.bin" the result is "bin/m.bin", and
        // for "other/m.bin" it is "../other/m.bin".
        fs::path folder = fs::path(gltfPath).parent_path();
        if (folder.empty()) folder = ".";
        const fs::path from = fs::weakly_canonical(fs::absolute(folder));
        const fs::path to = fs::weakly_canonical(fs::absolute(fs::path(bufferPath)));
        const std::string relative = to.lexically_relative(from).generic_string();
        // An empty result (no relative path between the two, as across root names) or "." (the
        // buffer path is the folder itself) leaves no usable uri.
        if (relative.empty() || relative == ".") throw std::runtime_error("the buffer path names a folder");
        return relative;
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot write " + gltfPath + ": no buffer uri for " + bufferPath + ": " + e.what());
    }
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    // A path that does not exist or cannot be examined counts as no folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file path a relative buffer uri names; refuses data, absolute and ".." uris and broken
// percent escapes, which could name anything outside the document's folder.
std::string bufferFileOfUri(const std::string& uri) {
    const auto refuseUri = [&uri](const char* why) {
        throw std::runtime_error("cannot read buffer \"" + uri + "\": " + why);
    };
    if (uri.empty()) refuseUri("the uri is empty");
    if (uri.compare(0, 5, "data:") == 0) refuseUri("data uris are not files");
    const size_t colon = uri.find(':');
    // A colon before the first separator marks a scheme or drive, as in "file:x" or "C:/x"; with
    // no separator find_first_of gives npos, so any colon refuses.
    if (uri[0] == '/' || uri[0] == '\\' || (colon != std::string::npos && colon < uri.find_first_of("/\\")))
        refuseUri("absolute uris are not read");
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // An escape needs two characters after the '%', and low is read only when high is valid,
        // so a trailing "%4" and "%G1" both refuse; "%2F" gives 2 * 16 + 15 = 47, a '/'.
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(uri[i + 2]) : -1;
        if (low < 0) refuseUri("broken percent escape");
        path += static_cast<char>(16 * high + low);
        i += 2;
    }
    if (path.find('\0') != std::string::npos) refuseUri("the uri holds a zero byte");
    // Decoding runs first, so "%2E%2E/x" is checked as "../x". Whole segments are compared:
    // "a/../b" refuses, "..a/b" does not. start may equal the size so the last segment is checked
    // too.
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.compare(start, end - start, "..") == 0) refuseUri("\"..\" leaves the document's folder");
        start = end + 1;
    }
    return path;
}

}  // namespace

Json::Value CreateBuffer(const char* data, int length, std::string bufferPath) {
    // Zero bytes with a null pointer are accepted and give an empty buffer.
    if (length < 0 || (length > 0 && !data))
        gltf::refuse("CreateBuffer: " + std::to_string(length) + " bytes at " + (data ? "data" : "a null pointer"));
    const size_t size = static_cast<size_t>(length);
    // With no path the bytes are embedded; otherwise the file is written and the uri comes from
    // pathToFilename, not from any document's folder.
    if (bufferPath.empty()) return bufferEntry(size, octetStreamPrefix + gltf::standardBase64(data, size));
    vorlune::StagedReplacement file(bufferPath, data, size);
    file.commit();
    return bufferEntry(size, gltf::percentEncode(pathToFilename(bufferPath)));
}

int ReadBuffer(std::string folder, GltfBuffer& buffer) {
    // The uri is checked and decoded before joining, so only relative paths without ".." segments
    // are read below folder.
    const std::string path = pathJoin(folder, bufferFileOfUri(buffer.uri));
    ondrel::detail::FileBytes bytes;
    if (!ondrel::detail::readFileBytes(path, bytes)) throw std::runtime_error("cannot read buffer file " + path);
    buffer.data.assign(bytes.data(), bytes.data() + bytes.size);
    return 0;
}

void GltfWriter::WriteToFile(const std::string& gltfPath, const std::string& bufferPath) const {
    // References are checked first, so nothing is staged for a document that points past its own
    // bytes.
    const std::string problem = gltf::findBrokenReference(root, buffer.size());
    if (!problem.empty()) throw std::runtime_error("cannot write " + gltfPath + ": " + problem);
    if (!bufferPath.empty() && bufferPath == gltfPath)
        throw std::runtime_error("cannot write " + gltfPath + ": the buffer would replace the document");

    // The buffers entry goes into a copy, so root never holds one and each write adds exactly one.
    Json::Value document = root;
    std::unique_ptr<vorlune::StagedReplacement> bufferFile;
    // An empty buffer adds no buffers entry and writes no file, whatever bufferPath says.
    if (!buffer.empty()) {
        if (bufferPath.empty()) {
            InsertToJsonArray(document[GltfNodeNames::buffers],
                              bufferEntry(buffer.size(), octetStreamPrefix + gltf::standardBase64(buffer.data(), buffer.size())));
        } else {
            const std::string uri = gltf::percentEncode(relativeBufferPath(gltfPath, bufferPath));
            InsertToJsonArray(document[GltfNodeNames::buffers], bufferEntry(buffer.size(), uri));
            bufferFile = std::make_unique<vorlune::StagedReplacement>(bufferPath, buffer.data(), buffer.size());
        }
    }
    const std::string text = gltf::documentText(document);
    // Both files are staged before either commit, and the folder checks run between, so a refusal
    // there commits nothing.
    vorlune::StagedReplacement gltfFile(gltfPath, text.data(), text.size());
    // A folder in the way would fail only the second rename, after the first file was replaced.
    for (const std::string* path : {&gltfPath, &bufferPath})
        if ((path == &gltfPath || bufferFile) && isDirectory(*path))
            throw std::runtime_error("cannot write " + *path + ": it is a folder");
    // The buffer is put in place before the document that names it.
    if (bufferFile) bufferFile->commit();
    gltfFile.commit();
}

}  // namespace vorlune
