#include "textNumbers.hpp"

#include <algorithm>

namespace ondrel {
namespace detail {

// from_chars reads the field once, from its start: no number form runs through a blank, so
// from_chars over the rest of the line reads the field as it would read it alone and finds where
// the field ends. Only a field that from_chars leaves early (junk after a number, a form only strtod
// knows) is searched for its end, from past what was read already.
BlankEndedDouble parseBlankEndedDoubleAfterScan(const char* begin, const char* scanned, const char* end) {
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    if (r.ec == std::errc() && (r.ptr == end || isBlank(*r.ptr))) return {r.ptr, value};
    // Neither reading holds a blank, so the field runs on past both.
    const char* const fieldEnd = std::find_if(std::max(scanned, r.ptr), end, isBlank);
    return {fieldEnd, fromCharsReadsAsAtof(r, fieldEnd) ? value : strtodField(begin, fieldEnd)};
}

}  // namespace detail
}  // namespace ondrel
