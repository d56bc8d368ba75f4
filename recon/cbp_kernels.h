// The inner loops of the back projection, apart from the engine so that tests can drive them.
//
// Fixed point: the image is worked in 16 x 16 tiles whose 256 sums stay in registers while
// the projections of a share go by; integer sums do not depend on the order, so the result is
// the one of a pixel-by-pixel loop over the projections. Each projection row is packed as
// pairs (q[i], q[i+1] - q[i]) of 16-bit values in one 32-bit word, so that one look-up and one
// multiply-add of two pairs, (q, d) . (512, f), give 512 q[i] + f (q[i+1] - q[i]).
//
// Floating point: bands of rows, every pixel's sum taken in the order of the projection list,
// with the detector coordinate advanced by one addition per pixel as the row is walked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cbp_engine.h"

// --- Fixed point ---------------------------------------------------------------------------

constexpr int32_t kCbpTile = 16;    // tile width and height
constexpr int32_t kCbpWindow = 32;  // packed entries one tile of one projection can touch

// One projection of a share: its packed row and its fixed-point geometry. The fixed-point
// detector position of pixel (x, y) is a = offset - y*sin_step + x*cos_step, 2^18 (K + 1).
struct CbpFixedProjection {
    const int32_t* packed;  // packed_width entries; entry i = (q[i], q[i+1] - q[i]), 0 past W
    int64_t offset;
    int32_t sin_step;  // round(2^18 sin theta)
    int32_t cos_step;  // round(2^18 cos theta)
};

// Packs (low, high) as the 16-bit halves of one word.
inline int32_t cbp_pack(int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                (static_cast<uint32_t>(high) << 16));
}

// The packed row width for W detector cells: room for entries 0 .. W and a whole window
// starting at any entry up to W.
inline int32_t cbp_packed_width(int32_t width) {
    return (width + 1 + kCbpWindow + 15) / 16 * 16;
}

// Where one share's tile goes: image row y0 + r starts at rows[r] (column x0), and lanes l
// with bit l of inside[r] set lie in the reconstruction circle. Lanes outside are not
// touched.
struct CbpTileTarget {
    float* rows[kCbpTile];
    uint16_t inside[kCbpTile];
};

// Sums, for every pixel (x0 + l, y0 + r) of the tile, 512 q[i] + f (q[i+1] - q[i]) over the
// projections (i = a >> 18, f = (a >> 9) & 511), turns each sum into the cell
// float(double(sum) * scale) and stores it (first share) or adds it in float32 to the pixel,
// for the lanes inside. The sums are exact for pixels whose i lies in 0 .. W (every pixel of
// the circle); no memory outside the packed rows is read.
void cbp_fixed_tile(const CbpFixedProjection* projections, size_t count, int32_t x0, int32_t y0,
                    int32_t packed_width, double scale, bool first, const CbpTileTarget& target);

// The same with plain integer code (used where the processor lacks the vector instructions).
void cbp_fixed_tile_portable(const CbpFixedProjection* projections, size_t count, int32_t x0,
                             int32_t y0, int32_t packed_width, double scale, bool first,
                             const CbpTileTarget& target);

// Whether cbp_fixed_tile uses the vector instructions on this processor.
bool cbp_fixed_tile_vectorised();

// --- Floating point ------------------------------------------------------------------------

constexpr int32_t kCbpBand = 8;          // rows of one floating-point band
constexpr int32_t kCbpGuardBefore = 2;   // zeros before q[0] in every row
constexpr int32_t kCbpGuardAfter = 16;   // q[W] = 0 and zeros after it

// One row to back-project: filtered and scaled values q[0 .. W-1], with q[W] = 0 and the
// guard zeros around them, and its angle.
struct CbpFloatProjection {
    const double* q;
    double cos_theta;
    double sin_theta;
};

// Adds to the band of rows y0 .. y0 + rows - 1 (rows <= 8), held transposed (pixel (x, y) at
// band[x * 8 + y - y0], W x 8 values), at every pixel of the circle, the back projections of
// the rows in list order. For each row y of the band:
//   K = first[y] cos + (sin - cos) F - b - y sin, then for each pixel of the row in turn
//   i = trunc(K), pixel += q[i] + (q[i+1] - q[i]) (K - i), K += cos.
// Pixels outside the circle are not touched.
void cbp_float_band(double* band, int32_t y0, int32_t rows, const CbpCircle& circle,
                    double centre, double axis_offset, const CbpFloatProjection* projections,
                    size_t count);

// The same with plain code (used where the processor lacks the vector instructions).
void cbp_float_band_portable(double* band, int32_t y0, int32_t rows, const CbpCircle& circle,
                             double centre, double axis_offset,
                             const CbpFloatProjection* projections, size_t count);

// Whether cbp_float_band uses the vector instructions on this processor.
bool cbp_float_band_vectorised();
