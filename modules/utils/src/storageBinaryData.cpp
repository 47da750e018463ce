#include "storageBinaryData.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorlune::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// A position no text reaches: the parser stops there with an error of its own.
constexpr std::size_t kParseError = npos - 1;

// The parser reads this many bytes of header before the first element.
constexpr int kHeaderBytes = 24;

// Characters of one row that decode the whole header: 10 quads give 30 bytes, of which the parser
// drops at most 2 for "=" closing the row.
constexpr std::size_t kHeaderChars = 40;

constexpr const char* kTypelessHeader = "binary data whose header names no element type";

bool isPrintable(char c) { return static_cast<unsigned char>(c) >= 0x20; }
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
bool isNameCharacter(char c) { return isAlnum(c) || c == '_' || c == '-'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// Characters that end a token: a table, since the scans over long runs of numbers are the hot
// loops of the walk.
// Every class ends at a character below 0x20 (a line end, a tab): rows of binary data, YAML keys
// (up to ":"), YAML flow values (up to ",", "}" or "]"; a number also up to a blank or "#"), JSON
// numbers and words (up to a blank, ",", "}", "]" or "/"), JSON keys and binary rows (up to '"';
// a row also up to ",").
enum : std::uint8_t {
    kEndsRow = 1,
    kEndsYamlKey = 2,
    kEndsFlowPlain = 4,
    kEndsFlowNumber = 8,
    kEndsJsonScalar = 16,
    kEndsJsonKey = 32,
    kEndsJsonRow = 64,
};
constexpr std::array<std::uint8_t, 256> kTokenEnds = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 0x7f;
    table[':'] = kEndsYamlKey;
    table[','] = kEndsFlowPlain | kEndsFlowNumber | kEndsJsonScalar | kEndsJsonRow;
    table['}'] = table[']'] = kEndsFlowPlain | kEndsFlowNumber | kEndsJsonScalar;
    table[' '] = kEndsFlowNumber | kEndsJsonScalar;
    table['#'] = kEndsFlowNumber;
    table['/'] = kEndsJsonScalar;
    table['"'] = kEndsJsonKey | kEndsJsonRow;
    return table;
}();

// The parser's decoding table: whatever lies outside the base64 alphabet, "=" included, is 0.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> table{};
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t v = 0; v < 64; ++v) table[static_cast<unsigned char>(alphabet[v])] = v;
    return table;
}();
int base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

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

    // The line feed ending the line that holds `i`, or the end of the text.
    std::size_t lineEnd(std::size_t i) const {
        if (i >= size_) return size_;
        const void* found = std::memchr(text_.data() + i, '\n', size_ - i);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : size_;
    }

    // The character at `i` as the parser's buffer holds it while it reads the line ending at `end`.
    char inLine(std::size_t i, std::size_t end) const { return i <= end ? at(i) : '\0'; }

    // The end of the token at `i`: the first character of a class in `ends`.
    std::size_t tokenEnd(std::size_t i, std::uint8_t ends) const {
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
};

// ---------------------------------------------------------------------------------------------
// YAML
// ---------------------------------------------------------------------------------------------

class YamlWalk : TextWalk {
public:
    explicit YamlWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() {
        std::size_t i = skipSpaces(0);
        // The directives and the "---" before the first collection; what follows a "..." here is
        // refused by the layout check.
        while (i < size_ && text_[i] == '%') i = skipSpaces(lineEnd(i));
        if (i < size_ && text_.substr(i, 3) == "---") i = skipSpaces(i + 3);
        if (i < size_ && text_.substr(i, 3) == "...") return {};
        Expect expect = Expect::value;
        while (i < size_) {
            i = flows_.empty() ? followBlock(i, expect) : followFlow(i, expect);
            if (fault_.at != npos) return fault_;
        }
        return {};
    }

private:
    // What the parser reads at the next token: the key or "-" of a block collection's entry, a
    // value, a value after its tag (where "!" is a plain character), or inside a flow collection
    // its first element, a key, a value, what follows a value ("," or the closing bracket), or an
    // element after "," of a flow sequence (where "]" ends the sequence).
    enum class Expect { entry, value, valueAfterTag, flowFirst, flowKey, flowAfterValue, flowElement };

