#include <gtest/gtest.h>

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
    EXPECT_EQ(failureText(1, 2, "/tmp/x"), "Check failed: a == b (1 vs. 2) /tmp/x");
    EXPECT_EQ(failureText(3, 3, "unused"), "");
}

TEST(Check, PlainFailureIsARuntimeError) {
    bool open = false;
    try {
        VORLUNE_CHECK(open) << "file.bin";
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Check failed: open file.bin");
    }
}

TEST(Check, CvAssertKeepsTheGivenExpressionText) {
    try {
        VORLUNE_CV_ASSERT_MSG(false, "m.type() == CV_64FC1");
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "m.type() == CV_64FC1");
    }
}

}  // namespace
