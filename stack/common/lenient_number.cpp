#include "lenient_number.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t lenient_int(const char* text) {
    while (is_space(*text)) ++text;
    const char* digits = text;
    if (*digits == '+' || *digits == '-') ++digits;
    if (!is_digit(*digits)) return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double lenient_real(const char* text) {
    while (is_space(*text)) ++text;
    const char* at = text;
    if (*at == '+' || *at == '-') ++at;
    size_t digits = 0;
    while (is_digit(*at)) ++at, ++digits;
    if (*at == '.') {
        ++at;
        while (is_digit(*at)) ++at, ++digits;
    }
    if (digits == 0) return 0;
    if (*at == 'e' || *at == 'E') {
        const char* exponent = at + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (is_digit(*exponent)) {
            while (is_digit(*exponent)) ++exponent;
            at = exponent;
        }
    }
    const std::string number(text, at);
    return std::strtod(number.c_str(), nullptr);
}

bool scan_int(std::FILE* in, int32_t* value) {
    int c = std::getc(in);
    while (c != EOF && is_space(static_cast<char>(c))) c = std::getc(in);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(in);
    }
    if (!is_digit(static_cast<char>(c))) {
        if (c != EOF) std::ungetc(c, in);
        return false;
    }
    long long number = 0;
    while (c != EOF && is_digit(static_cast<char>(c))) {
        if (number <= INT32_MAX) number = number * 10 + (c - '0');  // stays far below overflow
        c = std::getc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    if (negative) number = -number;
    *value = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    return true;
}
