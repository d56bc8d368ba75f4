// vol_object_bounds: prints the bounding box of the voxels of a slice stack whose value the
// range list selects. Slices are read into work images of the largest slice size (smaller
// slices padded with 0, so 0 counts beyond their edges); per row only the first and the last
// selected column are looked for, and only boxes are kept. The slices are scanned on several
// threads, each widening its own box, and what they report comes out in list order.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_plane_volume.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "platform/ordered_work.h"

namespace {

struct Arguments {
    std::string directory;
    std::string name_file;
    RangeFlags selected;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : vol_object_bounds directory nameFile rangeList");
    return {argv[1], argv[2], parse_range_list(argv[3], 65535)};
}

// Widens `box` to the selected voxels of slice z.
void scan_slice(const SliceImage& image, const uint8_t* selected, int32_t z, VoxelBox& box) {
    const int32_t width = image.width();
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint16_t* row = image.row(y);
        int32_t first = 0;
        while (first < width && !selected[row[first]]) ++first;
        if (first == width) continue;
        int32_t last = width - 1;
        while (!selected[row[last]]) --last;
        box.widen(first, y, z);
        box.widen(last, y, z);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    const SliceList list = read_slice_list(args.directory, args.name_file);
    const int32_t width = list.max_width, height = list.max_height;
    const unsigned threads = worker_count(list.count(), 2 * uint64_t(width) * uint64_t(height));
    std::vector<SliceImage> images;
    for (unsigned t = 0; t < threads; ++t) images.push_back(make_slice_image(width, height));
    std::vector<VoxelBox> boxes(threads);
    run_in_item_order(list.count(), threads, [&](size_t z, unsigned worker) {
        read_slice_padded(list.path(z), images[worker]);
        scan_slice(images[worker], args.selected.data(), static_cast<int32_t>(z), boxes[worker]);
    });
    VoxelBox box;
    for (const VoxelBox& part : boxes) box.widen(part);
    if (box.empty()) fatal_error("no object area.");
    std::fputs(box_line(box).c_str(), stdout);
    return 0;
}
