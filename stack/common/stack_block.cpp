/*
 * Loads a slice stack into one contiguous block, checking its size before allocating and then
 * copying slice by slice through a single reused buffer.
 */
#include "stack_block.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "error/error.h"

size_t block_size(size_t width, size_t height, size_t depth) {
    constexpr size_t limit = std::numeric_limits<size_t>::max() / sizeof(uint32_t);
    if (width == 0 || height == 0 || depth == 0) return 0;
    // Dividing the limit first keeps the product from wrapping around before it can be checked.
    if (width > limit / height) return 0;
    const size_t plane = width * height;
    if (plane > limit / depth) return 0;
    return plane * depth;
}

StackBlock read_stack_block(const SliceList& list, const char* failure) {
    StackBlock block;
    block.width = list.max_width;
    block.height = list.max_height;
    block.depth = list.count();
    const size_t total = block_size(block.width, block.height, block.depth);
    // Zero means either an empty dimension or an overflow, and both end the program here.
    if (total == 0) fatal_error(failure);
    try {
        block.values.resize(total);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
    SliceImage slice = make_slice_image(block.width, block.height, failure);
    for (size_t z = 0; z < block.depth; ++z) {
        read_slice_padded(list.path(z), slice);
        std::copy(slice.data(), slice.data() + slice.size(), block.slice(z));
    }
    return block;
}
