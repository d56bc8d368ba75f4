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

// Reads a range list of the same form item by item, from left to right, calling
// apply(first, last) for the values first..last of each item as soon as it is read, so that
// what an item does happens before a later item's error ends the program ("bad range list.").
void for_each_range_item(std::string_view text, size_t max,
                         const std::function<void(size_t first, size_t last)>& apply);

inline RangeFlags parse_range_list(std::string_view text, size_t max) {
    RangeFlags flags;
    parse_range_list(text, max, flags);
    return flags;
}
