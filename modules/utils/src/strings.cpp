/*
 * Small string helpers: trimming a set of characters from both ends, prefix, suffix and substring
 * tests, upper-casing byte by byte, and splitting on any of a set of delimiters. Each returns a
 * new value and leaves its input unchanged.
 */
#include "ondrel/utils/strings.hpp"

#include <cctype>
#include <cstring>

namespace vorlune {

std::string trimString(const std::string& text, const std::string& chars) {
    const size_t first = text.find_first_not_of(chars);
    // When every character is in chars, or text is empty, there is nothing to keep; otherwise last
    // is found and is at least first.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string toUpper(const std::string& text) {
    std::string result(text);
    // The cast keeps bytes above 127 from reaching std::toupper as negative values, which it does
    // not accept.
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiters) {
    // Both strings end at their first NUL, as a C tokenizer would see them.
    const size_t textEnd = std::strlen(text.c_str());
    const std::string delimiterSet(delimiters.c_str());
    std::vector<std::string> tokens;
    size_t position = 0;
    while (position < textEnd) {
        const size_t start = text.find_first_not_of(delimiterSet, position);
        if (start == std::string::npos || start >= textEnd) break;
        size_t end = text.find_first_of(delimiterSet, start);
        // A delimiter found past an embedded NUL is ignored and the token ends at textEnd.
        if (end == std::string::npos || end > textEnd) end = textEnd;
        tokens.emplace_back(text, start, end - start);
        // Resuming at the delimiter lets find_first_not_of skip a whole run of them, so no empty
        // tokens appear: "a,,b" split on "," gives "a" and "b".
        position = end;
    }
    return tokens;
}

}  // namespace vorlune
