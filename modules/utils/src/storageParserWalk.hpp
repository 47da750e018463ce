#pragma once

// Internal: what the storage-text screen's walks over YAML, XML and JSON texts share, and the
// entry to each walk (each in its own source file).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ondrel/utils/storageText.hpp"
#include "storageParserFault.hpp"

namespace vorlune::detail {

// The walks and what they share, kept apart from the rest of detail.
namespace storagewalk {

inline constexpr std::size_t npos = std::string_view::npos;

// The parser reads this many bytes of header before the first element.
inline constexpr int kHeaderBytes = 24;

// Characters of one row that decode the whole header: 10 quads give 30 bytes, of which the parser
// drops at most 2 for "=" closing the row.
inline constexpr std::size_t kHeaderChars = 40;

inline constexpr const char* kTypelessHeader = "binary data whose header names no element type";

// The parser recurses once per level of nesting, on whatever stack the caller has.
static_assert(maxStorageNesting == 256, "the message names the limit");
inline constexpr const char* kTooDeep = "collections or elements nested more than 256 deep";

inline bool isPrintable(char c) { return static_cast<unsigned char>(c) >= 0x20; }
inline bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
inline bool isQuote(char c) { return c == '"' || c == '\''; }

// Characters that end a token: a table, since the scans over long runs of numbers and strings are
// the hot loops of the walk.
// Every class ends at a character below 0x20 (a line end, a tab): rows of binary data, YAML keys
// (up to ":"), YAML flow values (up to ",", "}" or "]"; a number also up to a blank or "#"), YAML
// quoted scalars (up to their quote; a double-quoted one also up to "\"), JSON numbers and words
// (up to a blank, ",", "}", "]" or "/"), JSON keys and binary rows (up to '"'; a row also up to
// ","), JSON strings (up to '"' or "\"), XML text (up to a quote, "<", ">" or "&"; a word also up
// to a blank), XML names (up to anything but a letter, a digit, "_" or "-").
enum : std::uint16_t {
    kEndsRow = 1,
    kEndsYamlKey = 2,
    kEndsFlowPlain = 4,
    kEndsFlowNumber = 8,
    kEndsJsonScalar = 16,
    kEndsJsonKey = 32,
    kEndsJsonRow = 64,
    kEndsDoubleQuoted = 128,
    kEndsSingleQuoted = 256,
    kEndsXmlText = 512,
    kEndsXmlWord = 1024,
    kEndsXmlName = 2048,
};
inline constexpr std::array<std::uint16_t, 256> kTokenEnds = [] {
    std::array<std::uint16_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 0xffff;
    table[':'] = kEndsYamlKey;
    table[','] = kEndsFlowPlain | kEndsFlowNumber | kEndsJsonScalar | kEndsJsonRow;
    table['}'] = table[']'] = kEndsFlowPlain | kEndsFlowNumber | kEndsJsonScalar;
    table[' '] = kEndsFlowNumber | kEndsJsonScalar | kEndsXmlWord;
    table['#'] = kEndsFlowNumber;
    table['/'] = kEndsJsonScalar;
    table['"'] = kEndsJsonKey | kEndsJsonRow | kEndsDoubleQuoted | kEndsXmlText | kEndsXmlWord;
    table['\\'] = kEndsDoubleQuoted;
    table['\''] = kEndsSingleQuoted | kEndsXmlText | kEndsXmlWord;
    table['<'] = table['>'] = table['&'] = kEndsXmlText | kEndsXmlWord;
    for (int c = 0x20; c < 0x100; ++c) {
        const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!name) table[c] |= kEndsXmlName;
    }
    return table;
}();

// The parser's decoding table: whatever lies outside the base64 alphabet, "=" included, is 0.
inline constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> table{};
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t v = 0; v < 64; ++v) table[static_cast<unsigned char>(alphabet[v])] = v;
    return table;
}();
inline int base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

// One row of encoded characters as the parser's row reader hands it over.
struct Row {
    enum class Kind { data, end, refused };
    Kind kind = Kind::end;
    std::string_view chars;  // no more than kHeaderChars of the row: the header needs no more
};

