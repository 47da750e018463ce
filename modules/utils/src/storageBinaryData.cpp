#include "storageBinaryData.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vorlune::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The parser reads this many bytes of header before the first element.
constexpr int kHeaderBytes = 24;

// Characters of one row that decode the whole header: 10 quads give 30 bytes, of which the parser
// drops at most 2 for "=" closing the row.
constexpr std::size_t kHeaderChars = 40;

constexpr std::string_view kTypelessHeader = "binary data whose header names no element type";

bool isPrintable(char c) { return static_cast<unsigned char>(c) >= 0x20; }
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameCharacter(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-'; }

// The parser's decoding table: whatever lies outside the base64 alphabet, "=" included, is 0.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

// The text as the parser's line reader and its space skipping see it. Line ends are found through
// a table of the first and last line end in each block of the text, so that marker after marker on
// one long line costs a block each, not the line.
class ParserView {
public:
    ParserView(std::string_view text, StorageSyntax syntax) : text_(text), syntax_(syntax) {
        const std::size_t blocks = (text.size() + kBlock - 1) / kBlock;
        firstLineEnd_.resize(blocks);
        lastLineEnd_.resize(blocks);
        std::size_t next = npos;
        for (std::size_t b = blocks; b-- > 0;) {
            const std::size_t found = block(b).find('\n');
            next = firstLineEnd_[b] = found == npos ? next : b * kBlock + found;
        }
        std::size_t previous = npos;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t found = block(b).rfind('\n');
            previous = lastLineEnd_[b] = found == npos ? previous : b * kBlock + found;
        }
    }

    // The start of the line after the one holding `at`; the text's size when there is none.
    std::size_t lineAfter(std::size_t at) {
        if (at >= text_.size()) return text_.size();
        // Markers one after another on a line ask for the same line end.
        if (at < cachedFrom_ || at > cachedLineEnd_) {
            const std::size_t b = at / kBlock;
            const std::size_t found = block(b).find('\n', at - b * kBlock);
            cachedFrom_ = at;
            cachedLineEnd_ = found != npos                   ? b * kBlock + found
                             : b + 1 < firstLineEnd_.size() ? firstLineEnd_[b + 1]
                                                            : npos;
        }
        return cachedLineEnd_ == npos ? text_.size() : cachedLineEnd_ + 1;
    }

    // The start of the line holding `at`.
    std::size_t lineStart(std::size_t at) {
        // Markers one after another on a line ask for the same line start.
        if (cachedStart_ != npos && at >= cachedStart_ && (at <= cachedStartReach_ || at - cachedStartReach_ <= kBlock)) {
            if (at > cachedStartReach_) {
                const std::size_t found = text_.substr(cachedStartReach_, at - cachedStartReach_).rfind('\n');
                if (found != npos) cachedStart_ = cachedStartReach_ + found + 1;
                cachedStartReach_ = at;
            }
            return cachedStart_;
        }
        const std::size_t b = at / kBlock;
        const std::size_t found = at % kBlock == 0 ? npos : block(b).rfind('\n', at - b * kBlock - 1);
        const std::size_t end = found != npos ? b * kBlock + found : b > 0 ? lastLineEnd_[b - 1] : npos;
        cachedStart_ = end == npos ? 0 : end + 1;
        cachedStartReach_ = at;
        return cachedStart_;
    }

    // Skips what the parser skips between tokens: spaces (tabs too, but in YAML), line ends and what
    // follows a carriage return on its line (the parser reads the next line there); YAML also skips
    // comments. Returns the first character of content, or npos at the end of the text or where the
    // parser refuses what it finds (a tab in YAML).
    std::size_t skipBlanks(std::size_t at) {
        at = std::min(at, text_.size());
        while (at < text_.size() && isBlank(text_[at])) ++at;
        if (at == text_.size()) return npos;
        return endsLineHere(text_[at]) ? skipFromLineStart(lineAfter(at)) : isPrintable(text_[at]) ? at : npos;
    }

private:
    static constexpr std::size_t kBlock = 4096;

    std::string_view block(std::size_t b) const { return text_.substr(b * kBlock, kBlock); }
    bool isBlank(char c) const { return c == ' ' || (c == '\t' && syntax_ != StorageSyntax::yaml); }
    bool endsLineHere(char c) const { return c == '\n' || c == '\r' || (c == '#' && syntax_ == StorageSyntax::yaml); }

    // Lines skipped once are remembered as runs (first line start -> last line start, what follows),
    // so markers in a long run of blank or comment lines do not each walk it again.
    std::size_t skipFromLineStart(std::size_t line) {
        const std::size_t first = line;
        std::size_t last = npos;  // the last line walked here
        std::size_t found = npos;
        while (line < text_.size()) {
            auto run = skippedRuns_.upper_bound(line);
            if (run != skippedRuns_.begin() && line <= std::prev(run)->second.first) {
                found = std::prev(run)->second.second;
                break;
            }
            last = line;
            std::size_t at = line;
            while (at < text_.size() && isBlank(text_[at])) ++at;
            if (at < text_.size() && endsLineHere(text_[at])) {
                line = lineAfter(at);
                continue;
            }
            found = at < text_.size() && isPrintable(text_[at]) ? at : npos;
            break;
        }
        if (last != npos) skippedRuns_[first] = {last, found};
        return found;
    }

    std::string_view text_;
    StorageSyntax syntax_;
    std::vector<std::size_t> firstLineEnd_;  // per block: the first line end at or after it
    std::vector<std::size_t> lastLineEnd_;   // per block: the last line end at or before its end
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> skippedRuns_;
    std::size_t cachedFrom_ = npos;     // lineAfter's last question: no line end lies in
    std::size_t cachedLineEnd_ = npos;  // [cachedFrom_, cachedLineEnd_)
    std::size_t cachedStart_ = npos;       // lineStart's last answer: no line end lies in
    std::size_t cachedStartReach_ = npos;  // [cachedStart_, cachedStartReach_)
};

