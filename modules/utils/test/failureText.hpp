#pragma once

// What a refused call reports, for tests that check the exact text of a failed check or of an
// image-library assertion.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <string>

#include "ondrel/utils/check.hpp"

namespace velmora_test {

// The message of the failed check `call` raises, or "" when it returns normally (any other
// exception reaches the test).
inline std::string checkFailureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const vorlune::CheckFailedException& e) {
        return e.what();
    }
    return "";
}

// Expects `call` to raise the image library's assertion error with exactly the expression `text`
// and the function name `function`.
inline void expectAssertion(const std::function<void()>& call, const std::string& text, const std::string& function) {
    try {
        call();
        ADD_FAILURE() << "no cv::Exception raised, expected " << text;
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, text);
        EXPECT_EQ(e.func, function);
    }
}

}  // namespace velmora_test
