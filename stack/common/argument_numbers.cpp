/*
 * Reads number prefixes; the integer parser gathers digits in 64 bits and clamps after applying
 * the sign, so -2147483648 comes through exactly.
 */
#include "argument_numbers.h"

#include <cctype>
#include <cstdlib>

int32_t argument_int(const char* text, const char** end) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        if (end) *end = text;
        return 0;
    }
    int64_t value = 0;
    // Past 2^32 further digits are skipped without being added, so value cannot overflow while end
    // still lands after the last digit.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (value <= int64_t{1} << 32) value = value * 10 + (*p - '0');
    if (end) *end = p;
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double argument_real(const char* text) { return std::strtod(text, nullptr); }
