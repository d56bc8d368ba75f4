#include "text/name_pattern.h"

#include <cstdio>
#include <cstring>

namespace {

// Moves past one conversion after its '%': flags, width, precision and the conversion letter.
// True when it is one of the integer conversions.
bool skip_integer_conversion(const std::string& pattern, size_t& i) {
    while (i < pattern.size() && std::strchr("-+ #0", pattern[i])) ++i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    }
    if (i == pattern.size() || !std::strchr("diuxXo", pattern[i])) return false;
    ++i;
    return true;
}

}  // namespace

int name_pattern_conversions(const std::string& pattern) {
    if (pattern.find('\0') != std::string::npos) return -1;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i++] != '%') continue;
        if (i < pattern.size() && pattern[i] == '%') {
            ++i;
            continue;
        }
        if (!skip_integer_conversion(pattern, i)) return -1;
        ++conversions;
    }
    return conversions;
}

std::optional<std::string> expand_name_pattern(const std::string& pattern, int32_t number) {
    const int length = std::snprintf(nullptr, 0, pattern.c_str(), number);
    if (length < 0) return std::nullopt;
    std::string path(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&path[0], path.size(), pattern.c_str(), number);
    path.resize(static_cast<size_t>(length));
    return path;
}
