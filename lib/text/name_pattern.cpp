#include "text/name_pattern.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kLongestPath = 4095;

// Moves past a run of digits; false when their value exceeds the longest path.
bool skip_count(const std::string& pattern, size_t& i) {
    size_t value = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        value = value * 10 + size_t(pattern[i++] - '0');
        if (value > kLongestPath) return false;
    }
    return true;
}

// Moves past one conversion after its '%': flags, width, precision and the conversion letter.
// True when it is one of the integer conversions.
bool skip_integer_conversion(const std::string& pattern, size_t& i) {
    while (i < pattern.size() && std::strchr("-+ #0", pattern[i])) ++i;
    if (!skip_count(pattern, i)) return false;
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        if (!skip_count(pattern, i)) return false;
    }
    if (i == pattern.size() || !std::strchr("diuxXo", pattern[i])) return false;
    ++i;
    return true;
}

}  // namespace

bool name_pattern_valid(const std::string& pattern, int least, int most) {
    if (pattern.find('\0') != std::string::npos) return false;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i++] != '%') continue;
        if (i < pattern.size() && pattern[i] == '%') {
            ++i;
            continue;
        }
        if (!skip_integer_conversion(pattern, i)) return false;
        ++conversions;
    }
    return conversions >= least && conversions <= most;
}

std::optional<std::string> name_pattern_path(const std::string& pattern, int32_t number) {
    const int length = std::snprintf(nullptr, 0, pattern.c_str(), number);
    if (length < 0 || static_cast<size_t>(length) > kLongestPath) return std::nullopt;
    std::string path(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&path[0], path.size(), pattern.c_str(), number);
    path.resize(static_cast<size_t>(length));
    return path;
}
