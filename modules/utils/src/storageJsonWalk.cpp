#include "storageParserWalk.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace vorlune::detail::storagewalk {

namespace {

class JsonWalk : TextWalk {
public:
    explicit JsonWalk(std::string_view text) : TextWalk(text) {}

    ParserFault run() { return withCost(follow()); }

private:
    ParserFault follow() {
        std::size_t i = skipSpaces(0);
        enum class Expect { first, afterValue, value };
        Expect expect = Expect::value;
        std::vector<char> maps;  // one per open collection: a map or a sequence
        while (i < size_) {
            const char c = text_[i];
            if (expect == Expect::value) {
                if (c == '{' || c == '[') {
                    maps.push_back(c == '{');
                    if (maps.size() > maxStorageNesting) return {i, kTooDeep};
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
        for (++i;; ++i) {
            i = tokenEnd(i, kEndsDoubleQuoted);
            if (i >= size_) return size_;
            const char c = text_[i];
            if (c == '"') return skipSpaces(i + 1);
            if (c == '\n' || c == '\r') return size_;
            if (c == '\\') {
                const char d = at(++i);
                if (std::strchr("\\\"'nrtbf", d) == nullptr || d == '\0') return size_;
            }
        }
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

ParserFault findJsonParserFault(std::string_view text) { return JsonWalk(text).run(); }

}  // namespace vorlune::detail::storagewalk
