/*
 * Checks the check macros: a failing check throws CheckFailedException whose text is "Check
 * failed: ", the expression as written, the operand values for comparisons, and whatever was
 * streamed after the macro. The tests also pin that operands are evaluated once, that mixed signed
 * and unsigned operands compare by value, and that NaN fails every comparison. failureText and
 * thrownText return that text, or an empty string when nothing was thrown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <string>

#include "ondrel/utils/check.hpp"

namespace {

std::string failureText(int a, int b, const std::string& tail) {
    try {
        VORLUNE_CHECK_EQ(a, b) << tail;
    } catch (const vorlune::CheckFailedException& e) {
        return e.what();
    }
    return "";
}

TEST(Check, ComparisonFailureCarriesGlogTextAndStreamedTail) {
    // The expression text is the macro's arguments as written, so "a == b" appears rather than the
    // values' names at the call site.
    EXPECT_EQ(failureText(1, 2, "/tmp/x"), "Check failed: a == b (1 vs. 2) /tmp/x");
    EXPECT_EQ(failureText(3, 3, "unused"), "");
}

TEST(Check, PlainFailureIsARuntimeError) {
    bool open = false;
    try {
        // A plain check shows no operand values, and its exception can be caught as
        // std::runtime_error.
        VORLUNE_CHECK(open) << "file.bin";
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Check failed: open file.bin");
    }
}

TEST(Check, CvAssertKeepsTheGivenExpressionText) {
    try {
        // The exception's err keeps the given message instead of the literal "false".
        VORLUNE_CV_ASSERT_MSG(false, "m.type() == CV_64FC1");
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "m.type() == CV_64FC1");
    }
}

}  // namespace

namespace {

template <typename Body>
std::string thrownText(Body body) {
    try {
        body();
    } catch (const vorlune::CheckFailedException& e) {
        return e.what();
    }
    return "";
}

TEST(Check, ComparisonOperandsAreEvaluatedOnce) {
    int calls = 0;
    auto next = [&calls] { return ++calls; };
    // next() runs once: the message shows 1 and calls stays 1; a second evaluation would have made
    // it 2.
    EXPECT_EQ(thrownText([&] { VORLUNE_CHECK_EQ(next(), 5) << "tail"; }), "Check failed: next() == 5 (1 vs. 5) tail");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thrownText([&] { VORLUNE_CHECK_LT(next(), 5); }), "");
    EXPECT_EQ(calls, 2);
}

TEST(Check, MixedSignednessComparesByValue) {
    const size_t size = 3;
    const int negative = -1;
    const struct {
        const char* label;
        bool failed;
        std::string text;
    } cases[] = {
        {"eq", false, thrownText([&] { VORLUNE_CHECK_EQ(size, 3); })},
        {"ne negative", false, thrownText([&] { VORLUNE_CHECK_NE(size_t(-1), negative); })},
        {"lt negative", true, thrownText([&] { VORLUNE_CHECK_LT(size, negative); })},
        {"gt negative", false, thrownText([&] { VORLUNE_CHECK_GT(size, negative); })},
        {"le", false, thrownText([&] { VORLUNE_CHECK_LE(negative, size); })},
        {"ge", true, thrownText([&] { VORLUNE_CHECK_GE(negative, size); })},
    };
    for (const auto& c : cases) EXPECT_EQ(!c.text.empty(), c.failed) << c.label << ": " << c.text;
    // The trailing space stays even when nothing is streamed after the macro.
    EXPECT_EQ(cases[2].text, "Check failed: size < negative (3 vs. -1) ");
}

TEST(Check, NanFailsEveryComparisonAndStreamPositionsCompareAsOffsets) {
    const double nan = std::nan("");
    EXPECT_NE(thrownText([&] { VORLUNE_CHECK_LE(nan, 1.0); }), "");
    EXPECT_NE(thrownText([&] { VORLUNE_CHECK_GE(nan, 1.0); }), "");
    EXPECT_NE(thrownText([&] { VORLUNE_CHECK_EQ(nan, nan); }), "");

    // A position of -1 compares as the offset -1, not as a huge unsigned number, and prints as -1.
    const std::streampos missing(-1), twelve(12);
    const size_t expected = 12;
    EXPECT_EQ(thrownText([&] { VORLUNE_CHECK_EQ(twelve, expected); }), "");
    EXPECT_EQ(thrownText([&] { VORLUNE_CHECK_EQ(missing, expected) << "f.bin"; }),
              "Check failed: missing == expected (-1 vs. 12) f.bin");
}

}  // namespace
