// cam_half_turn_offset: finds where the rotation axis projects onto the detector, row by row,
// from two projections half a turn apart (each a dark, a flat and a sample camera image). A
// 180-degree projection is the mirror image of the 0-degree one about the axis: for every
// detector row the program compares the 0-degree row with the mirrored 180-degree row at
// every shift, takes the shift of the smallest root-mean-square difference as the row's axis
// offset, and fits a line through the offsets of a range of rows, each row weighted by the
// signal it carries. The line is printed as slope and intercept, the step and base of the
// axis offset that the reconstruction programs take. Optionally the whole difference map
// (row by shift) is written as a 16-bit TIFF.
//
// The six images are read once, row by row from the top; only two projection rows and, when
// asked for, the map are held in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cam_image.h"
#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

const char* const kUsage =
    "usage : cam_half_turn_offset D000 I000 E000 D180 I180 E180 {y1 y2} {TIFF}";

// One projection: its dark, flat and sample image, each open at its next row.
struct ProjectionImages {
    std::vector<std::string> paths;
    std::vector<CamStream> streams;
};

// Reads the next row of each image of `images` and forms out(x) = ln((I - D)/(T - D)) where
// I - D > 0 and T - D > 0, else 0. `d` and `t` are work rows of W values.
void read_projection_rows(ProjectionImages& images, std::vector<uint16_t>& d,
                          std::vector<uint16_t>& t, std::vector<double>& out) {
    const size_t w = out.size();
    auto read_row = [&](int k, std::vector<uint16_t>& row) {
        if (read_img_values(images.streams[k], row.data(), w) < w)
            fatal_error(images.paths[k] + " : unexpected end of file.");
    };
    read_row(0, d);
    read_row(1, t);
    for (size_t x = 0; x < w; ++x) out[x] = double(int32_t(t[x]) - int32_t(d[x]));
    read_row(2, t);
    for (size_t x = 0; x < w; ++x) {
        const int32_t below = int32_t(t[x]) - int32_t(d[x]);
        out[x] = out[x] > 0 && below > 0 ? std::log(out[x] / double(below)) : 0.0;
    }
}

// Root-mean-square differences of one side of the shifts: for each offset o = first ..
// last, e(o) = sqrt(sum over x = 0 .. W - 1 - o of (a(x) - b(x + o))^2 / (W - o)), 0 if the
// mean were negative. Shifts s >= 0 pair p0(x) with m(x + s) (a = p0, b = m); shifts s < 0
// pair p0(x + |s|) with m(x), the same squares with a = m and b = p0. Each sum runs in x
// order; blocks of offsets are summed side by side, in independent chains, which only
// changes the speed.
void shift_errors(const double* a, const double* b, size_t w, size_t first, size_t last,
                  double* out) {
    constexpr size_t kBlock = 8;
    for (size_t o = first; o <= last; o += kBlock) {
        const size_t lanes = std::min(kBlock, last + 1 - o);
        double sums[kBlock] = {};
        // x below W - (o + lanes - 1) holds a pair for every offset of the block.
        const size_t common = w - (o + lanes - 1);
        if (lanes == kBlock) {
            for (size_t x = 0; x < common; ++x) {
                const double* bx = b + x + o;
                for (size_t j = 0; j < kBlock; ++j) {
                    const double diff = a[x] - bx[j];
                    sums[j] += diff * diff;
                }
            }
        } else {
            for (size_t x = 0; x < common; ++x)
                for (size_t j = 0; j < lanes; ++j) {
                    const double diff = a[x] - b[x + o + j];
                    sums[j] += diff * diff;
                }
        }
        for (size_t j = 0; j < lanes; ++j) {
            const size_t n = w - (o + j);
            for (size_t x = common; x < n; ++x) {
                const double diff = a[x] - b[x + o + j];
                sums[j] += diff * diff;
            }
            const double mean = sums[j] / double(n);
            out[j + o - first] = mean > 0 ? std::sqrt(mean) : 0.0;
        }
    }
}

double product_sum(const double* a, const double* b, size_t n) {
    double sum = 0;
    for (size_t x = 0; x < n; ++x) sum += a[x] * b[x];
    return sum;
}

struct Fit {
    double sw = 0, sx = 0, sxx = 0, sy = 0, sxy = 0, syy = 0;

    void add(double w, double x, double y) {
        sw += w;
        sx += w * x;
        sxx += w * x * x;
        sy += w * y;
        sxy += w * x * y;
        syy += w * y * y;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || argc > 10) fatal_error(kUsage);
    const bool ranged = argc >= 9;
    const bool mapped = argc == 8 || argc == 10;

    ProjectionImages views[2];
    int32_t width = 0, height = 0;
    for (int k = 0; k < 6; ++k) {
        ProjectionImages& view = views[k / 3];
        view.paths.push_back(argv[1 + k]);
        view.streams.push_back(
            read_img_header(argv[1 + k], width, height, k == 0, CamHeaderStyle::b));
    }