    // Skips spaces, comments ("#" where a token would start, to the end of the line), line ends
    // and what follows a carriage return on its line, as the parser does between tokens. Returns
    // the first character of the next token, or the text's size at its end or where the parser
    // refuses what it finds (a tab).
    std::size_t skipSpaces(std::size_t i) {
        for (;;) {
            while (i < size_ && text_[i] == ' ') ++i;
            if (i >= size_) return size_;
            if (text_[i] == '#' || text_[i] == '\r') i = lineEnd(i);
            if (i >= size_) return size_;
            if (isPrintable(text_[i])) return i;
            if (text_[i] != '\n') return size_;
            lineStart_ = ++i;
        }
    }

    // Past the rest of the line: after a value of a block collection only a comment may follow on
    // its line (the parser refuses anything else), and after a carriage return nothing is read.
    std::size_t nextLine(std::size_t i) { return skipSpaces(lineEnd(i)); }

    static bool startsNumber(char c, char d) {
        return isDigit(c) || ((c == '-' || c == '+') && (isDigit(d) || d == '.')) || (c == '.' && isAlnum(d));
    }

    std::size_t followBlock(std::size_t i, Expect& expect) {
        const char c = text_[i];
        if (expect == Expect::entry) {
            if (text_.substr(i, 3) == "...") return size_;  // the end of the document
            if (c == '-') {
                expect = Expect::value;
                return skipSpaces(i + 1);
            }
            return key(i, expect, Expect::value);
        }
        const char d = at(i + 1);
        if (c == '!' && expect == Expect::value) return tag(i, expect);
        if (startsNumber(c, d) || isQuote(c)) {
            expect = Expect::entry;
            return nextLine(i);
        }
        if (c == '[' || c == '{') {
            flows_.push_back(c == '{');
            expect = Expect::flowFirst;
            return skipSpaces(i + 1);
        }
        if (c == '-') {  // a block sequence starts here
            expect = Expect::entry;
            return i;
        }
        // A plain value, or the first key of a block map when a ":" follows on its line.
        const std::size_t end = tokenEnd(i, kEndsYamlKey);
        expect = Expect::entry;
        return end < size_ && text_[end] == ':' ? i : nextLine(i);
    }

    // A key runs to the first ":" of its line.
    std::size_t key(std::size_t i, Expect& expect, Expect next) {
        if (text_[i] == '-') return size_;  // "Key may not start with '-'"
        const std::size_t colon = tokenEnd(i, kEndsYamlKey);
        if (colon >= size_ || text_[colon] != ':' || colon == i) return size_;
        expect = next;
        return skipSpaces(colon + 1);
    }

    std::size_t followFlow(std::size_t i, Expect& expect) {
        const char c = text_[i];
        const bool map = flows_.back();
        switch (expect) {
            case Expect::flowFirst:
            case Expect::flowAfterValue:
                if (c == '}' || c == ']') {
                    if (c != (map ? '}' : ']')) return size_;  // "The wrong closing bracket"
                    return closeFlow(i + 1, expect);
                }
                if (expect == Expect::flowAfterValue) {
                    if (c != ',') return size_;  // "Missing , between the elements"
                    expect = map ? Expect::flowKey : Expect::flowElement;
                    return skipSpaces(i + 1);
                }
                expect = map ? Expect::flowKey : Expect::value;
                return i;
            case Expect::flowKey:
                return key(i, expect, Expect::value);
            case Expect::flowElement:
                if (c == ']') return closeFlow(i, expect);  // ends the sequence; the "]" stays
                expect = Expect::value;
                return i;
            default:
                break;
        }
        if (c == '!' && expect == Expect::value) return tag(i, expect);
        expect = Expect::flowAfterValue;
        if (c == '[' || c == '{') {
            flows_.push_back(c == '{');
            expect = Expect::flowFirst;
            return skipSpaces(i + 1);
        }
        if (isQuote(c)) return skipSpaces(quoted(i));
        if (startsNumber(c, at(i + 1))) {
            // A number ends where these stop or earlier, and whatever stands between the two makes
            // the parser refuse the collection; a "#" right after it starts a comment.
            return skipSpaces(tokenEnd(i, kEndsFlowNumber));
        }
        const std::size_t end = tokenEnd(i, kEndsFlowPlain);
        return end == i ? size_ : skipSpaces(end);
    }

