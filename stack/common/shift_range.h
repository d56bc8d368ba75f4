// Comparisons of two data sets over displacements, one axis at a time: element j of the
// second set is compared with element j + d of the first. Along an axis with first-set length
// a and second-set length b, displacement d overlaps the sets from max(0, d) in the first and
// max(0, -d) in the second, for min(a, b + d) - max(0, d) elements.
#pragma once

#include <algorithm>
#include <cstdint>

struct ShiftRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t count() const { return last - first + 1; }
};

inline int64_t overlap_length(int64_t a, int64_t b, int64_t d) {
    return std::min(a, b + d) - std::max<int64_t>(0, d);
}

// Every displacement with an overlap: 1 - b to a - 1.
inline ShiftRange full_shift_range(int64_t a, int64_t b) { return {1 - b, a - 1}; }

// A range is usable when it is not empty and every displacement in it overlaps.
inline bool shift_range_valid(int64_t a, int64_t b, const ShiftRange& range) {
    return range.first <= range.last && range.first > -b && range.last < a;
}

// The range of the arguments `first` and `last` (lenient integers); ends the program with
// "bad range of distance." unless it is valid for lengths a and b.
ShiftRange read_shift_range(const char* first, const char* last, int64_t a, int64_t b);

// The parts of the two sets that some displacement of a valid range overlaps: the first set
// [first_begin, first_end), the second [second_begin, second_end).
struct ShiftWindows {
    int64_t first_begin, first_end, second_begin, second_end;
    int64_t first_length() const { return first_end - first_begin; }
    int64_t second_length() const { return second_end - second_begin; }
};

inline ShiftWindows shift_windows(int64_t a, int64_t b, const ShiftRange& range) {
    return {std::max<int64_t>(0, range.first), std::min(a, b + range.last),
            std::max<int64_t>(0, -range.last), std::min(b, a - range.first)};
}
