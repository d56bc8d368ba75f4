/*
 * Reads 32-bit integers from text or a stream, collecting them in a wider type first so that
 * out-of-range values clamp instead of wrapping.
 */
#include "lenient_number.h"

#include <algorithm>
#include <climits>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t lenient_int(const char* text) {
    return static_cast<int32_t>(std::clamp<int64_t>(lenient_integer(text), INT32_MIN, INT32_MAX));
}

bool scan_int(std::FILE* in, int32_t* value) {
    int c = std::getc(in);
    while (c != EOF && is_space(static_cast<char>(c))) c = std::getc(in);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        // The sign is not put back if no digit follows: for "-x" only the x returns to the stream.
        c = std::getc(in);
    }
    if (!is_digit(static_cast<char>(c))) {
        if (c != EOF) std::ungetc(c, in);
        return false;
    }
    long long number = 0;
    while (c != EOF && is_digit(static_cast<char>(c))) {
        // Further digits are still consumed but no longer added, so number never exceeds
        // 21474836479.
        if (number <= INT32_MAX) number = number * 10 + (c - '0');  // stays far below overflow
        c = std::getc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    if (negative) number = -number;
    *value = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    return true;
}
