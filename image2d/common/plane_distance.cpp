/*
 * The distance maps are made by relaxation in place: object_depths seeds a grid with 0 and kFar,
 * and measure lowers the cells in a forward and then a backward raster pass. Each pass sees only
 * the neighbours behind it, so both are needed to bring in distances from all sides. The frame
 * cells are set by the constructor and not rewritten by the passes.
 */
#include "plane_distance.h"

#include <algorithm>

#include "error/error.h"

DistanceMap::DistanceMap(int32_t width, int32_t height, uint32_t frame, const char* failure)
    : width_(width), height_(height), stride_(static_cast<size_t>(width) + 2) {
    uint64_t cells = 0;
    if (width < 0 || height < 0 ||
        __builtin_mul_overflow(uint64_t(width) + 2, uint64_t(height) + 2, &cells) ||
        cells > SIZE_MAX / sizeof(uint32_t))
        fatal_error(failure);
    or_allocation_failure(failure, [&] { cells_.assign(static_cast<size_t>(cells), frame); });
}

// One raster pass: a non-zero cell v with m the least of its neighbours already visited in
// this pass's order becomes m + 1 when that is smaller (m + 1 cannot overflow then).
template <Neighbourhood kN>
void DistanceMap::pass(bool forward) {
    const ptrdiff_t stride = static_cast<ptrdiff_t>(stride_);
    const ptrdiff_t s = forward ? stride : -stride;
    const ptrdiff_t d = forward ? 1 : -1;  // towards the cells visited before
    for (int32_t j = 0; j < height_; ++j) {
        const int32_t y = forward ? j : height_ - 1 - j;
        uint32_t* cell = row(y) + (forward ? 0 : width_ - 1);
        for (int32_t i = 0; i < width_; ++i, cell += d) {
            const uint32_t v = *cell;
            if (v == 0) continue;
            // In a 3 x 3 object the forward pass gives 2 to the centre and to its right neighbour;
            // the backward pass then lowers that neighbour to 1 from the frame beside it.
            uint32_t m = std::min(cell[-d], cell[-s]);
            if (kN == Neighbourhood::square) m = std::min({m, cell[-s - d], cell[-s + d]});
            // Since v is not 0, v - 1 cannot wrap, and an m of kFar fails the test, so unreached
            // cells stay kFar.
            if (m < v - 1) *cell = m + 1;
        }
    }
}

void DistanceMap::measure(Neighbourhood neighbourhood) {
    if (neighbourhood == Neighbourhood::cross) {
        pass<Neighbourhood::cross>(true);
        pass<Neighbourhood::cross>(false);
    } else {
        pass<Neighbourhood::square>(true);
        pass<Neighbourhood::square>(false);
    }
}

DistanceMap object_depths(const ImageRows& image, const VoxelBox& box,
                          Neighbourhood neighbourhood, const char* failure) {
    // An empty box gives a 0 x 0 map, and the loop below reads no samples.
    const int32_t w = box.empty() ? 0 : box.xmax - box.xmin + 1;
    const int32_t h = box.empty() ? 0 : box.ymax - box.ymin + 1;
    DistanceMap map(w, h, 0, failure);
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* values = image.row(box.ymin + y) + box.xmin;
        uint32_t* cells = map.row(y);
        for (int32_t x = 0; x < w; ++x) cells[x] = values[x] ? kFar : 0;
    }
    map.measure(neighbourhood);
    return map;
}