// One row of encoded characters as the parser's row reader hands it over.
struct Row {
    enum class Kind { data, end, refused };
    Kind kind = Kind::end;
    std::string_view chars;  // no more than kHeaderChars of the row: the header needs no more
    std::size_t next = npos;  // where the parser reads on; npos past kHeaderChars
};

// Reads the row starting at `at`: the characters up to the first below 0x20 (in JSON also up to a
// "," or '"'). The parser refuses a row that runs to the end of the text; `lastRowEnd` is the
// last character of the text that ends a row, which answers that for a row longer than needed.
Row readRow(std::string_view text, std::size_t at, bool json, std::size_t lastRowEnd) {
    auto endsRow = [json](char c) { return !isPrintable(c) || (json && (c == ',' || c == '"')); };
    const std::size_t cap = std::min(text.size(), at + kHeaderChars);
    std::size_t end = std::min(at, text.size());
    while (end < cap && !endsRow(text[end])) ++end;
    if (end < text.size() && endsRow(text[end])) return {Row::Kind::data, text.substr(at, end - at), end};
    if (end == text.size() || lastRowEnd == npos || lastRowEnd < end) return {Row::Kind::refused, {}, npos};
    return {Row::Kind::data, text.substr(at, end - at), npos};
}

// Reads the header the way the parser's base64 reader does and says whether the parser would then
// spin: each row decodes its complete quads at once, a row whose last decoded quad ends in "=" loses
// a byte per "=", a byte asked for while the rows so far hold none reads as 0, and data that ends
// within its header (or a row the parser refuses) is an error, not a spin. The format is the header
// up to its first space or NUL; without a type letter in it the element loop never reads a thing.
template <typename NextRow>
bool headerSpins(NextRow nextRow) {
    std::string encoded;
    std::vector<std::uint8_t> decoded;
    std::size_t used = 0;
    std::size_t total = 0;
    bool ended = false;
    auto readMore = [&]() {
        if (ended) return false;
        decoded.erase(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(used));
        used = 0;
        const Row row = nextRow();
        if (row.kind == Row::Kind::refused) {
            ended = true;  // the parser throws here: an error, not a spin
            return false;
        }
        encoded.append(row.chars);
        total += row.chars.size();
        if (row.kind == Row::Kind::end || row.chars.empty()) {
            ended = true;
            for (std::size_t padded = total; padded % 4 != 0; ++padded) encoded += '=';
        }
        std::size_t i = 0;
        for (; i + 4 <= encoded.size(); i += 4) {
            const int d = base64Value(encoded[i]), c = base64Value(encoded[i + 1]);
            const int b = base64Value(encoded[i + 2]), a = base64Value(encoded[i + 3]);
            decoded.push_back(static_cast<std::uint8_t>((d << 2) | (c >> 4)));
            decoded.push_back(static_cast<std::uint8_t>((c << 4) | (b >> 2)));
            decoded.push_back(static_cast<std::uint8_t>((b << 6) | a));
        }
        if (i > 0 && encoded[i - 1] == '=') {
            if (i > 1 && encoded[i - 2] == '=' && !decoded.empty()) decoded.pop_back();
            if (!decoded.empty()) decoded.pop_back();
        }
        encoded.erase(0, i);
        return !decoded.empty();
    };
    std::string format;
    for (int k = 0; k < kHeaderBytes; ++k) {
        if (used < decoded.size() || readMore()) {
            format += static_cast<char>(decoded[used++]);
        } else {
            format += '\0';
        }
    }
    if (ended) return false;
    const auto formatEnd = std::find_if(format.begin(), format.end(), [](char c) { return c == '\0' || isCSpace(c); });
    return std::all_of(format.begin(), formatEnd, isDigit);
}

