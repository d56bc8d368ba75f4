// A whole slice stack in memory as one block of 16-bit values, for the stack programs that
// work on every voxel at once (peak plateaus, label thickness).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lists/slice_list.h"

// N slices of H rows of W values, slice z row y at values[(z * H + y) * W].
struct StackBlock {
    int32_t width = 0;
    int32_t height = 0;
    size_t depth = 0;
    std::vector<uint16_t> values;

    size_t slice_size() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    uint16_t* slice(size_t z) { return values.data() + z * slice_size(); }
    const uint16_t* slice(size_t z) const { return values.data() + z * slice_size(); }
};

// The number of values of a width x height x depth block, or 0 when it cannot be addressed in
// memory (the product overflows).
size_t block_size(size_t width, size_t height, size_t depth);

// Reads every slice of `list` with read_slice_padded (zero beyond each slice's own size) into
// one block of the list's largest width and height. When the block or the slice buffer cannot
// be had, ends the program with `failure` through fatal_error; reading failures are those of
// the readers.
StackBlock read_stack_block(const SliceList& list, const char* failure);
