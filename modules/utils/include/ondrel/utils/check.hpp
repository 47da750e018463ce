#pragma once

#include <ios>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <opencv2/core.hpp>

#include "ondrel/utils/export.hpp"

// Checks that input can reach. glog's CHECK would end the process; these raise instead, with
// glog's own text, so a host sees the failure through the call's status.
//
//   VORLUNE_CHECK(os.is_open()) << path;       -> "Check failed: os.is_open() <path>"
//   VORLUNE_CHECK_EQ(a, b) << path;            -> "Check failed: a == b (1 vs. 2) <path>"
//
// The exception derives from std::runtime_error (status -2 at the C boundary). Each operand of a
// comparison check is evaluated once; integers of mixed signedness compare by value (-1 is less
// than any size_t), and stream positions compare as offsets.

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

// Stream positions (file sizes) compare as their offsets.
template <typename T>
const T& comparable(const T& value) {
    return value;
}
template <typename State>
std::streamoff comparable(const std::fpos<State>& value) {
    return std::streamoff(value);
}

template <typename A, typename B>
constexpr bool mixedSignIntegers() {
    return std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> && !std::is_same_v<B, bool> &&
           std::is_signed_v<A> != std::is_signed_v<B>;
}

template <typename A, typename B>
bool checkEqual(const A& a, const B& b) {
    if constexpr (mixedSignIntegers<A, B>()) {
        if constexpr (std::is_signed_v<A>) return a >= 0 && std::make_unsigned_t<A>(a) == b;
        else return b >= 0 && a == std::make_unsigned_t<B>(b);
    } else {
        return a == b;
    }
}

template <typename A, typename B>
bool checkLess(const A& a, const B& b) {
    if constexpr (mixedSignIntegers<A, B>()) {
        if constexpr (std::is_signed_v<A>) return a < 0 || std::make_unsigned_t<A>(a) < b;
        else return b >= 0 && a < std::make_unsigned_t<B>(b);
    } else {
        return a < b;
    }
}

// Native operators stay in use for everything but mixed-sign integers, so NaN fails every check.
struct CheckEq {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) { return checkEqual(a, b); }
};
struct CheckNe {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) {
        if constexpr (mixedSignIntegers<A, B>()) return !checkEqual(a, b);
        else return a != b;
    }
};
struct CheckLt {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) { return checkLess(a, b); }
};
struct CheckLe {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) {
        if constexpr (mixedSignIntegers<A, B>()) return !checkLess(b, a);
        else return a <= b;
    }
};
struct CheckGt {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) { return checkLess(b, a); }
};
struct CheckGe {
    template <typename A, typename B>
    static bool holds(const A& a, const B& b) {
        if constexpr (mixedSignIntegers<A, B>()) return !checkLess(a, b);
        else return a >= b;
    }
};

// Evaluates the comparison once; returns the message to throw with when it does not hold.
template <typename Op, typename A, typename B>
std::optional<CheckMessage> checkOp(const A& a, const B& b, const char* expression) {
    if (Op::holds(comparable(a), comparable(b))) return std::nullopt;
    return CheckMessage(expression, a, b);
}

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

#define VORLUNE_CHECK_OP_(a, b, op, name)                                                                  \
    if (auto vorlune_check_failure_ = ::vorlune::detail::checkOp<::vorlune::detail::name>((a), (b), #a " " #op " " #b); \
        !vorlune_check_failure_) {                                                                           \
    } else                                                                                                   \
        ::vorlune::detail::CheckThrower() & *vorlune_check_failure_

#define VORLUNE_CHECK_EQ(a, b) VORLUNE_CHECK_OP_(a, b, ==, CheckEq)
#define VORLUNE_CHECK_NE(a, b) VORLUNE_CHECK_OP_(a, b, !=, CheckNe)
#define VORLUNE_CHECK_LT(a, b) VORLUNE_CHECK_OP_(a, b, <, CheckLt)
#define VORLUNE_CHECK_LE(a, b) VORLUNE_CHECK_OP_(a, b, <=, CheckLe)
#define VORLUNE_CHECK_GT(a, b) VORLUNE_CHECK_OP_(a, b, >, CheckGt)
#define VORLUNE_CHECK_GE(a, b) VORLUNE_CHECK_OP_(a, b, >=, CheckGe)

// Raises the image library's assertion (code -215) with the exact expression text given, because
// OpenCV 4's CV_Assert prints the unexpanded macro names where our messages name the types.
#define VORLUNE_CV_ASSERT_MSG(condition, text)                                   \
    do {                                                                         \
        if (!(condition))                                                        \
            cv::error(cv::Error::StsAssert, (text), CV_Func, __FILE__, __LINE__); \
    } while (false)

#define VORLUNE_CV_ASSERT(condition) VORLUNE_CV_ASSERT_MSG(condition, #condition)

// CV_64FC1 and CV_32FC1 as OpenCV 4's CV_Assert prints them, for assertion texts that name a type.
#define VELMORA_F64C1_TEXT "(((6) & ((1 << 3) - 1)) + (((1)-1) << 3))"
#define VELMORA_F32C1_TEXT "(((5) & ((1 << 3) - 1)) + (((1)-1) << 3))"