class BinaryDataSearch {
public:
    BinaryDataSearch(std::string_view text, StorageSyntax syntax) : text_(text), syntax_(syntax), view_(text, syntax) {
        for (std::size_t at = text.size(); at-- > 0;) {
            if (!isPrintable(text[at]) || (syntax == StorageSyntax::json && (text[at] == ',' || text[at] == '"'))) {
                lastRowEnd_ = at;
                break;
            }
        }
    }

    BinaryDataFault run() {
        switch (syntax_) {
            case StorageSyntax::json:
                return searchJson();
            case StorageSyntax::xml:
                return searchXml();
            case StorageSyntax::yaml:
                return searchYaml();
        }
        return {};
    }

private:
    // A "$base64$" string is one row: what follows the marker up to a "," or '"'.
    BinaryDataFault searchJson() {
        constexpr std::string_view marker = "\"$base64$";
        for (std::size_t at = text_.find(marker); at != npos; at = text_.find(marker, at + 1)) {
            const std::size_t start = at + marker.size();
            std::size_t cursor = start;
            const bool spins = headerSpins([&] {
                if (cursor == npos) return Row{};
                const Row row = readRow(text_, cursor, true, lastRowEnd_);
                cursor = row.next;
                return row;
            });
            if (spins) return {start, kTypelessHeader.data()};
        }
        return {};
    }

    // Binary data follows the ">" closing a tag with type_id="binary": rows of content, up to a line
    // that starts with "<". Every quoted "binary" is taken for such a value; the parser would refuse
    // the tags where it is not one before reaching their data.
    BinaryDataFault searchXml() {
        std::vector<std::size_t> valueEnds;
        for (std::size_t at = text_.find("binary"); at != npos; at = text_.find("binary", at + 1)) {
            const char quote = at > 0 ? text_[at - 1] : 0;
            if ((quote == '"' || quote == '\'') && at + 6 < text_.size() && text_[at + 6] == quote) {
                valueEnds.push_back(at + 7);
            }
        }
        BinaryDataFault fault;
        // From the last value back, so that a tag walk reaching a later value's end takes its answer.
        for (auto valueEnd = valueEnds.rbegin(); valueEnd != valueEnds.rend(); ++valueEnd) {
            const std::size_t tagEnd = xmlTagEnd(*valueEnd);
            tagEnds_[*valueEnd] = tagEnd;
            if (tagEnd == npos || !checked_.insert(tagEnd).second) continue;
            std::size_t cursor = tagEnd;
            const bool spins = headerSpins([&] {
                const std::size_t at = cursor == npos ? npos : view_.skipBlanks(cursor);
                if (at == npos || text_[at] == '<') return Row{};
                const Row row = readRow(text_, at, false, lastRowEnd_);
                cursor = row.next;
                return row;
            });
            if (spins) fault = {std::min(fault.at, view_.skipBlanks(tagEnd)), kTypelessHeader.data()};
        }
        return fault;
    }

