#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/src/textNumbers.hpp"

namespace {

using ondrel::detail::parseBlankEndedDouble;

struct Field {
    double value;
    size_t end;
};

// What a reader that ends its fields at spaces and tabs must find at `begin`: the field up to the
// next blank, and strtod's value of it in the C locale.
Field expectedField(const std::string& line, size_t begin) {
    const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    const std::string field = line.substr(begin, end - begin);
    return {strtod_l(field.c_str(), nullptr, ondrel::detail::cLocale()), end};
}

// Walks every field of `line` as a splitter would and checks each value, bit for bit, and where
// each field ends.
void expectFieldsReadAsStrtod(const std::string& line) {
    const char* const data = line.data();
    const char* const end = data + line.size();
    for (const char* p = data;;) {
        while (p != end && (*p == ' ' || *p == '\t')) ++p;
        if (p == end) return;
        const Field expected = expectedField(line, size_t(p - data));
        double value = -12345;
        const char* const fieldEnd = parseBlankEndedDouble(p, end, value);
        ASSERT_EQ(size_t(fieldEnd - data), expected.end) << '"' << line << '"';
        // A NaN's payload is not a number's value: only its sign must agree.
        if (std::isnan(expected.value))
            EXPECT_TRUE(std::isnan(value) && std::signbit(value) == std::signbit(expected.value)) << '"' << line << '"';
        else
            EXPECT_EQ(0, std::memcmp(&value, &expected.value, sizeof value))
                << '"' << line << "\": " << value << " instead of " << expected.value;
        p = fieldEnd;
    }
}

// Beside plain decimals, the fields that leave the one-pass scan (more digits than it keeps, an
// exponent, a form only strtod knows, junk after a number) must come out of the field's single
// further reading as strtod reads them, with the field found to its end, whatever follows it.
TEST(BlankEndedNumbers, EveryFormReadsAsStrtodUpToTheNextBlank) {
    const std::string fields[] = {"0.1",
                                  "-2.5",
                                  "5.",
                                  ".5",
                                  "12345678901234567",
                                  "-0.30000001192092896",
                                  "0.12345678901234567890123",
                                  "00000000000000000000000000001.5",
                                  "1" + std::string(40, '0'),
                                  "0." + std::string(30, '0') + "1",
                                  "1.7976931348623157e308",
                                  "4.9406564584124654e-324",
                                  "1e400",
                                  "-1e-400",
                                  ".5E3",
                                  "1e",
                                  "1e+",
                                  "0x1p3",
                                  "-0X1.8P1",
                                  "+1.5",
                                  "+0.12345678901234567",
                                  "inf",
                                  "-Infinity",
                                  "nan",
                                  "nan(12)",
                                  "nan(",
                                  "-",
                                  ".",
                                  "--1",
                                  "1..2",
                                  "abc",
                                  "1.5abc",
                                  "12345678901234567x",
                                  "7,5"};
    const std::string runs[] = {" ", "\t", " \t  \t"};
    for (const std::string& field : fields)
        for (const std::string& run : runs) {
            expectFieldsReadAsStrtod(field);
            expectFieldsReadAsStrtod(field + run + "0.25");
            expectFieldsReadAsStrtod("-3" + run + field + run);
        }
}

// Lines drawn from the characters numbers are made of, blanks among them, so fields start, stop
// and turn into other forms anywhere.
TEST(BlankEndedNumbers, RandomLinesReadAsStrtodFieldByField) {
    static const char kAlphabet[] = "0123456789012345678901234567890123456789..--+eExXpPnaif( )\t  ";
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> length(1, 48);
    std::uniform_int_distribution<size_t> character(0, sizeof(kAlphabet) - 2);
    for (int i = 0; i < 20000; ++i) {
        std::string line(size_t(length(random)), ' ');
        for (char& c : line) c = kAlphabet[character(random)];
        expectFieldsReadAsStrtod(line);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