    int64_t y1 = 0, y2 = height - 1;
    if (ranged) {
        y1 = lenient_integer(argv[7]);
        y2 = lenient_integer(argv[8]);
        if (!(0 <= y1 && y1 < y2 && y2 < height)) fatal_error("bad slice range.");
    }
    std::printf("%d\t%d\n", width, height);

    const size_t w = size_t(width);
    const int32_t half = width / 2;
    const size_t shifts = size_t(2 * half + 1);
    std::vector<uint16_t> d, t;
    std::vector<double> p0, p180, m;
    try {
        d.resize(w);
        t.resize(w);
        p0.resize(w);
        p180.resize(w);
        m.resize(w);
    } catch (const std::bad_alloc&) {
        fatal_error("line memory allocation error.");
    }
    // The map: held whole from the start when the images can hold their rows, else grown with
    // the rows actually read (a short file must not size it).
    std::vector<double> map;
    auto cell_memory = [] { fatal_error("cell memory allocation error."); };
    if (mapped) {
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        bool fits = true;
        for (ProjectionImages& view : views)
            for (CamStream& in : view.streams) fits = fits && img_data_fits(in, pixels);
        try {
            if (fits) map.reserve(size_t(height) * shifts);
        } catch (const std::bad_alloc&) {
            cell_memory();
        }
    }
    std::vector<double> errors(shifts);
    std::vector<double> reverse_errors(static_cast<size_t>(half));

    Fit fit;
    for (int32_t r = 0; r < height; ++r) {
        read_projection_rows(views[0], d, t, p0);
        read_projection_rows(views[1], d, t, p180);
        for (size_t x = 0; x < w; ++x) m[x] = p180[w - 1 - x];

        // errors[half + s] = e(s): shifts 0 .. half, then -1 .. -half.
        shift_errors(p0.data(), m.data(), w, 0, size_t(half), &errors[size_t(half)]);
        if (half > 0) {
            shift_errors(m.data(), p0.data(), w, 1, size_t(half), reverse_errors.data());
            for (int32_t s = 1; s <= half; ++s)
                errors[size_t(half - s)] = reverse_errors[size_t(s - 1)];
        }
        // Candidates 0, +1, -1, +2, -2, ...: a later one wins only when strictly better.
        int32_t best = 0;
        double best_error = errors[size_t(half)];
        for (int32_t k = 1; k <= half; ++k) {
            for (const int32_t s : {k, -k}) {
                const double e = errors[size_t(half + s)];
                if (e < best_error) {
                    best = s;
                    best_error = e;
                }
            }
        }
        const size_t lead = size_t(std::abs(best));
        const double weight = best >= 0 ? product_sum(p0.data(), m.data() + lead, w - lead)
                                        : product_sum(p0.data() + lead, m.data(), w - lead);
        const double offset = double(best + 1 - width) / 2;
        std::printf("%d\t%lg\t%lf\t%lf\n", r, offset, best_error, weight);
        if (y1 <= r && r <= y2) fit.add(weight, double(r), offset);
        if (mapped) {
            try {
                map.insert(map.end(), errors.begin(), errors.end());
            } catch (const std::bad_alloc&) {
                cell_memory();
            }
        }
    }

    // Weighted least squares of offset = slope * row + intercept. Without two rows of weight
    // (det = 0) the line is the weighted mean offset; without any weight, zeros.
    const double det = fit.sw * fit.sxx - fit.sx * fit.sx;
    double slope = 0, intercept = 0;
    if (det != 0) {
        slope = (fit.sw * fit.sxy - fit.sx * fit.sy) / det;
        intercept = (fit.sxx * fit.sy - fit.sx * fit.sxy) / det;
    } else if (fit.sw != 0) {
        intercept = fit.sy / fit.sw;
    }
    const double variance =
        fit.sw != 0 ? (fit.syy - slope * fit.sxy - intercept * fit.sy) / fit.sw : 0.0;
    const double residual = variance > 0 ? std::sqrt(variance) : 0.0;
    std::printf("%lf\t%lf\t%lf", slope, intercept, residual);
    if (ranged) std::printf("\t%d\t%d", int32_t(y1), int32_t(y2));
    std::printf("\n");
    if (!mapped) return 0;

    const auto [low, high] = std::minmax_element(map.begin(), map.end());
    const double min = *low, max = *high;
    const double step = (max - min) / 65535;
    ImageRows rows;
    try {
        rows = ImageRows(int32_t(shifts), height);
    } catch (const std::bad_alloc&) {
        cell_memory();
    }
    uint16_t* out = rows.data();
    for (size_t i = 0; i < map.size(); ++i) {
        // Equal values everywhere (step 0) give 0.
        const double level = step > 0 ? std::floor((map[i] - min) / step + 0.5) : 0.0;
        out[i] = static_cast<uint16_t>(std::min(level, 65535.0));
    }
    write_tiff(argv[argc - 1], int32_t(shifts), height, 16, rows,
               format("%d\t%lf\t%lf\n", width, min, max));
    return 0;
}
