#include "text/name_pattern.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves `p` past the flags, width and precision of a conversion; returns its type letter.
char conversion_type(const char*& p) {
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (is_digit(*p)) ++p;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) ++p;
    }
    return *p;
}

}  // namespace

bool name_pattern_ok(const std::string& pattern, bool conversion_required) {
    if (pattern.find('\0') != std::string::npos) return false;
    int conversions = 0;
    for (const char* p = pattern.c_str(); *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        const char type = conversion_type(p);
        if (type == '\0' || !std::strchr("diuxXo", type)) return false;
        ++conversions;
    }
    return conversions == 1 || (conversions == 0 && !conversion_required);
}

std::optional<std::string> format_name(const std::string& pattern, long long number,
                                       size_t max_length) {
    // The checked pattern's one conversion takes an int: the image number as a C int.
    const int value = static_cast<int>(number);
    std::vector<char> name(max_length + 2);
    const int length = std::snprintf(name.data(), name.size(), pattern.c_str(), value);
    if (length < 0 || static_cast<size_t>(length) > max_length) return std::nullopt;
    return std::string(name.data(), static_cast<size_t>(length));
}
