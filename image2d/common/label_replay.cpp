/*
 * Allocates a row of labels one cell wider than the image and overwrites it whole.
 */
#include "label_replay.h"

#include <algorithm>

#include "error/error.h"

LabelRow::LabelRow(int32_t width, const char* failure) {
    or_allocation_failure(failure, [&] { cells_.assign(static_cast<size_t>(width) + 1, 0); });
}

void LabelRow::fill(uint32_t label) { std::fill(cells_.begin(), cells_.end(), label); }
