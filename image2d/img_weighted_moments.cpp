// img_weighted_moments: the value-weighted centroid, principal direction and principal spreads
// of a grey image in the given pixel units. The sums are kept in extended precision so that
// large images of large values keep their digits.
#include <cstdint>
#include <cstdio>

#include "error/error.h"
#include "plane_moments.h"
#include "tiff/tiff_read.h"
#include "unit_lengths.h"

int main(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : img_weighted_moments TIFF unitX unitY");
    const double ux = parse_unit_length(argv[2]), uy = parse_unit_length(argv[3]);
    const ImageRows image = read_tiff_image(argv[1]);
    uint64_t total = 0;
    long double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const long double Y = (y + 0.5) * (long double)uy;
        const uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            if (row[x] == 0) continue;  // adds nothing to any sum
            const long double v = row[x], X = (x + 0.5) * (long double)ux;
            total += row[x];
            sx += v * X;
            sy += v * Y;
            sxx += v * X * X;
            syy += v * Y * Y;
            sxy += v * X * Y;
        }
    }
    std::printf("%d\t%d\t%llu\n", image.width(), image.height(), static_cast<unsigned long long>(total));
    if (total == 0) fatal_error("no object.");
    const PlaneMoments m = plane_moments<long double>(total, sx, sy, sxx, syy, sxy, ux, uy);
    std::printf("%lg\t%lg\t%lg\t%lg\t%lg\n", m.centre_x, m.centre_y, m.angle, m.spread1, m.spread2);
    return 0;
}
