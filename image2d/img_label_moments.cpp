// img_label_moments: per pixel value of a label image (every value that occurs, 0 included):
// pixel count, centroid, principal direction and the two principal spreads in the given
// pixel units. One pass over the image adds each pixel to its value's record.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "error/error.h"
#include "plane_moments.h"
#include "tiff/tiff_read.h"
#include "unit_lengths.h"

namespace {

struct MomentRecord {
    uint32_t count = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

int label_moments(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : img_label_moments TIFF unitX unitY");
    const double ux = parse_unit_length(argv[2]), uy = parse_unit_length(argv[3]);
    int32_t bits = 0;
    const ImageRows image = read_tiff_image(argv[1], &bits);
    std::vector<MomentRecord> records(size_t(1) << bits);
    for (int32_t y = 0; y < image.height(); ++y) {
        const double Y = (y + 0.5) * uy;
        const uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            const double X = (x + 0.5) * ux;
            MomentRecord& r = records[row[x]];
            ++r.count;
            r.sx += X;
            r.sy += Y;
            r.sxx += X * X;
            r.syy += Y * Y;
            r.sxy += X * Y;
        }
    }
    for (size_t v = 0; v < records.size(); ++v) {
        const MomentRecord& r = records[v];
        if (r.count == 0) continue;
        const PlaneMoments m = plane_moments<double>(r.count, r.sx, r.sy, r.sxx, r.syy, r.sxy, ux, uy);
        std::printf("%u\t%lu\t%lg\t%lg\t%lg\t%lg\t%lg\n", unsigned(v), static_cast<unsigned long>(r.count),
                    m.centre_x, m.centre_y, m.angle, m.spread1, m.spread2);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(label_moments, argc, argv, "memory allocation error.");
}
