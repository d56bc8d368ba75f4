/*
 * Opening and closing of the selected object are done by thresholding distance maps, so the cost
 * of a stage does not multiply with its step count. run_open_close reads the image, puts it in a
 * margin, binarises it and passes the object's box from one stage to the next, each stage
 * rewriting the samples in place. The box must stay exact: erosion takes whatever lies outside it
 * as background, and dilation measures only within its reach.
 */
#include "plane_morphology.h"

#include <algorithm>
#include <cstdio>

#include "error/error.h"
#include "image_frame.h"
#include "plane_distance.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kNoCell = "no allocatable memory for cell.";
constexpr const char* kNoState = "no allocatable memory for last.";

int32_t extent(int32_t low, int32_t high) { return high - low + 1; }

}  // namespace

ImageRows with_margin(ImageRows&& image, int64_t margin) {
    if (margin == 0) return std::move(image);
    // The margin is bounded first so that 2 * margin cannot overflow the 64-bit sums below.
    if (margin < 0 || margin > INT32_MAX) fatal_error(kNoCell);
    const int64_t width = int64_t(image.width()) + 2 * margin;
    const int64_t height = int64_t(image.height()) + 2 * margin;
    if (width > INT32_MAX || height > INT32_MAX) fatal_error(kNoCell);
    ImageRows framed;
    or_allocation_failure(kNoCell, [&] {
        framed = ImageRows(static_cast<int32_t>(width), static_cast<int32_t>(height));
    });
    const int32_t m = static_cast<int32_t>(margin);
    // Only the image's own rows are copied; the margin keeps the zeros the new image starts with.
    for (int32_t y = 0; y < image.height(); ++y)
        std::copy(image.row(y), image.row(y) + image.width(), framed.row(y + m) + m);
    return framed;
}

ImageRows crop(const ImageRows& image, int32_t x0, int32_t y0, int32_t width, int32_t height) {
    ImageRows part(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::copy(image.row(y0 + y) + x0, image.row(y0 + y) + x0 + width, part.row(y));
    return part;
}

VoxelBox erode_steps(ImageRows& image, const VoxelBox& box, int64_t steps) {
    if (steps <= 0 || box.empty()) return box;
    const DistanceMap depth = object_depths(image, box, Neighbourhood::cross, kNoState);
    for (int32_t y = 0; y < depth.height(); ++y) {
        uint16_t* values = image.row(box.ymin + y) + box.xmin;
        const uint32_t* cells = depth.row(y);
        // Depths count from 1 at the object's edge, so one step removes the cells of depth 1: a 3
        // x 3 block keeps just its centre, of depth 2.
        for (int32_t x = 0; x < depth.width(); ++x) values[x] = int64_t(cells[x]) > steps;
    }
    // Erosion only removes pixels, so the survivors are looked for within the old box.
    return nonzero_box(image, box);
}

VoxelBox dilate_steps(ImageRows& image, const VoxelBox& box, int64_t steps) {
    if (steps <= 0 || box.empty()) return box;
    // The grown box, which the caller's margin keeps inside the image.
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(0, box.xmin - steps));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(0, box.ymin - steps));
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(image.width() - 1, box.xmax + steps));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(image.height() - 1, box.ymax + steps));
    // Distances to the object: object cells 0, the rest (and the frame) to be measured.
    DistanceMap reach(extent(x0, x1), extent(y0, y1), kFar, kNoState);
    for (int32_t y = 0; y < reach.height(); ++y) {
        const uint16_t* values = image.row(y0 + y) + x0;
        uint32_t* cells = reach.row(y);
        for (int32_t x = 0; x < reach.width(); ++x) cells[x] = values[x] ? 0 : kFar;
    }
    reach.measure(Neighbourhood::cross);
    for (int32_t y = 0; y < reach.height(); ++y) {
        uint16_t* values = image.row(y0 + y) + x0;
        const uint32_t* cells = reach.row(y);
        // With 2 steps a single pixel gets a 5 x 5 grid, whose corners at distance 4 stay 0 while
        // the 13 cells within distance 2 become 1.
        for (int32_t x = 0; x < reach.width(); ++x) values[x] = int64_t(cells[x]) <= steps;
    }
    // No rescan is needed: the exact box has an object pixel on each side, and each of these
    // reaches straight out by the full step count.
    VoxelBox grown;
    grown.widen(x0, y0, 0);
    grown.widen(x1, y1, 0);
    return grown;
}

bool too_narrow(const VoxelBox& box, int64_t steps) {
    // 2 * steps >= extent, without forming 2 * steps.
    auto narrow = [steps](int32_t low, int32_t high) {
        // The halving rounds down: an extent of 5 gives 2, so 2 steps are already refused, and an
        // extent of 1 is refused even with 0 steps.
        return steps >= (int64_t(high) - low + 1) / 2;
    };
    return narrow(box.xmin, box.xmax) || narrow(box.ymin, box.ymax);
}

int run_open_close(const OpenCloseProgram& program, int argc, char** argv) {
    const int counts = program.two_counts ? 2 : 1;
    expect_arguments(argc, 2 + counts, 3 + counts, program.usage);
    const RangeFlags flags = object_selection(argv[2]);
    const int64_t first = lenient_integer(argv[3]);
    const int64_t second = program.two_counts ? lenient_integer(argv[4]) : first;
    if (first < 0 || second < 0) fatal_error("bad layers.");
    // The output name is optional; without it the run prints its box lines and writes no image.
    const char* output = argc == 4 + counts ? argv[3 + counts] : nullptr;

    // Dilations may reach past the image by what they add beyond what the erosions took.
    const int64_t margin = program.dilate_first ? first
                           : program.two_counts  ? std::max<int64_t>(0, second - first)
                                                 : 0;
    ImageRows source = read_tiff_image(argv[1]);
    // The size is taken before source is moved from; it is needed again to place the image in the
    // frame and to cut it out at the end.
    const int32_t width = source.width(), height = source.height();
    ImageRows image = with_margin(std::move(source), margin);
    const int32_t m = static_cast<int32_t>(margin);
    // From here the box is in the coordinates of the framed image, so the margin goes along to
    // each printed line.
    VoxelBox box = binarise(image, flags, m, m, width, height);
    if (box.empty()) fatal_error("no object area.");
    std::fputs(plane_box_line(box, margin).c_str(), stdout);

    if (program.dilate_first) {
        box = dilate_steps(image, box, first);
        std::fputs(plane_box_line(box, margin).c_str(), stdout);
        box = erode_steps(image, box, second);
    } else {
        if (too_narrow(box, first)) fatal_error("missing object area.");
        box = erode_steps(image, box, first);
        // The box test above cannot see thin shapes: a ring one pixel wide in a large box passes
        // it and still vanishes at the first step.
        if (box.empty()) fatal_error("missing object area.");
        std::fputs(plane_box_line(box, margin).c_str(), stdout);
        box = dilate_steps(image, box, second);
    }
    std::fputs(plane_box_line(box, margin).c_str(), stdout);

    if (!output) return 0;
    // Either the final box is cut out or the margin is cut off, which drops what an opening with
    // more dilations than erosions grew past the image's edges.
    if (program.final_box_output)
        image = crop(image, box.xmin, box.ymin, box.xmax - box.xmin + 1, box.ymax - box.ymin + 1);
    else if (margin > 0)
        image = crop(image, m, m, width, height);
    write_tiff(output, image.width(), image.height(), 1, image);
    return 0;
}
