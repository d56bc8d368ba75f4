// img_label_thickness: how thick the labelled regions of a label image are. All non-zero
// pixels are peeled together, step after step, with the 4-neighbour cross (a pixel goes when
// it or one of its four neighbours is 0 or outside the image, whatever the labels, so touching
// labels do not erode each other); for every label value present the program prints the step
// in which its last pixel goes.
//
// Strategy: a pixel goes in step d exactly when its city-block distance to the nearest 0 pixel
// (outside the image included) is d, so each label's step is the largest distance among its
// pixels, from one distance map of the labelled box (common/plane_distance.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "error/error.h"
#include "image_frame.h"
#include "plane_distance.h"
#include "tiff/tiff_read.h"

namespace {

constexpr const char* kUsage = "usage : img_label_thickness TIFF";
constexpr const char* kNoMemory = "no allocatable memory for last.";

int run(int argc, char** argv) {
    expect_arguments(argc, 1, 1, kUsage);
    const ImageRows image = read_tiff_image(argv[1]);
    const VoxelBox box = nonzero_box(image, whole_image_box(image.width(), image.height()));
    if (box.empty()) fatal_error("no object area.");

    const DistanceMap depth = object_depths(image, box, Neighbourhood::cross, kNoMemory);
    std::vector<uint32_t> step(65536, 0);  // per label value: the step of its last pixel
    for (int32_t y = 0; y < depth.height(); ++y) {
        const uint16_t* values = image.row(box.ymin + y) + box.xmin;
        const uint32_t* cells = depth.row(y);
        for (int32_t x = 0; x < depth.width(); ++x)
            if (values[x]) step[values[x]] = std::max(step[values[x]], cells[x]);
    }
    for (size_t value = 1; value < step.size(); ++value)
        if (step[value])
            std::printf("%lu\t%lu\n", static_cast<unsigned long>(value),
                        static_cast<unsigned long>(step[value]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_with_allocation_message(run, argc, argv, kNoMemory); }
