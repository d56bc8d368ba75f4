// img_axes_reorder (and chroma_axes_reorder, built with CHROMA_RESULT): flips, turns by
// quarter turns or transposes an image as two axis words say. The first word names the input
// axis and direction along which the output columns run, the second the same for the output
// rows. The grey build keeps the samples and depth; the colour build brings every channel to
// 8 bits and writes grey when every pixel is grey, else RGB. Output rows are filled on the
// worker threads.
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "error/error.h"
#include "plane_io.h"
#include "row_bands.h"

namespace {

#ifdef CHROMA_RESULT
constexpr const char* kUsage = "usage : chroma_axes_reorder orgTIFF hAxis vAxis newTIFF";
#else
constexpr const char* kUsage = "usage : img_axes_reorder orgTIFF hAxis vAxis newTIFF";
#endif

// One axis word: the input axis (x: columns, y: rows) and whether it runs backwards.
struct AxisWord {
    bool along_y = false;
    bool reversed = false;
};

AxisWord parse_axis_word(const std::string& word) {
    if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) fatal_error("bad axial direction.");
    const char axis = word[1];
    if (axis != 'x' && axis != 'X' && axis != 'y' && axis != 'Y') fatal_error("bad axial direction.");
    return {axis == 'y' || axis == 'Y', word[0] == '-'};
}

// Fills rows [first, end) of `output`: output column i and row j show the input pixel whose
// coordinate along the first word's axis is i (counted from the far end when reversed) and
// along the second word's axis j.
void reorder_rows(const ImageRows& input, AxisWord h, AxisWord v, int32_t first, int32_t end,
                  ImageRows& output) {
    const int32_t columns = output.width(), rows = output.height();
    const int32_t in_width = input.width();
    const uint16_t* in = input.data();
    // The step in the input between neighbouring output columns, and the start of each row.
    const int64_t h_stride = h.along_y ? in_width : 1;
    const int64_t v_stride = v.along_y ? in_width : 1;
    for (int32_t j = first; j < end; ++j) {
        const int64_t vj = v.reversed ? rows - 1 - j : j;
        const int64_t start = vj * v_stride + (h.reversed ? int64_t(columns - 1) * h_stride : 0);
        const int64_t step = h.reversed ? -h_stride : h_stride;
        uint16_t* out = output.row(j);
        for (int32_t i = 0; i < columns; ++i) out[i] = in[start + int64_t(i) * step];
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) fatal_error(kUsage);
    int32_t width = 0, height = 0, bits = 0;
    Planes planes = read_planes(argv[1], width, height, bits);
    const AxisWord h = parse_axis_word(argv[2]);
    const AxisWord v = parse_axis_word(argv[3]);
    if (h.along_y == v.along_y) fatal_error("bad axial direction.");
    const int32_t out_width = h.along_y ? height : width;
    const int32_t out_height = v.along_y ? height : width;

    Planes output;
    for (int c = 0; c < kPlanes; ++c) {
        try {
            output[size_t(c)] = ImageRows(out_width, out_height);
        } catch (const std::bad_alloc&) {
            fatal_error("no allocatable memory for cell.");
        } catch (const std::length_error&) {
            fatal_error("no allocatable memory for cell.");
        }
        for_row_bands(out_height, uint64_t(out_width), [&](int32_t first, int32_t end) {
            reorder_rows(planes[size_t(c)], h, v, first, end, output[size_t(c)]);
        });
        planes[size_t(c)] = ImageRows();
    }
    write_planes(argv[4], output, bits);
    return 0;
}