    std::size_t closeFlow(std::size_t i, Expect& expect) {
        flows_.pop_back();
        if (flows_.empty()) {
            expect = Expect::entry;
            return nextLine(i);
        }
        expect = Expect::flowAfterValue;
        return skipSpaces(i);
    }

    // A quoted scalar of a flow collection, as the parser reads it; returns where it ends, or the
    // text's size where the parser refuses it.
    std::size_t quoted(std::size_t i) const {
        const std::size_t end = lineEnd(i);
        if (text_[i] == '\'') {
            for (;;) {
                const char c = inLine(++i, end);
                if (c == '\'') {
                    if (inLine(i + 1, end) != '\'') return i + 1;
                    ++i;
                } else if (!isPrintable(c)) {
                    return size_;
                }
            }
        }
        for (;;) {
            const char c = inLine(++i, end);
            if (c == '"') return i + 1;
            if (!isPrintable(c)) return size_;
            if (c != '\\') continue;
            const char d = inLine(++i, end);
            if (d != 'x' && !(d >= '0' && d < '8')) continue;
            // The parser reads up to three characters with strtol and steps past the first one it
            // did not take.
            const int hex = d == 'x' ? 1 : 0;
            const char window[4] = {d, inLine(i + 1, end), inLine(i + 2, end), '\0'};
            char* stop = nullptr;
            std::strtol(window + hex, &stop, hex ? 8 : 16);
            if (stop != window + hex) i += static_cast<std::size_t>(stop - window);
        }
    }

    // A tag in a value's place. Binary data follows a "!!binary", "!^binary" or
    // "!<tag:yaml.org,2002:binary>" tag: the parser steps past the spaces after the tag and one
    // character more (the "|" it expects, or whatever stands there), skips blanks to the first row,
    // and reads rows while they start in that row's column.
    std::size_t tag(std::size_t i, Expect& expect) {
        constexpr std::string_view longForm = "<tag:yaml.org,2002:";
        const char d = at(i + 1);
        std::size_t name = i + 1;
        bool user = false;
        std::size_t replaced = npos;  // a long form's ">", which the parser turns into a space
        if (d == '!' || d == '^') {
            ++name;
            user = true;
        } else if (d == '<') {
            std::size_t close = i + 2;
            while (close < size_ && isPrintable(text_[close]) && text_[close] != ' ' && text_[close] != '>') ++close;
            if (at(close) == '>' && close - (i + 1) > longForm.size() && text_.substr(i + 1, longForm.size()) == longForm) {
                name = i + 1 + longForm.size();
                user = true;
                replaced = close;
            } else {
                name = i + 2;
            }
        }
        std::size_t nameEnd = name;
        while (nameEnd < size_ && nameEnd != replaced && isPrintable(text_[nameEnd]) && text_[nameEnd] != ' ') ++nameEnd;
        if (nameEnd == name) return size_;  // "Empty type name"
        const std::string_view typeName = text_.substr(name, nameEnd - name);
        if (!(user && typeName == "binary")) {
            expect = Expect::valueAfterTag;
            const std::size_t next = skipSpaces(nameEnd == replaced ? nameEnd + 1 : nameEnd);
            // "!str" (but before a quote), "!int" and "!float" make the parser read what follows
            // as a plain string or a number, whatever it is: a bracket, a tag or a ":" included.
            const bool plain = typeName == "str" && next < size_ && !isQuote(text_[next]);
            if (user || next >= size_ || !(plain || typeName == "int" || typeName == "float")) return next;
            if (flows_.empty()) {
                expect = Expect::entry;
                return nextLine(next);
            }
            expect = Expect::flowAfterValue;
            return skipSpaces(tokenEnd(next, plain ? kEndsFlowPlain : kEndsFlowNumber));
        }
        if (nameEnd == size_ || text_[nameEnd] == '\n') {
            return fail(i, "a binary tag that ends its line: the parser reads on past the line's end");
        }
        std::size_t stop = nameEnd + 1;
        while (stop < size_ && text_[stop] == ' ') ++stop;
        if (stop == size_) return fail(i, "a binary tag that ends the text");
        // Past a line feed the parser's buffer holds a NUL: it reads the next line.
        const std::size_t first = skipSpaces(text_[stop] == '\n' ? stop : stop + 1);
        if (first >= size_) return size_;  // the parser reads "..." for a row and refuses it
        const std::size_t column = first - lineStart_;
        std::size_t cursor = first;
        bool ended = false;
        auto nextRow = [&]() -> Row {
            if (ended) return {};
            const std::size_t begin = skipSpaces(cursor);
            cursor = begin;
            if (begin >= size_ || begin - lineStart_ != column) {
                ended = true;
                return {};
            }
            cursor = tokenEnd(begin, kEndsRow);
            const Row read = row(begin, cursor);
            if (read.kind == Row::Kind::refused) ended = true;
            return read;
        };
        if (headerSpins(nextRow)) return fail(first, kTypelessHeader);
        while (!ended) {
            if (nextRow().kind == Row::Kind::refused) return size_;
        }
        expect = flows_.empty() ? Expect::entry : Expect::flowAfterValue;
        return cursor;
    }

