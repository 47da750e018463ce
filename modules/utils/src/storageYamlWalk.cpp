#include "storageParserWalk.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace vorlune::detail::storagewalk {

namespace {

class YamlWalk : TextWalk {
public:
    explicit YamlWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() { return withCost(follow()); }

private:
    ParserFault follow() {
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
            // The parser leaves every block collection indented deeper than this entry.
            while (!blocks_.empty() && blocks_.back() > i - lineStart_) blocks_.pop_back();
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
        if (c == '[' || c == '{') return openFlow(i, expect);
        expect = Expect::entry;
        if (c == '-') return openBlock(i);  // a block sequence starts here
        // A plain value, or the first key of a block map when a ":" follows on its line.
        const std::size_t end = tokenEnd(i, kEndsYamlKey);
        return end < size_ && text_[end] == ':' ? openBlock(i) : nextLine(i);
    }

    // The parser recurses once per collection it enters, block or flow: a block collection is
    // known by the column of its first entry, and ends where an entry stands further left.
    std::size_t openBlock(std::size_t i) {
        blocks_.push_back(i - lineStart_);
        return nested(i) ? i : size_;
    }

    std::size_t openFlow(std::size_t i, Expect& expect) {
        flows_.push_back(text_[i] == '{');
        expect = Expect::flowFirst;
        return nested(i) ? skipSpaces(i + 1) : size_;
    }

    bool nested(std::size_t i) {
        if (blocks_.size() + flows_.size() <= maxStorageNesting) return true;
        fail(i, kTooDeep);
        return false;
    }

    // A key runs to the first ":" of its line. The parser looks for an empty key's end before its
    // start, past the beginning of its buffer when only spaces precede it on its line.
    std::size_t key(std::size_t i, Expect& expect, Expect next) {
        if (text_[i] == '-') return size_;  // "Key may not start with '-'"
        const std::size_t colon = tokenEnd(i, kEndsYamlKey);
        if (colon >= size_ || text_[colon] != ':') return size_;
        if (colon == i) return fail(i, "an empty key: the parser looks for its end before its start");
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
        if (c == '[' || c == '{') return openFlow(i, expect);
        expect = Expect::flowAfterValue;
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
        // The scans stop at a line end too, so they stay in the parser's line.
        if (text_[i] == '\'') {
            for (;;) {
                i = tokenEnd(i + 1, kEndsSingleQuoted);
                if (at(i) != '\'') return size_;
                if (at(i + 1) != '\'') return i + 1;
                ++i;
            }
        }
        for (;;) {
            i = tokenEnd(i + 1, kEndsDoubleQuoted);
            const char c = at(i);
            if (c == '"') return i + 1;
            if (c != '\\') return size_;
            const char d = at(++i);
            if (d == '\n' || i >= size_) return size_;  // the parser then reads the NUL after the line
            if (d != 'x' && !(d >= '0' && d < '8')) continue;
            // The parser reads up to three characters with strtol and steps past the first one it
            // did not take.
            const std::size_t end = lineEnd(i);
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

    std::size_t lineStart_ = 0;        // of the line the last skipSpaces reached
    std::vector<std::size_t> blocks_;  // the column of each open block collection, outermost first
    std::vector<char> flows_;          // one per open flow collection: a map or a sequence
    ParserFault fault_;
};

}  // namespace

ParserFault findYamlParserFault(std::string_view text) { return YamlWalk(text).run(); }

}  // namespace vorlune::detail::storagewalk
