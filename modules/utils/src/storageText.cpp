#include "ondrel/utils/storageText.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/gzip.hpp"
#include "ondrel/utils/strings.hpp"
#include "storageParserFault.hpp"

namespace vorlune {

namespace {

[[noreturn]] void refuse(std::size_t lineNumber, const std::string& why) {
    CV_Error(cv::Error::StsParseError, "storage text refused at line " + std::to_string(lineNumber) + ": " + why);
}

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return text.substr(0, bom.size()) == bom ? text.substr(bom.size()) : text;
}

// Calls visit(line, lineNumber) for each line as the parsers see it: they end a line at a carriage
// return as at a newline and never read what follows it on that line, so neither does the screen.
template <typename Visit>
void forEachParsedLine(std::string_view text, Visit visit) {
    std::size_t lineNumber = 0;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        visit(line.substr(0, line.find('\r')), ++lineNumber);
        begin = end + 1;
    }
}

bool isBlankOrComment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

bool startsBlockCollection(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::size_t indentation(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? line.size() : first;
}

// "..." ends the document wherever it stands in its line, as the parser sees it.
bool isEndMarker(std::string_view line) { return startsWith(line.substr(indentation(line)), "..."); }

// Where the first collection's content begins in its first line: after the indentation, and after
// any tag ("!!opencv-matrix") or anchor ("&a") before it, which the parser steps over.
std::size_t contentColumn(std::string_view line, std::size_t from) {
    std::size_t column = line.find_first_not_of(" \t", from);
    while (column != std::string_view::npos && (line[column] == '!' || line[column] == '&')) {
        const std::size_t tagEnd = line.find_first_of(" \t", column);
        column = tagEnd == std::string_view::npos ? tagEnd : line.find_first_not_of(" \t", tagEnd);
    }
    return column == std::string_view::npos ? line.size() : column;
}

// Follows a flow collection ("{...}" or "[...]") line by line as the parser reads it: brackets nest,
// a quoted scalar opens only where a value starts (after "[", "," or a key's ":"), and "#" after a
// blank starts a comment. A quote anywhere else the parser would take as a plain character where
// this reading might not, so the collection is then called ambiguous and refused by the caller.
class FlowCollection {
public:
    // Returns what stands after the collection's closing bracket when it is in `line`, else empty.
    std::string_view follow(std::string_view line) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote_ == '"') {
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    endScalar();
                }
                continue;
            }
            if (quote_ == '\'') {
                if (c == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
                    ++i;  // '' stands for one quote
                } else if (c == '\'') {
                    endScalar();
                }
                continue;
            }
            switch (c) {
                case ' ':
                case '\t':
                case '\r':
                    break;
                case '#':
                    if (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t') return {};
                    plainCharacter();
                    break;
                case '{':
                case '[':
                    maps_.push_back(c == '{');
                    place_ = c == '{' ? Place::key : Place::valueStart;
                    break;
                case ',':
                    place_ = !maps_.empty() && maps_.back() ? Place::key : Place::valueStart;
                    break;
                case ':':
                    if (!maps_.empty() && maps_.back() && place_ == Place::key) place_ = Place::valueStart;
                    else plainCharacter();
                    break;
                case '}':
                case ']':
                    if (!maps_.empty()) maps_.pop_back();
                    if (maps_.empty()) {
                        closed_ = true;
                        return line.substr(i + 1);
                    }
                    place_ = Place::value;
                    break;
                case '"':
                case '\'':
                    if (place_ == Place::valueStart) quote_ = c;
                    else ambiguous_ = true;
                    break;
                default:
                    plainCharacter();
            }
        }
        return {};
    }
    bool closed() const { return closed_; }
    bool ambiguous() const { return ambiguous_; }

private:
    enum class Place { key, valueStart, value };
    void plainCharacter() {
        if (place_ == Place::valueStart) place_ = Place::value;
    }
    void endScalar() {
        quote_ = 0;
        place_ = Place::value;
    }
    std::vector<bool> maps_;  // one per open bracket: a map or a sequence
    Place place_ = Place::valueStart;
    char quote_ = 0;
    bool closed_ = false;
    bool ambiguous_ = false;
};

// Follows one line of a flow collection; refuses what stands after its end on that line and a
// collection this reading cannot place (see FlowCollection).
void followFlow(FlowCollection& flow, std::string_view line, std::size_t lineNumber) {
    const std::string_view rest = flow.follow(line);
    if (flow.ambiguous()) refuse(lineNumber, "a quote inside a plain value of the first collection");
    if (!isBlankOrComment(rest)) refuse(lineNumber, "content after the first collection");
}

