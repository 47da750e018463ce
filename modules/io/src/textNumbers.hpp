#pragma once

// Internal: numbers of the text model files read exactly as C's atof and atoi read them in the
// C locale, whatever locale the host has set.

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

namespace ondrel {
namespace detail {

inline bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// The field of the form [-]digits[.digits] at the start of [begin, end), with at most 15
// significant digits and 22 decimals: the digits and the power of ten are exact doubles, so one
// correctly rounded division gives exactly the value strtod gives for that field. Returns where the
// form stops (the first character outside it, or where it grows past those limits); when `exact`
// comes back true, `value` is the value of the text before that point. Most model files hold
// nothing else, and a reader that ends its fields at blanks takes a field in this one pass.
inline const char* plainDecimalPrefix(const char* begin, const char* end, double& value, bool& exact) {
    static const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    exact = false;
    const char* p = begin;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    int significant = 0, decimals = 0;
    bool any = false, dot = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            any = true;
            if (dot) ++decimals;
            if (digits == 0 && c == '0') continue;
            if (++significant > 15) return p;
            digits = digits * 10 + std::uint64_t(c - '0');
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (!any || decimals > 22) return p;
    value = double(digits) / kPowersOfTen[decimals];
    if (negative) value = -value;
    exact = true;
    return p;
}

// plainDecimalPrefix's reading of a whole field; false for any other form.
inline bool plainDecimal(const char* begin, const char* end, double& value) {
    bool exact = false;
    return plainDecimalPrefix(begin, end, value, exact) == end && exact;
}

// from_chars's reading `r` of a field that ends at `end` is atof's, unless it failed (a leading
// '+', blanks, an out-of-range value) or it stopped at the 'x' of a hexadecimal number, of which it
// only reads the "0".
inline bool fromCharsReadsAsAtof(const std::from_chars_result& r, const char* end) {
    return r.ec == std::errc() && !(r.ptr != end && (*r.ptr == 'x' || *r.ptr == 'X'));
}

// atof's reading of the field, through a terminated copy of it.
inline double strtodField(const char* begin, const char* end) {
    const std::string field(begin, end);
    return strtod_l(field.c_str(), nullptr, cLocale());
}

// The value C's atof gives for the field, independent of the host's locale. from_chars covers the
// plain decimal forms; leading blanks, '+', hexadecimal and out-of-range values take the strtod
// road so every field gets exactly atof's result.
inline double parseDouble(const char* begin, const char* end) {
    double value = 0.0;
    if (plainDecimal(begin, end, value)) return value;
    const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    return fromCharsReadsAsAtof(r, end) ? value : strtodField(begin, end);
}

// Spaces and tabs: what separates the fields of a line in the text model files.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A field's end and value, handed back in registers: a splitter's loop then keeps its value out of
// memory on the one-pass road as well.
struct BlankEndedDouble {
    const char* end;
    double value;
};

// parseBlankEndedDouble's reading of a field that the one-pass scan left at `scanned`, short of its
// end or of its form. Out of line, so the one-pass road stays a tight loop in its callers.
BlankEndedDouble parseBlankEndedDoubleAfterScan(const char* begin, const char* scanned, const char* end);

// Reads the field that starts at `begin` and ends at the first blank or at `end`: sets `value` to
// what parseDouble gives for it and returns the field's end. A plain decimal is read in one pass,
// and any other field in one more.
inline const char* parseBlankEndedDouble(const char* begin, const char* end, double& value) {
    bool exact = false;
    const char* const scanned = plainDecimalPrefix(begin, end, value, exact);
    if (exact && (scanned == end || isBlank(*scanned))) return scanned;
    const BlankEndedDouble field = parseBlankEndedDoubleAfterScan(begin, scanned, end);
    value = field.value;
    return field.end;
}

// C's atoi over [begin, end): leading white space, an optional sign, decimal digits. Like glibc it
// saturates at the long range and then keeps the low 32 bits.
inline int parseInt(const char* begin, const char* end) {
    const char* p = begin;
    while (p != end && isCSpace(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
    unsigned long long magnitude = 0;
    bool saturated = false;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude > (ULLONG_MAX - 9) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + unsigned(*p - '0');
    }
    long long asLong;
    if (saturated || magnitude > static_cast<unsigned long long>(LLONG_MAX))
        asLong = negative ? LLONG_MIN : LLONG_MAX;
    else
        asLong = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(asLong)));
}

// atoi's reading of [begin, end): leading blanks, a sign, decimal digits, the rest ignored; 0 and
// `digits` false without digits. False when the magnitude exceeds `limit` (at most 2^63 - 1), where
// atoi would silently wrap.
inline bool parseBoundedInteger(const char* begin, const char* end, std::uint64_t limit, std::int64_t& value,
                                bool& digits) {
    const char* p = begin;
    while (p != end && isCSpace(*p)) ++p;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const firstDigit = p;
    std::uint64_t magnitude = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        const std::uint64_t digit = std::uint64_t(*p - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    digits = p != firstDigit;
    value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return true;
}

}  // namespace detail
}  // namespace ondrel
