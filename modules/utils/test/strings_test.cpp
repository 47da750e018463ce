/*
 * Tests the string helpers of vorlune with tables of cases. Each case struct holds an input, its
 * character set or affix, and the expected results, and a loop checks every row. Cases with
 * embedded NULs use the "s" literal so that the std::string keeps them. They show that trimString
 * treats NUL as an ordinary strip character, while splitString stops at the first NUL of both the
 * text and the delimiter set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondrel/utils/strings.hpp"

namespace {

using namespace std::string_literals;
// Space, carriage return, line feed and tab: the strip set most trim rows use.
const std::string kBlanks = " \r\n\t";

struct TrimCase {
    std::string text, chars, expected;
};

TEST(UtilsStrings, TrimStringStripsOnlyTheEnds) {
    const TrimCase cases[] = {
        {"  a b\t\r\n", kBlanks, "a b"},
        {" \t\r\n ", kBlanks, ""},
        {"", kBlanks, ""},
        {"  a  ", "", "  a  "},
        {"xxaxbxx", "x", "axb"},
        {"\0a\0"s, "\0"s, "a"},  // a NUL inside the strip set is a member too
        {"a\0"s, kBlanks, "a\0"s},
    };
    for (const TrimCase& c : cases) EXPECT_EQ(vorlune::trimString(c.text, c.chars), c.expected) << '"' << c.text << '"';
}

struct AffixCase {
    std::string text, affix;
    bool starts, ends, contains;
};

TEST(UtilsStrings, PrefixSuffixAndSubstringTests) {
    // "model.PLY" against ".ply" expects false, so all three checks compare bytes
    // case-sensitively.
    const AffixCase cases[] = {
        {"", "", true, true, true},
        {"abc", "", true, true, true},
        {"ab", "abc", false, false, false},
        {"model.PLY", ".ply", false, false, false},
        {"model.ply", ".ply", false, true, true},
        {"abcabc", "abc", true, true, true},
        {"xabcx", "abc", false, false, true},
        {"a\0b"s, "a\0"s, true, false, true},
        {"a\0b"s, "a"s, true, false, true},
        {"a\0b"s, "\0b"s, false, true, true},
    };
    for (const AffixCase& c : cases) {
        // Labels each of the three checks below with the row's text and affix, so a failure names
        // its case.
        SCOPED_TRACE("text '" + c.text + "' affix '" + c.affix + "'");
        EXPECT_EQ(vorlune::startsWith(c.text, c.affix), c.starts);
        EXPECT_EQ(vorlune::endsWith(c.text, c.affix), c.ends);
        EXPECT_EQ(vorlune::contains(c.text, c.affix), c.contains);
    }
}

TEST(UtilsStrings, ToUpperChangesOnlyAsciiLettersAndKeepsHighBytes) {
    // Only 'a' to 'z' may change; bytes 0x80 and above and the NUL must pass through, and the 'q'
    // after the NUL proves processing continues past it.
    const std::string text = "az09_\x80\xe9\xff\0q"s;
    const std::string upper = vorlune::toUpper(text);
    EXPECT_EQ(upper, "AZ09_\x80\xe9\xff\0Q"s);
    // Equal sizes show the embedded NUL did not cut the result short.
    EXPECT_EQ(upper.size(), text.size());
}

struct SplitCase {
    std::string text, delimiters;
    std::vector<std::string> expected;
};

TEST(UtilsStrings, SplitStringDropsEmptyTokensAndStopsAtNul) {
    const SplitCase cases[] = {
        {"a\n\nb\n", "\n", {"a", "b"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"a,b\0c,d"s, ",", {"a", "b"}},
        {"a,b c", "", {"a,b c"}},
        {",lead,trail,", ",", {"lead", "trail"}},
        {"a\0b"s, "\0"s, {"a"}},            // the delimiter set ends at its NUL: no delimiters
        {"a,b;c", ",\0;"s, {"a", "b;c"}},  // ...so ';' after it is not one
        {"line1\r\nline2", "\n", {"line1\r", "line2"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(vorlune::splitString(c.text, c.delimiters), c.expected) << '"' << c.text << '"';
}

}  // namespace
