/*
 * Derives the names and sample depth of numbered output slices.
 */
#include "stack_output.h"

int numbered_slice_digits(int64_t count) {
    int digits = 1;
    // The highest index sets the width: 10 slices end at 9 and need one digit, 11 need two.
    for (int64_t last = count - 1; last >= 10; last /= 10) ++digits;
    return digits;
}

std::string numbered_slice_path(const std::string& directory, int digits, int64_t index) {
    std::string number = std::to_string(index);
    // Without this test a longer number would make the unsigned subtraction wrap.
    if (number.size() < size_t(digits)) number.insert(0, size_t(digits) - number.size(), '0');
    return directory + "/" + number + ".tif";
}

int32_t bits_for_largest_value(uint32_t largest) {
    int32_t bits = 1;
    while (bits < 16 && (uint32_t{1} << bits) <= largest) bits *= 2;
    return bits;
}