    // Follows the rest of a tag from the end of an attribute value as the parser does (blanks, then
    // more name="value" attributes) to just after its ">"; npos where the parser would refuse the tag
    // or where it closes with "/>", which starts no data.
    std::size_t xmlTagEnd(std::size_t at) {
        for (;;) {
            const char next = at < text_.size() ? text_[at] : '\0';
            const bool spaced = isCSpace(next) || next == '\0';
            if (next != '>') {
                at = view_.skipBlanks(at);
                if (at == npos) return npos;
            }
            if (text_[at] == '>') return at + 1;
            if (!spaced || !(isLetter(text_[at]) || text_[at] == '_')) return npos;
            while (at < text_.size() && isNameCharacter(text_[at])) ++at;
            if (at == text_.size() || text_[at] != '=') {
                at = view_.skipBlanks(at);
                if (at == npos || text_[at] != '=') return npos;
            }
            ++at;
            if (at == text_.size() || (text_[at] != '"' && text_[at] != '\'')) {
                at = view_.skipBlanks(at);
                if (at == npos || (text_[at] != '"' && text_[at] != '\'')) return npos;
            }
            // A value closes on its line: the parser's line holds no more.
            const char quote = text_[at++];
            while (at < text_.size() && text_[at] != quote && text_[at] != '\n') ++at;
            if (at == text_.size() || text_[at] != quote) return npos;
            ++at;
            if (const auto known = tagEnds_.find(at); known != tagEnds_.end()) return known->second;
        }
    }

    // Binary data follows a "!!binary" (or "!^binary", or "!<tag:yaml.org,2002:binary>") tag: the
    // parser steps past the spaces after the tag and one character more (the "|" it expects, or
    // whatever stands there), skips blanks to the first row, and reads rows while they start in
    // that row's column.
    BinaryDataFault searchYaml() {
        constexpr std::string_view longForm = "!<tag:yaml.org,2002:";
        for (std::size_t at = text_.find("binary"); at != npos; at = text_.find("binary", at + 1)) {
            const std::size_t tagEnd = at + 6;
            const char after = tagEnd < text_.size() ? text_[tagEnd] : '\0';
            const bool shortTag = at >= 2 && text_[at - 2] == '!' && (text_[at - 1] == '!' || text_[at - 1] == '^') &&
                                  (after == ' ' || !isPrintable(after));
            const bool longTag = at >= longForm.size() && text_.substr(at - longForm.size(), longForm.size()) == longForm &&
                                 after == '>';
            if (!shortTag && !longTag) continue;
            if (tagEnd == text_.size() || after == '\n') {
                return {at, "a binary tag that ends its line: the parser reads on past the line's end"};
            }
            std::size_t stop = tagEnd + 1;
            while (stop < text_.size() && text_[stop] == ' ') ++stop;
            if (stop == text_.size()) return {at, "a binary tag that ends the text"};
            const std::size_t first = view_.skipBlanks(stop + 1);
            if (first == npos || !checked_.insert(first).second) continue;
            const std::size_t column = first - view_.lineStart(first);
            std::size_t cursor = first;
            const bool spins = headerSpins([&] {
                const std::size_t row = cursor == npos ? npos : view_.skipBlanks(cursor);
                if (row == npos || row - view_.lineStart(row) != column) return Row{};
                const Row read = readRow(text_, row, false, lastRowEnd_);
                cursor = read.next;
                return read;
            });
            if (spins) return {first, kTypelessHeader.data()};
        }
        return {};
    }

    std::string_view text_;
    StorageSyntax syntax_;
    ParserView view_;
    std::size_t lastRowEnd_ = npos;
    std::unordered_map<std::size_t, std::size_t> tagEnds_;  // XML: attribute value end -> tag end
    std::unordered_set<std::size_t> checked_;               // where data starts, read once
};

}  // namespace

BinaryDataFault findBinaryDataFault(std::string_view text, StorageSyntax syntax) {
    if (text.find(syntax == StorageSyntax::json ? "$base64$" : "binary") == npos) return {};
    return BinaryDataSearch(text, syntax).run();
}

}  // namespace vorlune::detail