    std::size_t fail(std::size_t at, const char* why) {
        fault_ = {at, why};
        return size_;
    }

    std::size_t lineStart_ = 0;  // of the line the last skipSpaces reached
    std::vector<bool> flows_;    // one per open flow collection: a map or a sequence
    ParserFault fault_;
};

// ---------------------------------------------------------------------------------------------
// XML
// ---------------------------------------------------------------------------------------------

class XmlWalk : TextWalk {
public:
    explicit XmlWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() {
        std::size_t i = skipSpaces(0, true);
        if (i >= size_ || text_.substr(i, 5) != "<?xml") return {};
        Tag tag = parseTag(i);
        std::size_t depth = 0;
        bool haveSpace = true;
        for (i = tag.end; i < size_ && fault_.at == npos;) {
            char c = text_[i];
            if (isCSpace(c) || (c == '<' && at(i + 1) == '!' && at(i + 2) == '-')) {
                i = skipSpaces(i, false);
                if (i >= size_) break;
                haveSpace = true;
                c = text_[i];
            }
            if (c != '<') {
                // Outside the storage only tags stand; inside, two literals need a space between.
                if (depth == 0 || !haveSpace) break;
                i = literal(i);
                haveSpace = false;
                continue;
            }
            tag = parseTag(i);
            haveSpace = true;
            if (tag.kind == Tag::Kind::closing && depth > 0) {
                --depth;
            } else if (tag.kind != Tag::Kind::opening) {
                break;
            } else if (!tag.binary || depth == 0) {  // the storage's own tag starts no data
                ++depth;
            } else {
                // The data, then the closing tag.
                i = binaryData(tag.end);
                if (i < size_) i = skipSpaces(i, false);
                if (i >= size_ || text_[i] != '<') break;
                tag = parseTag(i);
                if (tag.kind != Tag::Kind::closing) break;
            }
            i = tag.end;
        }
        return fault_;
    }

private:
    struct Tag {
        enum class Kind { opening, closing, header, directive, empty, refused };
        Kind kind = Kind::refused;
        bool binary = false;
        std::size_t end = npos;
    };

