/*
 * Tests runGuarded, which runs a callable and turns any exception it throws into a negative
 * status. It also logs one ERROR line and stores a message that getLibraryError returns.
 * ErrorLines attaches a glog sink only for its own lifetime, and kThrowCases pairs each exception
 * class with its expected status and log line.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/core.hpp>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/lastError.hpp"
#include "ondrel/utils/shared_lib_utils.hpp"

namespace {

// Collects ERROR lines while alive, so a test sees exactly what the guard logged.
class ErrorLines : public google::LogSink {
public:
    ErrorLines() { google::AddLogSink(this); }
    ~ErrorLines() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
              const char* message, size_t length) override {
        // Only ERROR lines are kept, so messages at other levels do not change the count.
        if (severity == google::GLOG_ERROR) lines.emplace_back(message, length);
    }
    std::vector<std::string> lines;
};

struct ThrowCase {
    const char* label;
    void (*thrower)();
    // status is what runGuarded must return; logLine is the exact expected ERROR text, or null
    // when only its prefix is fixed.
    int status;
    const char* logLine;
};

// Logic errors map to -1, runtime errors (including failed checks) to -2, cv::Exception and other
// std::exception to -3, and anything else to -42. The cv::Exception line is checked by prefix
// only.
const ThrowCase kThrowCases[] = {
    {"out_of_range", [] { throw std::out_of_range("index 7"); }, -1, "Logic error in someCall: index 7"},
    {"length_error", [] { throw std::length_error("too long"); }, -1, "Logic error in someCall: too long"},
    {"runtime_error", [] { throw std::runtime_error("disk"); }, -2, "Runtime error in someCall: disk"},
    {"failed check", [] { VORLUNE_CHECK(false) << "x.ply"; }, -2,
     "Runtime error in someCall: Check failed: false x.ply"},
    {"cv::Exception", [] { CV_Error(cv::Error::StsBadArg, "bad"); }, -3, nullptr},
    {"bad_alloc", [] { throw std::bad_alloc(); }, -3, "Exception in someCall: std::bad_alloc"},
    {"int", [] { throw 5; }, -42, "Unknown exception in someCall"},
};

TEST(CapiGuard, MapsEachExceptionClassToItsStatusLogLineAndMessage) {
    for (const ThrowCase& c : kThrowCases) {
        SCOPED_TRACE(c.label);
        ErrorLines errors;
        const int status = vorlune::runGuarded("someCall", c.thrower);
        EXPECT_EQ(status, c.status);
        // Exactly one ERROR line per failure.
        ASSERT_EQ(errors.lines.size(), 1u);
        if (c.logLine != nullptr)
            EXPECT_EQ(errors.lines[0], c.logLine);
        else
            EXPECT_EQ(errors.lines[0].rfind("Exception in someCall: ", 0), 0u) << errors.lines[0];
        // The stored message carries only the status code, not the exception's text.
        EXPECT_EQ(getLibraryError(),
                  "Error occurred in native library. Error code: " + std::to_string(c.status));
    }
}

TEST(CapiGuard, SuccessReturnsZeroLogsNothingAndKeepsTheEarlierMessage) {
    // A failure sets the message to code -3 before the sink exists, so the later success is shown
    // to leave it in place.
    vorlune::runGuarded("someCall", [] { CV_Error(cv::Error::StsAssert, "x"); });
    ErrorLines errors;
    bool ran = false;
    EXPECT_EQ(vorlune::runGuarded("otherCall", [&] { ran = true; }), 0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(errors.lines.empty());
    EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: -3");
}

TEST(CapiGuard, NewestFailureReplacesTheMessage) {
    // Both statuses are checked in turn to show that each new failure overwrites the stored code.
    vorlune::runGuarded("a", [] { throw std::invalid_argument("first"); });
    EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: -1");
    vorlune::runGuarded("b", [] { throw std::runtime_error("second"); });
    EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: -2");
}

}  // namespace
