// Line helpers of the text model-file readers.

#include "ondrel/io/modelTextLines.hpp"

#include <cstdlib>

#include "ondrel/utils/strings.hpp"

namespace {

bool isAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Trims trailing characters that are not ASCII letters or digits: "1.0 \r" becomes "1.0". A line
// with no letter or digit at all, such as "}\r", is left unchanged.
void cleanLine(std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && !isAsciiLetterOrDigit(line[end - 1])) --end;
    if (end > 0) line.resize(end);
}

// Comparison uses the trimmed text, but `line` is handed back untrimmed.
bool readNextNonCommentedLine(std::ifstream& in, std::string& line, const std::string& commentPrefix) {
    while (std::getline(in, line)) {
        const std::string trimmed = vorlune::trimString(line, " \r\n\t");
        if (!vorlune::startsWith(trimmed, commentPrefix)) return true;
    }
    return false;
}

// Stops at the first empty field: "1,,2" with ',' gives {1}, while "1,2," gives {1,2}. atof turns
// any non-number into 0.
void string2floats(const std::string& text, std::vector<float>& values, char delimiter) {
    values.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find(delimiter, start);
        const std::size_t end = stop == std::string::npos ? text.size() : stop;
        if (end == start) return;
        values.push_back(static_cast<float>(std::atof(text.substr(start, end - start).c_str())));
        if (stop == std::string::npos) return;
        start = stop + 1;
    }
}