    // Skips blanks, line ends and what follows a carriage return on its line, and comments but in a
    // tag, as the parser does between tokens. Returns the first character of the next token, or
    // the text's size at its end (where the parser's line is null) or kParseError where it refuses
    // what it finds.
    std::size_t skipSpaces(std::size_t i, bool inTag) const {
        bool inComment = false;
        for (;;) {
            if (inComment) {
                while (i < size_ && (isPrintable(text_[i]) || text_[i] == '\t') &&
                       !(text_[i] == '-' && at(i + 1) == '-' && at(i + 2) == '>')) {
                    ++i;
                }
                if (i < size_ && text_[i] == '-') {
                    i += 3;
                    inComment = false;
                }
            } else {
                while (i < size_ && (text_[i] == ' ' || text_[i] == '\t')) ++i;
                if (at(i) == '<' && at(i + 1) == '!' && at(i + 2) == '-' && at(i + 3) == '-') {
                    if (inTag) return kParseError;  // "Comments are not allowed here"
                    inComment = true;
                    i += 4;
                } else if (isPrintable(at(i))) {
                    return i;
                }
            }
            if (i >= size_) return size_;
            if (isPrintable(text_[i])) continue;
            if (text_[i] != '\n' && text_[i] != '\r') return kParseError;  // "Invalid character"
            i = lineEnd(i) + 1;
            if (i >= size_) return size_;
        }
    }

    // Follows a tag from its "<" as the parser does: names, then attributes (name, "=", a quoted
    // value that runs to its closing quote within its line, carriage returns included), blanks
    // and line ends between them, up to ">" (or "?>", "/>").
    Tag parseTag(std::size_t i) {
        Tag tag;
        const char c = at(++i);
        Tag::Kind kind = Tag::Kind::opening;
        if (c == '/') {
            kind = Tag::Kind::closing;
        } else if (c == '?') {
            kind = Tag::Kind::header;
        } else if (c == '!') {
            if (at(i + 1) == '-' && at(i + 2) == '-') return tag;
            kind = Tag::Kind::directive;
        } else if (!isAlnum(c) && c != '_') {
            return tag;
        }
        if (kind != Tag::Kind::opening) ++i;
        bool named = false;
        bool typed = false;
        for (;;) {
            if (!isLetter(at(i)) && at(i) != '_') return tag;
            const std::size_t name = i;
            while (i < size_ && isNameCharacter(text_[i])) ++i;
            if (named) {
                if (kind == Tag::Kind::closing) return tag;
                const std::string_view attribute = text_.substr(name, i - name);
                if (at(i) != '=') {
                    i = skipSpaces(i, true);
                    if (i >= size_ || text_[i] != '=') return tag;
                }
                const std::size_t equals = i++;
                if (!isQuote(at(i))) {
                    i = skipSpaces(i, true);
                    if (i == size_) {
                        fault_ = {equals, "an attribute's \"=\" with nothing after it: the parser follows a null line"};
                        return tag;
                    }
                    if (i > size_ || !isQuote(text_[i])) return tag;
                }
                const char quote = text_[i++];
                const std::size_t end = lineEnd(i);
                const void* found = std::memchr(text_.data() + std::min(i, end), quote, end - std::min(i, end));
                if (!found) return tag;  // "Unexpected end of line"
                const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
                if (attribute == "type_id") {
                    if (typed) return tag;  // a second non-empty type
                    typed = close > i;
                    tag.binary = text_.substr(i, close - i) == "binary";
                }
                i = close + 1;
            }
            named = true;
            char next = at(i);
            const bool spaced = isCSpace(next) || next == '\0';
            if (next != '>') {
                i = skipSpaces(i, true);
                if (i >= size_) return tag;
                next = text_[i];
            }
            if (next == '>') {
                if (kind == Tag::Kind::header) return tag;
                tag.kind = kind;
                tag.end = i + 1;
                return tag;
            }
            if (next == '?' && kind == Tag::Kind::header) {
                if (at(i + 1) != '>') return tag;
                tag.kind = kind;
                tag.end = i + 2;
                return tag;
            }
            if (next == '/' && at(i + 1) == '>' && kind == Tag::Kind::opening) {
                tag.kind = Tag::Kind::empty;
                tag.end = i + 2;
                return tag;
            }
            if (!spaced) return tag;
        }
    }

