// Work on the rows of an output image spread over the worker threads.
#pragma once

#include <cstdint>
#include <functional>

// Runs body(first, end) for bands of rows [first, end) that together cover 0 .. rows - 1,
// each band on one thread; an image of few samples (rows * row_samples) runs as one band on
// the calling thread. Bands must not depend on each other.
void for_row_bands(int32_t rows, uint64_t row_samples,
                   const std::function<void(int32_t, int32_t)>& body);