// The parser ends the first collection at "..." or, when the collection does not start in column 0,
// at the first line indented less than its content (or at a flow collection's closing bracket).
// Past that end it skips three characters blindly and loops forever on a "-" it finds there, so
// content after "..." and content after a collection that does not start in column 0 are refused.
// Everything else is the parser's to accept or refuse.
void checkYamlLayout(std::string_view text) {
    enum class Stage { beforeCollection, inColumnZero, inIndented, inFlow, afterCollection, afterEndMarker };
    Stage stage = Stage::beforeCollection;
    std::size_t column = 0;  // of an indented collection's content
    FlowCollection flow;
    std::size_t lastLine = 0;
    forEachParsedLine(text, [&](std::string_view line, std::size_t lineNumber) {
        lastLine = lineNumber;
        if (stage == Stage::inFlow) {
            followFlow(flow, line, lineNumber);
            if (flow.closed()) stage = Stage::afterCollection;
            return;
        }
        if (isBlankOrComment(line)) return;
        if (stage != Stage::beforeCollection && stage != Stage::afterEndMarker && isEndMarker(line)) {
            if (!isBlankOrComment(line.substr(indentation(line) + 3))) refuse(lineNumber, "content after \"...\"");
            stage = Stage::afterEndMarker;
            return;
        }
        switch (stage) {
            case Stage::beforeCollection: {
                if (line[0] == '%') break;
                if (isEndMarker(line)) {
                    stage = Stage::afterEndMarker;
                    break;
                }
                std::size_t from = 0;
                if (startsWith(line, "---")) {
                    if (isBlankOrComment(line.substr(3))) break;
                    from = 3;
                } else if (startsBlockCollection(line[0])) {
                    stage = Stage::inColumnZero;
                    break;
                }
                column = contentColumn(line, from);
                if (column < line.size() && (line[column] == '{' || line[column] == '[')) {
                    followFlow(flow, line.substr(column), lineNumber);
                    stage = flow.closed() ? Stage::afterCollection : Stage::inFlow;
                } else {
                    stage = Stage::inIndented;
                }
                break;
            }
            case Stage::inColumnZero:
                break;
            case Stage::inIndented:
                if (indentation(line) < column) refuse(lineNumber, "content after the first collection");
                break;
            case Stage::inFlow:
            case Stage::afterCollection:
                refuse(lineNumber, "content after the first collection");
            case Stage::afterEndMarker:
                refuse(lineNumber, "content after the end of the document");
        }
    });
    // Where the parser ends a flow collection that never closes here is anybody's guess.
    if (stage == Stage::inFlow) refuse(lastLine, "the first collection does not close");
}

// 1 for a byte below 0x20 other than tab, line feed and carriage return, else 0. Without branches,
// so that the compiler can test a block of bytes at once.
unsigned char isControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>((byte < 0x20) & (byte != '\t') & (byte != '\n') & (byte != '\r'));
}

// The first control byte of `text`, or its size. Blocks of a fixed size without an early exit let
// the compiler test many bytes at once: this runs over every byte of every file read.
std::size_t firstControlByte(std::string_view text) {
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= text.size(); i += block) {
        unsigned char found = 0;
        for (std::size_t k = 0; k < block; ++k) found |= isControlByte(text[i + k]);
        if (found != 0) break;
    }
    while (i < text.size() && isControlByte(text[i]) == 0) ++i;
    return i;
}

std::size_t lineNumberAt(std::string_view text, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

}  // namespace

void checkStorageText(const std::string& text) {
    const std::size_t control = firstControlByte(text);
    if (control < text.size()) {
        refuse(lineNumberAt(text, control), "control byte " + std::to_string(static_cast<unsigned char>(text[control])));
    }
    const std::string_view body = withoutByteOrderMark(text);
    // The parser takes the syntax from the first characters; what is neither YAML nor XML is read
    // for JSON here, which may look at more than the parser would read but never less.
    detail::StorageSyntax syntax = detail::StorageSyntax::json;
    if (startsWith(body, "%YAML")) {
        checkYamlLayout(body);
        syntax = detail::StorageSyntax::yaml;
    } else if (startsWith(body, "<?xml")) {
        syntax = detail::StorageSyntax::xml;
    }
    const detail::ParserFault fault = detail::findParserFault(body, syntax);
    if (fault.at != std::string_view::npos) refuse(lineNumberAt(body, fault.at), fault.why);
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
    try {
        storage.open(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    } catch (const std::logic_error& error) {
        // Some malformed texts (an XML element of type_id "str") make the parser throw a standard
        // library error instead of its own: callers are promised the image library's parse error.
        storage.release();
        CV_Error(cv::Error::StsParseError, std::string("storage text refused by the parser: ") + error.what());
    }
    return storage.isOpened();
}

}  // namespace vorlune