    // A number or a string between tags, as the parser reads a string: a number ends where a
    // string would or earlier, and the parser refuses whatever stands between the two. Entities
    // are followed as the parser decodes them ("&#" takes a number the way strtol does, blanks
    // before it included). Returns where the literal ends, or the text's size where the parser
    // refuses it.
    std::size_t literal(std::size_t i) const {
        const bool quoted = text_[i] == '"';
        if (quoted) ++i;
        const std::size_t end = lineEnd(i);
        for (;; ++i) {
            const char c = inLine(i, end);
            if (isAlnum(c)) continue;
            if (c == '"') return quoted ? i + 1 : size_;
            if (!isPrintable(c) || c == '<' || (!quoted && isCSpace(c))) return quoted ? size_ : i;
            if (c == '\'' || c == '>') return size_;
            if (c != '&') continue;
            if (inLine(++i, end) == '#') {
                int base = 10;
                if (inLine(++i, end) == 'x') {
                    base = 16;
                    ++i;
                }
                i = numericEntity(i, end, base);
                if (i >= size_) return size_;
            } else {
                std::size_t stop = i + 1;
                while (isAlnum(inLine(stop, end))) ++stop;
                if (inLine(stop, end) != ';') return size_;
                i = stop;
            }
        }
    }

    // strtol on the parser's line from `i`: blanks, a sign, "0x" in base 16, digits. Returns the
    // ";" that must follow a value the parser takes (at most 255 once cast to int), else the
    // text's size.
    std::size_t numericEntity(std::size_t i, std::size_t end, int base) const {
        const std::size_t start = i;
        while (isCSpace(inLine(i, end)) && i < end) ++i;
        bool negative = false;
        if (inLine(i, end) == '+' || inLine(i, end) == '-') negative = inLine(i++, end) == '-';
        auto digit = [base](char c) {
            if (isDigit(c)) return c - '0';
            if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (base == 16 && inLine(i, end) == '0' && (inLine(i + 1, end) | 0x20) == 'x' && digit(inLine(i + 2, end)) >= 0) i += 2;
        const std::size_t digits = i;
        unsigned long long value = 0;
        bool overflow = false;
        for (int d; (d = digit(inLine(i, end))) >= 0; ++i) {
            if (value > (static_cast<unsigned long long>(LONG_MAX) - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
                overflow = true;
            } else {
                value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            }
        }
        if (i == digits) return inLine(start, end) == ';' ? start : size_;  // no number: 0
        long converted = overflow ? (negative ? LONG_MIN : LONG_MAX) : static_cast<long>(value);
        if (negative && !overflow) converted = -converted;
        const auto asInt = static_cast<unsigned>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(converted)));
        return asInt <= 255 && inLine(i, end) == ';' ? i : size_;
    }

    // Rows of binary data from the end of its tag: each a run of printable characters, up to one
    // that starts with "<" or the end of the text. Returns where the data ends, or the text's size
    // where the parser stops.
    std::size_t binaryData(std::size_t i) {
        const std::size_t first = i;
        bool ended = false;
        auto nextRow = [&]() -> Row {
            if (ended) return {};
            const std::size_t begin = skipSpaces(i, true);
            if (begin >= size_ || text_[begin] == '<') {
                ended = true;
                i = begin;
                return {Row::Kind::end, {}};
            }
            i = tokenEnd(begin, kEndsRow);
            const Row read = row(begin, i);
            if (read.kind == Row::Kind::refused) ended = true;
            return read;
        };
        if (headerSpins(nextRow)) {
            fault_ = {std::min(skipSpaces(first, true), size_), kTypelessHeader};
            return size_;
        }
        while (!ended) {
            if (nextRow().kind == Row::Kind::refused) return size_;
        }
        return i;
    }

    ParserFault fault_;
};

// ---------------------------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------------------------

