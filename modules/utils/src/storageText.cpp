#include "ondrel/utils/storageText.hpp"

#include <fstream>
#include <string_view>

#include <opencv2/core.hpp>

#include "ondrel/utils/gzip.hpp"
#include "ondrel/utils/strings.hpp"

namespace vorlune {

namespace {

[[noreturn]] void refuse(std::size_t lineNumber, const std::string& why) {
    CV_Error(cv::Error::StsParseError, "storage text refused at line " + std::to_string(lineNumber) + ": " + why);
}

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return text.substr(0, bom.size()) == bom ? text.substr(bom.size()) : text;
}

bool isBlankOrComment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

bool startsBlockCollection(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The parser ends the first collection at the first line indented less than it, then skips three
// characters blindly and loops forever on a "-" it finds there; with the collection in column 0 it
// can only end at "..." or at the end of the text, so that is the layout accepted.
void checkYamlLayout(std::string_view text) {
    enum class Stage { beforeCollection, inCollection, afterEndMarker } stage = Stage::beforeCollection;
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        ++lineNumber;
        begin = end + 1;
        if (isBlankOrComment(line)) continue;
        switch (stage) {
            case Stage::beforeCollection:
                if (line[0] == '%') break;
                if (startsWith(line, "---")) {
                    if (!isBlankOrComment(line.substr(3))) refuse(lineNumber, "content after \"---\"");
                    break;
                }
                // The collection's column is where the parser stands after anything before its first
                // key (indentation, a tag, a flow bracket); unless that is column 0 it ends the
                // collection at the next line in column 0 and then loops on a stray dash. A plain key
                // or a block sequence dash is the one start that keeps it there.
                if (!startsBlockCollection(line[0])) {
                    refuse(lineNumber, "the first collection must be a block collection starting in column 0");
                }
                stage = Stage::inCollection;
                break;
            case Stage::inCollection:
                if (startsWith(line, "...")) {
                    if (!isBlankOrComment(line.substr(3))) refuse(lineNumber, "content after \"...\"");
                    stage = Stage::afterEndMarker;
                }
                break;
            case Stage::afterEndMarker:
                refuse(lineNumber, "content after the end of the document");
        }
    }
}

}  // namespace

void checkStorageText(const std::string& text) {
    std::size_t lineNumber = 1;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') ++lineNumber;
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            refuse(lineNumber, "control byte " + std::to_string(byte));
        }
    }
    const std::string_view body = withoutByteOrderMark(text);
    if (startsWith(body, "%YAML")) checkYamlLayout(body);
}

bool openStorageForReading(const std::string& path, cv::FileStorage& storage) {
    storage.release();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > maxStorageTextBytes) return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(text.data(), size)) return false;
    if (endsWith(path, ".gz")) {
        std::string decoded;
        if (!gzipInflate(text, decoded, maxStorageTextBytes)) return false;
        text.swap(decoded);
    }
    checkStorageText(text);
    storage.open(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    return storage.isOpened();
}

}  // namespace vorlune
