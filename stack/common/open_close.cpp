/*
 * Runs an opening or closing of the selected voxels on a bit volume with a clear margin. The
 * arguments fix the layer counts, which fix the margin and the image size; the stack is then
 * loaded, and two stages of dilation or erosion change the volume and its bounding box together.
 * The box is in volume coordinates, offset by the margin p from stack coordinates, so printing and
 * whole-stack output take p into account. One image serves for both loading and writing.
 */
#include "open_close.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bit_morphology.h"
#include "bit_plane_volume.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "output_scale.h"
#include "stack_command.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

}  // namespace

int run_open_close(const OpenCloseProgram& program, int argc, char** argv) {
    const StackCommand command =
        parse_stack_command(program.usage, program.two_counts ? 2 : 1, argc, argv);
    const SliceList list = read_slice_list(command.org_dir, command.name_file);
    const RangeFlags flags = parse_range_list(command.range_list, 65535);
    // If counts holds a single element, front and back are the same one and both stages get the
    // same number of layers.
    const int64_t first = lenient_integer(command.counts.front().c_str());
    const int64_t second = lenient_integer(command.counts.back().c_str());
    if (first < 0 || second < 0) fatal_error("bad layers.");
    const int64_t dilation = program.dilate_first ? first : second;
    const int64_t erosion = program.dilate_first ? second : first;

    // The margin holds every voxel a dilation can reach: all of it when the dilation comes
    // first, what it adds beyond the erosion otherwise.
    const int64_t growth = dilation > erosion ? dilation - erosion : 0;
    // For a dilation of 5 and an erosion of 2, closing needs a margin of 5, since the object grows
    // fully before it shrinks; opening needs only 3, since the erosion has already drawn it in by
    // 2.
    const int64_t margin = program.dilate_first ? dilation : growth;
    const int64_t width = list.max_width, height = list.max_height;
    const int64_t depth = static_cast<int64_t>(list.count());
    // Counts so large that the sizes leave 64 bits cannot be held either.
    const int64_t pad = margin > (int64_t(1) << 40) ? (int64_t(1) << 41) : 2 * margin;
    BitPlaneVolume volume(width + pad, height + pad, depth + pad);
    const int32_t p = static_cast<int32_t>(margin);

    // The image for the final box holds up to what the dilation adds beyond the erosion.
    const int64_t extra = program.final_box_output && command.new_dir ? 2 * growth : 0;
    // The final box can pass the stack by growth on each side, so a width of 100 with a growth of
    // 3 needs 106 columns. The sums are checked in 64 bits before the casts below.
    if (width + extra > INT32_MAX || height + extra > INT32_MAX)
        fatal_error("no allocatable memory for cell.");
    SliceImage image = make_slice_image(static_cast<int32_t>(width + extra),
                                        static_cast<int32_t>(height + extra));

    VoxelBox box = load_stack_bits(volume, list, flags, image, p);
    if (box.empty()) fatal_error("no object area.");
    std::fputs(box_line(box, p).c_str(), stdout);
    if (program.checks && too_thin(box, program.dilate_first ? erosion - dilation : erosion))
        fatal_error("missing object area.");
    // Without an output directory the image has no use after loading, so its memory is given up
    // before the morphology object is built.
    if (!command.new_dir) image = SliceImage();

    BitMorphology morphology(volume, "no allocatable memory for last.");
    for (int stage = 0; stage < 2; ++stage) {
        // Closing dilates in stage 0 and erodes in stage 1; opening has both comparisons reversed.
        const bool dilating = program.dilate_first == (stage == 0);
        const int64_t layers = stage == 0 ? first : second;
        for (int64_t layer = 0; layer < layers; ++layer) {
            if (dilating) {
                morphology.dilate(volume, box);
            } else {
                morphology.erode(volume, box);
                // Testing after each layer ends the run as soon as the object vanishes, before
                // further layers or the second stage work on an empty box.
                if (program.checks && box.empty()) fatal_error("missing object area.");
            }
        }
        std::fputs(box_line(box, p).c_str(), stdout);
    }
    if (!command.new_dir) return 0;

    const std::string& dir = *command.new_dir;
    if (!program.final_box_output) {
        for (size_t z = 0; z < list.count(); ++z) {
            // Stack voxel (0, 0, 0) lies at (p, p, p) in the volume, so this cuts out the original
            // stack area and leaves out growth into the margin.
            extract_plane(volume, static_cast<int32_t>(z) + p, p, p, image);
            write_tiff(dir + "/" + std::string(list.name(z)), image.width(), image.height(), 1,
                       image);
        }
        return 0;
    }
    // Box bounds are inclusive, hence the + 1: xmin 4 and xmax 6 make a width of 3.
    const int32_t w = box.xmax - box.xmin + 1, h = box.ymax - box.ymin + 1;
    const int64_t d = int64_t(box.zmax) - box.zmin + 1;
    // The final box fits the image allocated for it; its block is reused.
    std::vector<uint16_t> samples = std::move(image.samples());
    samples.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    SliceImage out(w, h, std::move(samples));
    for (int64_t k = 0; k < d; ++k) {
        extract_plane(volume, box.zmin + static_cast<int32_t>(k), box.xmin, box.ymin, out);
        // Numbering starts at 0, so the digit count comes from the last number, d - 1: ten slices
        // end at 9, eleven at 10.
        write_tiff(numbered_tiff_path(dir, k, decimal_digits(d - 1)), w, h, 1, out);
    }
    return 0;
}
