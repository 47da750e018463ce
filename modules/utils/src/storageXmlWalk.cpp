#include "storageParserWalk.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorlune::detail::storagewalk {

namespace {

// A position no text reaches: the parser stops there with an error of its own.
constexpr std::size_t kParseError = npos - 1;

class XmlWalk : TextWalk {
public:
    explicit XmlWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() { return withCost(follow()); }

private:
    ParserFault follow() {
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
            } else if (depth == maxStorageNesting) {
                fault_ = {i, kTooDeep};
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
            i = tokenEnd(i, kEndsXmlName);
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
        for (;; ++i) {
            // Past what the parser copies as it stands; a line end is among the stops, so the scan
            // stays in the parser's line.
            i = tokenEnd(i, quoted ? kEndsXmlText : kEndsXmlWord);
            const char c = at(i);
            if (c == '"') return quoted ? i + 1 : size_;
            if (!isPrintable(c) || c == '<' || (!quoted && isCSpace(c))) return quoted ? size_ : i;
            if (c == '\'' || c == '>') return size_;
            const std::size_t end = lineEnd(i);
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

}  // namespace

ParserFault findXmlParserFault(std::string_view text) { return XmlWalk(text).run(); }

}  // namespace vorlune::detail::storagewalk