class JsonWalk : TextWalk {
public:
    explicit JsonWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() {
        std::size_t i = skipSpaces(0);
        enum class Expect { first, afterValue, value };
        Expect expect = Expect::value;
        std::vector<bool> maps;  // one per open collection: a map or a sequence
        while (i < size_) {
            const char c = text_[i];
            if (expect == Expect::value) {
                if (c == '{' || c == '[') {
                    maps.push_back(c == '{');
                    expect = Expect::first;
                    i = skipSpaces(i + 1);
                    continue;
                }
                if (maps.empty()) break;  // the text holds no collection
                i = value(i);
                expect = Expect::afterValue;
                continue;
            }
            const bool map = maps.back();
            if (c == (map ? '}' : ']')) {
                maps.pop_back();
                if (maps.empty()) break;  // the parser reads no further
                expect = Expect::afterValue;
                i = skipSpaces(i + 1);
                continue;
            }
            if (c == ',') {
                expect = Expect::first;
                i = skipSpaces(i + 1);
                continue;
            }
            if (expect == Expect::afterValue) break;  // "Unexpected character"
            if (map) {
                if (c != '"') break;
                // A key runs to the next quote: the parser takes no escape in it.
                const std::size_t close = tokenEnd(i + 1, kEndsJsonKey);
                if (close >= size_ || text_[close] != '"') break;
                i = skipSpaces(close + 1);
                if (i >= size_ || text_[i] != ':') break;
                i = skipSpaces(i + 1);
            }
            expect = Expect::value;
        }
        return fault_;
    }

private:
    // Skips blanks, line ends, what follows a carriage return on its line, and "//" and "/* */"
    // comments, as the parser does. Returns the next token, or the text's size at its end (which
    // the parser refuses) or where the parser refuses what it finds.
    std::size_t skipSpaces(std::size_t i) const {
        while (i < size_) {
            const char c = text_[i];
            if (c == ' ' || c == '\t' || c == '\n') {
                ++i;
            } else if (c == '\r') {
                i = lineEnd(i);
            } else if (c == '/') {
                const char d = at(i + 1);
                if (d == '/') {
                    i += 2;
                    while (i < size_ && text_[i] != '\n' && text_[i] != '\r') ++i;
                } else if (d == '*') {
                    const std::size_t close = text_.find("*/", i + 2);
                    i = close == npos ? size_ : close + 2;
                } else {
                    return size_;  // "Not supported escape character"
                }
            } else {
                return isPrintable(c) ? i : size_;
            }
        }
        return size_;
    }

    // A value other than a collection; returns the token after it.
    std::size_t value(std::size_t i) {
        if (text_[i] != '"') {
            // A number (or null, true, false) ends where these stop or earlier, and the parser
            // refuses whatever stands between the two.
            return skipSpaces(tokenEnd(i, kEndsJsonScalar));
        }
        constexpr std::string_view marker = "$base64$";
        if (text_.substr(i + 1, marker.size()) == marker) return skipSpaces(base64String(i + 1 + marker.size()));
        for (++i; i < size_; ++i) {
            const char c = text_[i];
            if (c == '"') return skipSpaces(i + 1);
            if (c == '\n' || c == '\r') return size_;
            if (c == '\\') {
                const char d = at(++i);
                if (std::strchr("\\\"'nrtbf", d) == nullptr || d == '\0') return size_;
            }
        }
        return size_;
    }

    // The rest of a "$base64$" string is one row, up to a "," or '"'; the string must close there.
    std::size_t base64String(std::size_t begin) {
        const std::size_t end = tokenEnd(begin, kEndsJsonRow);
        int rows = 0;
        const bool spins = headerSpins([&]() -> Row {
            if (rows++ == 0) return row(begin, end);
            return {Row::Kind::data, {}};
        });
        if (spins) {
            fault_ = {begin, kTypelessHeader};
            return size_;
        }
        return end < size_ && text_[end] == '"' ? end + 1 : size_;
    }

    ParserFault fault_;
};

}  // namespace

ParserFault findParserFault(std::string_view text, StorageSyntax syntax) {
    switch (syntax) {
        case StorageSyntax::yaml:
            return YamlWalk(text).run();
        case StorageSyntax::xml:
            return XmlWalk(text).run();
        case StorageSyntax::json:
            return JsonWalk(text).run();
    }
    return {};
}

}  // namespace vorlune::detail
