// img_onion_layers_full, img_onion_layers_lite: the layer map of the object of a grey image
// (the pixels whose value a range list selects): every object pixel gets the number of the
// peeling step that removes it, 1 for the outer boundary, every other pixel 0; prints the
// number of layers and, with an output path, writes the map at 1 bit when there is one layer,
// else at the least of 2, 4, 8 and 16 bits that holds the count.
//
// Two builds of one tool: the full build peels with the 4-neighbour cross and refuses an
// empty object ("no object area."); the lite build peels with the whole 3 x 3 square and
// reports an empty object as one layer and an all-zero map. Both stop at 65535: pixels left
// after 65534 steps keep 65535.
//
// Strategy: a pixel is removed by step d exactly when its city-block (full) or chessboard
// (lite) distance to the background, outside the image included, is d; so the map is that
// distance, capped at 65535, from the two raster passes of a distance map of the object's box
// (common/plane_distance.h), whatever the number of layers.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "error/error.h"
#include "image_frame.h"
#include "output_scale.h"
#include "plane_distance.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

#ifdef SQUARE_PEELING
constexpr const char* kUsage = "usage : img_onion_layers_lite orgTIFF rangeList {newTIFF}";
constexpr const char* kNoMemory = "memory allocation error.";
constexpr Neighbourhood kNeighbourhood = Neighbourhood::square;
constexpr bool kEmptyIsError = false;
#else
constexpr const char* kUsage = "usage : img_onion_layers_full orgTIFF rangeList {newTIFF}";
constexpr const char* kNoMemory = "no allocatable memory for last.";
constexpr Neighbourhood kNeighbourhood = Neighbourhood::cross;
constexpr bool kEmptyIsError = true;
#endif

constexpr uint32_t kDeepest = 65535;

// Overwrites the object pixels of `box` (1 in the 0/1 image) with their layer numbers and
// returns the number of layers (1 for an empty box).
uint32_t number_layers(ImageRows& image, const VoxelBox& box) {
    if (box.empty()) return 1;
    const DistanceMap depth = object_depths(image, box, kNeighbourhood, kNoMemory);
    uint32_t layers = 1;
    for (int32_t y = 0; y < depth.height(); ++y) {
        uint16_t* values = image.row(box.ymin + y) + box.xmin;
        const uint32_t* cells = depth.row(y);
        for (int32_t x = 0; x < depth.width(); ++x) {
            const uint32_t layer = std::min(cells[x], kDeepest);
            values[x] = static_cast<uint16_t>(layer);
            layers = std::max(layers, layer);
        }
    }
    return layers;
}

int run(int argc, char** argv) {
    expect_arguments(argc, 2, 3, kUsage);
    const RangeFlags flags = object_selection(argv[2]);
    const char* output = argc == 4 ? argv[3] : nullptr;
    ImageRows image = read_tiff_image(argv[1]);
    const VoxelBox box = binarise(image, flags, 0, 0, image.width(), image.height());
    if (kEmptyIsError && box.empty()) fatal_error("no object area.");

    const uint32_t layers = number_layers(image, box);
    std::printf("%lu\n", static_cast<unsigned long>(layers));
    if (output) write_tiff(output, image.width(), image.height(), output_bits_for(layers), image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_with_allocation_message(run, argc, argv, kNoMemory); }
