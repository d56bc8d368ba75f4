// Range lists: which values, labels or slices a program selects, as one flag byte per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// One byte per value 0..max: 1 where the range list selects the value, else 0.
using RangeFlags = std::vector<uint8_t>;

// Parses a range list: comma-separated items, each "n" (the value n), "n-m" (n to m, m not
// below n), "n-" (n to max), "-m" (0 to m) or "-" (0 to max), where n and m are unsigned
// decimal numbers of at most max; empty items select nothing. Sets `flags` to max + 1 bytes,
// 1 for every selected value. Any other character (a blank or a sign too), a number above
// max, or m below n ends the program with "bad range list.".
void parse_range_list(std::string_view text, size_t max, RangeFlags& flags);

// The same grammar and failures, item by item: calls item(first, last) for each non-empty
// item in the order of the text, with first <= last <= max.
void for_each_range_item(std::string_view text, size_t max,
                         const std::function<void(size_t, size_t)>& item);

inline RangeFlags parse_range_list(std::string_view text, size_t max) {
    RangeFlags flags;
    parse_range_list(text, max, flags);
    return flags;
}
