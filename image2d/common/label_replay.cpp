#include "label_replay.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "error/error.h"

LabelRow::LabelRow(int32_t width, const char* failure) {
    try {
        cells_.assign(static_cast<size_t>(width) + 1, 0);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

void LabelRow::fill(uint32_t label) { std::fill(cells_.begin(), cells_.end(), label); }
