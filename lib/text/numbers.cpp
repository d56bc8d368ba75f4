/*
 * Finds number prefixes by hand and leaves only the final conversion of reals to strtod. The
 * integer readers share one digit loop that saturates at a limit set above the caller's largest
 * positive value, so that overflow still shows after the read. The real reader first finds where
 * the decimal number ends, then converts just that stretch. Texts must be null-terminated, since
 * the terminator is what stops a scan at the end.
 */
#include "text/numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads [sign] digits at p: the magnitude (saturated at `limit`), the sign, and the end.
struct Digits {
    uint64_t magnitude = 0;
    bool negative = false;
    bool any = false;
    const char* end = nullptr;
};

Digits read_digits(const char* p, uint64_t limit) {
    Digits d;
    while (is_blank(*p)) ++p;
    if (*p == '+' || *p == '-') d.negative = *p++ == '-';
    for (; is_digit(*p); ++p) {
        d.any = true;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so nothing overflows: with limit 100 and 10 read so far, a
        // digit 5 finds 10 > 9 and gives 100. Further digits leave it there.
        d.magnitude = d.magnitude > (limit - digit) / 10 ? limit : d.magnitude * 10 + digit;
    }
    d.end = p;
    return d;
}

bool starts_with_word(const char* p, const char* word) {
    // `word` must be in lower case; a text that ends early mismatches at its terminator, so
    // nothing beyond it is read.
    for (; *word; ++p, ++word)
        if (std::tolower(static_cast<unsigned char>(*p)) != *word) return false;
    return true;
}

// The end of the decimal real prefix that starts at `start` (after white space), or null
// when no number starts there.
const char* real_prefix_end(const char* start) {
    const char* p = start;
    if (*p == '+' || *p == '-') ++p;
    const char* body = p;
    // The longer word goes first, or "infinity" would end after three letters.
    if (starts_with_word(p, "infinity")) return p + 8;
    if (starts_with_word(p, "inf") || starts_with_word(p, "nan")) return p + 3;
    bool digits = false;
    while (is_digit(*p)) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) ++p, digits = true;
    }
    if (!digits) return nullptr;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent counts only if it has a digit: "2e5" is taken whole, while "2e+" ends after
        // the 2.
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    return p == body ? nullptr : p;
}

}  // namespace

int64_t lenient_integer(const char* text) {
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    Digits d = read_digits(text, max + 1);
    if (!d.negative) return static_cast<int64_t>(d.magnitude > max ? max : d.magnitude);
    // A magnitude of 2^63 has no positive int64 form to negate, so the minimum is returned
    // directly.
    return d.magnitude > max ? std::numeric_limits<int64_t>::min()
                             : -static_cast<int64_t>(d.magnitude);
}

double lenient_real(const char* text) { return scan_real(text).value_or(0.0); }

// `text` is this function's own copy of the pointer, so the caller's does not move.
std::optional<double> scan_real(const char* text) { return scan_real_at(text); }

std::optional<double> scan_real_at(const char*& cursor) {
    const char* start = cursor;
    while (is_blank(*start)) ++start;
    const char* end = real_prefix_end(start);
    if (!end) return std::nullopt;
    // strtod reads exactly this prefix; the copy keeps it from reading further (hex forms).
    const std::string number(start, static_cast<size_t>(end - start));
    cursor = end;
    return std::strtod(number.c_str(), nullptr);
}

std::optional<int32_t> scan_integer(const char*& cursor) {
    // This is 2^31 + 1, one more than the magnitude of the int32 minimum: -2147483648 is accepted,
    // and anything lower saturates to a value refused below.
    const uint64_t limit = uint64_t(std::numeric_limits<int32_t>::max()) + 2;
    Digits d = read_digits(cursor, limit);
    if (!d.any) return std::nullopt;
    const int64_t value = d.negative ? -static_cast<int64_t>(d.magnitude)
                                     : static_cast<int64_t>(d.magnitude);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    cursor = d.end;
    return static_cast<int32_t>(value);
}

std::optional<uint32_t> scan_unsigned(const char* text) {
    const uint64_t max = std::numeric_limits<uint32_t>::max();
    Digits d = read_digits(text, max + 1);
    if (!d.any) return std::nullopt;
    const uint32_t value = d.magnitude > max ? uint32_t(max) : uint32_t(d.magnitude);
    // "-1" gives 4294967295; "-5000000000" saturates first and then negates to 1.
    return d.negative ? uint32_t(0u - value) : value;
}
