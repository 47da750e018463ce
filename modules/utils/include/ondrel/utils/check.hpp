#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Checks that input can reach. glog's CHECK would end the process; these raise instead, with
// glog's own text, so a host sees the failure through the call's status.
//
//   VORLUNE_CHECK(os.is_open()) << path;       -> "Check failed: os.is_open() <path>"
//   VORLUNE_CHECK_EQ(a, b) << path;            -> "Check failed: a == b (1 vs. 2) <path>"
//
// The exception derives from std::runtime_error (status -2 at the C boundary).

namespace vorlune {

class VELMORA_EXPORT CheckFailedException : public std::runtime_error {
public:
    explicit CheckFailedException(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {

class CheckMessage {
public:
    explicit CheckMessage(const char* expression) { stream_ << "Check failed: " << expression << ' '; }
    template <typename A, typename B>
    CheckMessage(const char* expression, const A& a, const B& b) {
        stream_ << "Check failed: " << expression << " (" << a << " vs. " << b << ") ";
    }
    template <typename T>
    CheckMessage& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }
    std::string str() const { return stream_.str(); }

private:
    std::ostringstream stream_;
};

struct CheckThrower {
    // Lower precedence than <<, so the whole streamed message is built before this throws.
    [[noreturn]] void operator&(const CheckMessage& message) const { throw CheckFailedException(message.str()); }
};

}  // namespace detail
}  // namespace vorlune

#define VORLUNE_CHECK(condition) \
    if (condition) {             \
    } else                       \
        ::vorlune::detail::CheckThrower() & ::vorlune::detail::CheckMessage(#condition)

#define VORLUNE_CHECK_OP_(a, b, op)                                                       \
    if ((a)op(b)) {                                                                       \
    } else                                                                                \
        ::vorlune::detail::CheckThrower() &                                               \
            ::vorlune::detail::CheckMessage(#a " " #op " " #b, (a), (b))

#define VORLUNE_CHECK_EQ(a, b) VORLUNE_CHECK_OP_(a, b, ==)
#define VORLUNE_CHECK_NE(a, b) VORLUNE_CHECK_OP_(a, b, !=)
#define VORLUNE_CHECK_LT(a, b) VORLUNE_CHECK_OP_(a, b, <)
#define VORLUNE_CHECK_LE(a, b) VORLUNE_CHECK_OP_(a, b, <=)
#define VORLUNE_CHECK_GT(a, b) VORLUNE_CHECK_OP_(a, b, >)
#define VORLUNE_CHECK_GE(a, b) VORLUNE_CHECK_OP_(a, b, >=)

// Raises the image library's assertion (code -215) with the exact expression text given, because
// OpenCV 4's CV_Assert prints the unexpanded macro names where our messages name the types.
#define VORLUNE_CV_ASSERT_MSG(condition, text)                                   \
    do {                                                                         \
        if (!(condition))                                                        \
            cv::error(cv::Error::StsAssert, (text), CV_Func, __FILE__, __LINE__); \
    } while (false)

#define VORLUNE_CV_ASSERT(condition) VORLUNE_CV_ASSERT_MSG(condition, #condition)