// Reads the header the way the parser's base64 reader does and says whether the parser would then
// spin: each row decodes its complete quads at once, a row whose last decoded quad ends in "=" loses
// a byte per "=", a byte asked for while the rows so far hold none reads as 0, and data that ends
// within its header (or a row the parser refuses) is an error, not a spin. The format is the header
// up to its first space or NUL; without a type letter in it the element loop never reads a thing.
// Rows are asked for only while the header needs them.
template <typename NextRow>
bool headerSpins(NextRow nextRow) {
    std::array<char, kHeaderChars + 8> encoded;
    std::size_t encodedSize = 0;
    std::array<std::uint8_t, 2 * kHeaderChars> decoded;
    std::size_t decodedSize = 0;
    std::size_t used = 0;
    std::size_t total = 0;
    bool ended = false;
    auto readMore = [&]() {
        if (ended) return false;
        std::copy(decoded.begin() + static_cast<std::ptrdiff_t>(used),
                  decoded.begin() + static_cast<std::ptrdiff_t>(decodedSize), decoded.begin());
        decodedSize -= used;
        used = 0;
        const Row row = nextRow();
        if (row.kind == Row::Kind::refused) {
            ended = true;  // the parser throws here: an error, not a spin
            return false;
        }
        std::copy(row.chars.begin(), row.chars.end(), encoded.begin() + static_cast<std::ptrdiff_t>(encodedSize));
        encodedSize += row.chars.size();
        total += row.chars.size();
        if (row.kind == Row::Kind::end || row.chars.empty()) {
            ended = true;
            for (std::size_t padded = total; padded % 4 != 0; ++padded) encoded[encodedSize++] = '=';
        }
        std::size_t i = 0;
        for (; i + 4 <= encodedSize; i += 4) {
            const int d = base64Value(encoded[i]), c = base64Value(encoded[i + 1]);
            const int b = base64Value(encoded[i + 2]), a = base64Value(encoded[i + 3]);
            decoded[decodedSize++] = static_cast<std::uint8_t>((d << 2) | (c >> 4));
            decoded[decodedSize++] = static_cast<std::uint8_t>((c << 4) | (b >> 2));
            decoded[decodedSize++] = static_cast<std::uint8_t>((b << 6) | a);
        }
        if (i > 0 && encoded[i - 1] == '=') {
            if (i > 1 && encoded[i - 2] == '=' && decodedSize > 0) --decodedSize;
            if (decodedSize > 0) --decodedSize;
        }
        std::copy(encoded.begin() + static_cast<std::ptrdiff_t>(i),
                  encoded.begin() + static_cast<std::ptrdiff_t>(encodedSize), encoded.begin());
        encodedSize -= i;
        return decodedSize > 0;
    };
    // A type letter (or any other character the format cannot hold) before the format ends settles
    // it: the parser then reads elements or refuses the format.
    bool formatEnded = false;
    for (int k = 0; k < kHeaderBytes; ++k) {
        const char byte = used < decodedSize || readMore() ? static_cast<char>(decoded[used++]) : '\0';
        if (byte == '\0' || isCSpace(byte)) {
            formatEnded = true;
        } else if (!formatEnded && !isDigit(byte)) {
            return false;
        }
    }
    return !ended;
}

// What the three walkers share: the text as the parser's line reader hands it over. A line runs
// to its line feed, which it holds; past it (and past the end of the text) the parser's buffer
// holds a NUL.
class TextWalk {
protected:
    explicit TextWalk(std::string_view text) : text_(text), size_(text.size()) {}

    char at(std::size_t i) const { return i < size_ ? text_[i] : '\0'; }

    // The line feed ending the line that holds `i`, or the end of the text. The walks ask for it at
    // every literal and quoted value: the last answer is kept, so a text on one line is searched
    // once, not once per token.
    std::size_t lineEnd(std::size_t i) const {
        if (i >= size_) return size_;
        if (i >= searchedFrom_ && i <= foundEnd_) return foundEnd_;
        const void* found = std::memchr(text_.data() + i, '\n', size_ - i);
        searchedFrom_ = i;
        foundEnd_ = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : size_;
        searched_ += foundEnd_ - i;
        return foundEnd_;
    }

    ParserFault withCost(ParserFault fault) const {
        fault.lineBytesSearched = searched_;
        return fault;
    }

    // The character at `i` as the parser's buffer holds it while it reads the line ending at `end`.
    char inLine(std::size_t i, std::size_t end) const { return i <= end ? at(i) : '\0'; }

    // The end of the token at `i`: the first character of a class in `ends`.
    std::size_t tokenEnd(std::size_t i, std::uint16_t ends) const {
        while (i < size_ && (kTokenEnds[static_cast<unsigned char>(text_[i])] & ends) == 0) ++i;
        return i;
    }

    // A row of binary data from `begin` to `end`; the parser refuses a row that runs to the end of
    // its buffer.
    Row row(std::size_t begin, std::size_t end) const {
        if (end >= size_) return {Row::Kind::refused, {}};
        return {Row::Kind::data, text_.substr(begin, std::min(end - begin, kHeaderChars))};
    }

    std::string_view text_;
    std::size_t size_;

private:
    // No line feed stands in [searchedFrom_, foundEnd_): every position there ends at foundEnd_.
    mutable std::size_t searchedFrom_ = 1;
    mutable std::size_t foundEnd_ = 0;
    mutable std::size_t searched_ = 0;
};

// findParserFault for one syntax each.
ParserFault findYamlParserFault(std::string_view text);
ParserFault findXmlParserFault(std::string_view text);
ParserFault findJsonParserFault(std::string_view text);

}  // namespace storagewalk

}  // namespace vorlune::detail
