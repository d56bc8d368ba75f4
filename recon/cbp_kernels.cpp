/*
 * Adds filtered projections to the image in two ways: 32-bit fixed point over square tiles,
 * written as scaled floats to the pixel rows, and double precision over bands whose rows lie
 * interleaved. In both, a pixel's detector coordinate advances by a constant step, its whole part
 * picks a projection entry and its fraction weights the difference to the next entry. The circle
 * decides which pixels change. Both ways have a portable loop and an AVX-512 form that must follow
 * the same arithmetic; cbp_fixed_tile and cbp_float_band choose between them from processor
 * features that are tested once and remembered.
 */
#include "cbp_kernels.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
// Stays undefined on other targets, where #if reads it as 0 and the forwarding functions at the
// end are built instead.
#define CBP_HAVE_AVX512 1
#endif

namespace {

// One update adds at most 512 * 1024 = 2^19 in magnitude, so 32-bit sums hold 4095 of them.
constexpr size_t kChunk = 4095;
// How many projections ahead the vector loop fetches its windows.
constexpr size_t kAhead = 8;

// Where the window of one projection over one tile starts, and the tile's first position
// relative to it. The entries of one tile span at most 15 (|cos| + |sin|) + 2 < 32 cells, so
// a window of 32 starting at the tile's smallest entry holds them all. That start is clamped
// into the packed row; then only pixels whose entries lie outside 0 .. W (outside the
// circle) can miss the window, and no read leaves the row.
struct Window {
    // Index into the packed row, kept within 0 .. packed_width - kCbpWindow.
    int64_t base;
    uint32_t start;  // a(x0, y0) - base * 2^18, modulo 2^32
};

inline Window tile_window(const CbpFixedProjection& p, int32_t x0, int32_t y0,
                          int32_t packed_width) {
    // 64 bits are needed: at a step of one cell (2^18), row 8192 already reaches 2^31.
    const int64_t a00 = p.offset - int64_t(y0) * p.sin_step + int64_t(x0) * p.cos_step;
    // The coordinate is linear in x and y, so its minimum lies at a tile corner; each min() picks
    // the far edge only when its step lowers the value. The division that follows must round down:
    // lowest = -1 belongs to entry -1, where plain division would give 0.
    const int64_t lowest = a00 + std::min<int64_t>(0, int64_t(kCbpTile - 1) * p.cos_step) +
                           std::min<int64_t>(0, -int64_t(kCbpTile - 1) * p.sin_step);
    // Floor division by 2^18 of a possibly negative value.
    const int64_t entry = lowest >= 0 ? lowest / 262144 : -((-lowest + 262143) / 262144);
    // Requires packed_width >= kCbpWindow; with a shorter row the clamp bounds would cross, which
    // is undefined.
    const int64_t base = std::clamp<int64_t>(entry, 0, packed_width - kCbpWindow);
    // Dropping the high bits loses nothing for a pixel that hits the window, since its position
    // relative to base is below 32 * 2^18 = 2^23.
    return {base, static_cast<uint32_t>(a00 - base * 262144)};
}

}  // namespace

// Sums in wrapping 32-bit arithmetic, chunk by chunk, and widens between chunks. With first set,
// inside pixels are overwritten, so they need no clearing beforehand; otherwise the tile is added
// to them. A count of 0 with first set therefore stores zeros. Pixels outside the mask are never
// touched.
void cbp_fixed_tile_portable(const CbpFixedProjection* projections, size_t count, int32_t x0,
                             int32_t y0, int32_t packed_width, double scale, bool first,
                             const CbpTileTarget& target) {
    int64_t sums[kCbpTile * kCbpTile] = {};
    uint32_t part[kCbpTile * kCbpTile];
    size_t done = 0;
    while (done < count) {
        // 4095 updates of 2^19 reach 2146959360, just below 2^31 = 2147483648; one more could
        // overflow.
        const size_t end = std::min(count, done + kChunk);
        std::fill(part, part + kCbpTile * kCbpTile, 0u);
        for (size_t j = done; j < end; ++j) {
            const CbpFixedProjection& p = projections[j];
            const Window w = tile_window(p, x0, y0, packed_width);
            const int32_t* window = p.packed + w.base;
            for (int32_t r = 0; r < kCbpTile; ++r) {
                // Unsigned steps wrap by definition; pixels outside the circle may run past 32
                // bits, which would be undefined in signed arithmetic.
                uint32_t a = w.start - uint32_t(r) * uint32_t(p.sin_step);
                for (int32_t l = 0; l < kCbpTile; ++l, a += uint32_t(p.cos_step)) {
                    const int32_t position = static_cast<int32_t>(a);
                    // The mask keeps the read inside the window even for a wrapped position, as
                    // the five-bit index of the vector permute does.
                    const int32_t pair = window[(position >> 18) & (kCbpWindow - 1)];
                    // The low half is a signed value, so it must be sign-extended; the shift in
                    // the next line does the same for the high half.
                    const int32_t q = static_cast<int16_t>(pair & 0xFFFF);
                    const int32_t d = pair >> 16;
                    const int32_t f = (position >> 9) & 511;
                    // Gives 512 times the interpolated value. For position 917504 = 3.5 * 2^18 the
                    // entry is 3 and f = 256; with q = 100 and d = 20 the update is 51200 + 5120 =
                    // 56320 = 512 * 110.
                    part[r * kCbpTile + l] += uint32_t(512 * q + f * d);
                }
            }
        }
        // Reads the wrapped sum as signed before widening; without the cast a sum of -1 would add
        // 4294967295.
        for (int32_t k = 0; k < kCbpTile * kCbpTile; ++k) sums[k] += static_cast<int32_t>(part[k]);
        done = end;
    }
    for (int32_t r = 0; r < kCbpTile; ++r)
        for (int32_t l = 0; l < kCbpTile; ++l) {
            if (!(target.inside[r] >> l & 1)) continue;
            // Scales in double and rounds to float once, before the addition, in the same order as
            // cells_of and put_cells.
            const float cell = static_cast<float>(double(sums[r * kCbpTile + l]) * scale);
            float& pixel = target.rows[r][l];
            pixel = first ? cell : pixel + cell;
        }
}

// --- Floating point ------------------------------------------------------------------------

void cbp_float_band_portable(double* band, int32_t y0, int32_t rows, const CbpCircle& circle,
                             double centre, double b, const CbpFloatProjection* projections,
                             size_t count) {
    // Adds into the band without clearing it, so its contents on entry count.
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = y0 + r;
        if (y < circle.row_first || y > circle.row_last) continue;
        const int32_t first = circle.first[y];
        // A span of -1 puts last just before first, and the column loop does not run.
        const int32_t last = first + circle.span[y];
        // Row r of column x lies at band[x * kCbpBand + r]: neighbouring rows are adjacent, so one
        // vector load takes a column of the whole band.
        double* pixels = band + r;
        for (size_t j = 0; j < count; ++j) {
            const CbpFloatProjection& p = projections[j];
            const double* q = p.q;
            // The geometry formula K at x = first, multiplied out; later columns only add
            // cos_theta.
            double k = double(first) * p.cos_theta + (p.sin_theta - p.cos_theta) * centre - b -
                       double(y) * p.sin_theta;
            for (int32_t x = first; x <= last; ++x) {
                // Truncation equals floor for k >= 0. A k rounded slightly below 0 still gives
                // entry 0, with a tiny negative fraction.
                const int32_t i = static_cast<int32_t>(k);
                // At k = W-1 this also reads q[W], with weight 0, so the row must extend past its
                // last cell.
                pixels[size_t(x) * kCbpBand] += q[i] + (q[i + 1] - q[i]) * (k - double(i));
                k += p.cos_theta;
            }
        }
    }
}

// --- Vector forms ---------------------------------------------------------------------------

#if CBP_HAVE_AVX512

// GCC 12 reports the undefined pass-through operands inside the intrinsic headers as
// uninitialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Sums the projections [begin, end) of the tile into acc (at most one chunk of them, so that
// the 32-bit sums cannot overflow).
__attribute__((target("avx512f,avx512bw,avx512vnni"), always_inline)) inline void sum_projections(
    const CbpFixedProjection* projections, size_t begin, size_t end, int32_t x0, int32_t y0,
    int32_t packed_width, __m512i* acc) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i fraction_bits = _mm512_set1_epi32(0x01FF0000);
    const __m512i whole = _mm512_set1_epi32(512);
    for (int32_t r = 0; r < kCbpTile; ++r) acc[r] = _mm512_setzero_si512();
    for (size_t j = begin; j < end; ++j) {
        // Fetch the window of a later projection now: the rows are far apart in memory.
        if (j + kAhead < end) {
            const CbpFixedProjection& later = projections[j + kAhead];
            const int32_t* at = later.packed + tile_window(later, x0, y0, packed_width).base;
            // The 128-byte window can straddle three cache lines; its first, 17th and last words
            // touch them all.
            _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(at + 16), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(at + 31), _MM_HINT_T0);
        }
        const CbpFixedProjection& p = projections[j];
        const Window w = tile_window(p, x0, y0, packed_width);
        const __m512i low = _mm512_loadu_si512(p.packed + w.base);
        const __m512i high = _mm512_loadu_si512(p.packed + w.base + 16);
        // Lane l starts at column x0 + l; the low 32 bits of the product suffice because positions
        // are modulo 2^32.
        __m512i a = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(w.start)),
                                     _mm512_mullo_epi32(lanes, _mm512_set1_epi32(p.cos_step)));
        const __m512i down = _mm512_set1_epi32(p.sin_step);
#pragma GCC unroll 16
        for (int32_t r = 0; r < kCbpTile; ++r) {
            // Entry a >> 18 of the window (its low five bits pick one of 32 words), and the
            // weights (512, f) with f = bits 9 .. 17 of a moved to the high half.
            const __m512i entry = _mm512_srai_epi32(a, 18);
            const __m512i pair = _mm512_permutex2var_epi32(low, entry, high);
            // Truth table 0xEA is (A and B) or C: the shift by 7 moves bits 9 .. 17 to 16 .. 24,
            // the mask isolates them, and 512 fills the low half.
            const __m512i weights =
                _mm512_ternarylogic_epi32(_mm512_slli_epi32(a, 7), fraction_bits, whole, 0xEA);
            // Multiplies the signed halves pairwise and adds both products, 512 * q + f * d, to
            // the sum. It wraps instead of saturating, so the chunk limit matters here too.
            acc[r] = _mm512_dpwssd_epi32(acc[r], pair, weights);
            a = _mm512_sub_epi32(a, down);
        }
    }
}

// The cells float(double(sum) * scale) of 16 sums, from 32-bit or from 64-bit sums.
__attribute__((target("avx512f,avx512dq"))) inline __m512 cells_of(__m512d low, __m512d high,
                                                                   __m512d scale) {
    const __m256 first = _mm512_cvtpd_ps(_mm512_mul_pd(low, scale));
    const __m256 second = _mm512_cvtpd_ps(_mm512_mul_pd(high, scale));
    return _mm512_insertf32x8(_mm512_castps256_ps512(first), second, 1);
}

// Goes through double because a float cannot hold every 32-bit sum exactly, for example 2^24 + 1.
__attribute__((target("avx512f,avx512dq"))) inline __m512 cells_of(__m512i sums, __m512d scale) {
    return cells_of(_mm512_cvtepi32_pd(_mm512_castsi512_si256(sums)),
                    _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(sums, 1)), scale);
}

__attribute__((target("avx512f,avx512dq"))) inline __m512 cells_of(const int64_t* sums,
                                                                   __m512d scale) {
    return cells_of(_mm512_cvtepi64_pd(_mm512_loadu_si512(sums)),
                    _mm512_cvtepi64_pd(_mm512_loadu_si512(sums + 8)), scale);
}

__attribute__((target("avx512f"))) inline void put_cells(float* row, __mmask16 inside, __m512 cells,
                                                         bool first) {
    // Masked-out lanes are neither read nor written, so a tile may hang over the end of a row.
    if (!first) cells = _mm512_add_ps(_mm512_maskz_loadu_ps(inside, row), cells);
    _mm512_mask_storeu_ps(row, inside, cells);
}

// Tile rows with an empty mask are skipped entirely, and their row pointers are never used.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vnni"))) void fixed_tile_avx512(
    const CbpFixedProjection* projections, size_t count, int32_t x0, int32_t y0,
    int32_t packed_width, double scale, bool first, const CbpTileTarget& target) {
    const __m512d factor = _mm512_set1_pd(scale);
    __m512i acc[kCbpTile];
    if (count <= kChunk) {
        // The usual case: the sums never leave the registers.
        sum_projections(projections, 0, count, x0, y0, packed_width, acc);
        for (int32_t r = 0; r < kCbpTile; ++r)
            if (target.inside[r])
                put_cells(target.rows[r], target.inside[r], cells_of(acc[r], factor), first);
        return;
    }
    // Beyond 4095 projections each chunk is widened into 64-bit sums before the next call clears
    // acc.
    int64_t sums[kCbpTile * kCbpTile] = {};
    for (size_t done = 0; done < count; done += kChunk) {
        sum_projections(projections, done, std::min(count, done + kChunk), x0, y0, packed_width,
                        acc);
        for (int32_t r = 0; r < kCbpTile; ++r) {
            int64_t* row = sums + r * kCbpTile;
            const __m512i a = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(acc[r]));
            const __m512i b = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(acc[r], 1));
            _mm512_storeu_si512(row, _mm512_add_epi64(_mm512_loadu_si512(row), a));
            _mm512_storeu_si512(row + 8, _mm512_add_epi64(_mm512_loadu_si512(row + 8), b));
        }
    }
    for (int32_t r = 0; r < kCbpTile; ++r)
        if (target.inside[r])
            put_cells(target.rows[r], target.inside[r], cells_of(sums + r * kCbpTile, factor),
                      first);
}

// Must test every feature named in the target attribute of fixed_tile_avx512, or a processor
// lacking one would hit an illegal instruction.
bool detect_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vnni");
}

// The state of one projection while a band is walked: lane r holds the detector coordinate of
// row y0 + r, restarted at the row's first pixel; the guide follows the smallest coordinate of
// the eight rows closely enough to place a 16-entry window that holds q[i] and q[i+1] of
// every lane inside the circle.
struct FloatLanes {
    __m512d k, start, step;
    // One scalar serves all eight lanes because they share a single window load.
    double guide, guide_step;
    const double* q;
};

// A band column is loaded and stored once per group, not once per projection.
constexpr int kFloatGroup = 4;  // projections walked together

// Walks the columns from the leftmost to the rightmost inside pixel of all eight rows together and
// masks off the rows whose circle span does not cover the current column.
__attribute__((target("avx512f,avx512dq,avx512vl"))) void float_band_avx512(
    double* band, int32_t y0, int32_t rows, const CbpCircle& circle, double centre, double b,
    const CbpFloatProjection* projections, size_t count, int32_t width) {
    alignas(32) int32_t first[kCbpBand], last[kCbpBand];
    int32_t lo = INT32_MAX, hi = -1;
    for (int32_t r = 0; r < kCbpBand; ++r) {
        const int32_t y = y0 + r;
        // Empty or absent rows get first > last, so the inside mask never selects them, whatever
        // their coordinates hold.
        first[r] = INT32_MAX;
        last[r] = -1;
        if (r >= rows || y < circle.row_first || y > circle.row_last || circle.span[y] < 0)
            continue;
        first[r] = circle.first[y];
        last[r] = circle.first[y] + circle.span[y];
        lo = std::min(lo, first[r]);
        hi = std::max(hi, last[r]);
    }
    if (lo > hi) return;
    const __m256i firsts = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i lasts = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    const __m512d first_d = _mm512_cvtepi32_pd(firsts);
    const __m512d y_d = _mm512_cvtepi32_pd(
        _mm256_add_epi32(_mm256_set1_epi32(y0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m512i one = _mm512_set1_epi64(1);

    for (size_t j = 0; j < count; j += kFloatGroup) {
        const int group = static_cast<int>(std::min<size_t>(kFloatGroup, count - j));
        FloatLanes lanes[kFloatGroup];
        for (int g = 0; g < group; ++g) {
            const CbpFloatProjection& p = projections[j + g];
            const double c = p.cos_theta, s = p.sin_theta;
            // The same operations in the same order as for one row: first c + (s - c) F - b - y s.
            const __m512d start = _mm512_sub_pd(
                _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(first_d, _mm512_set1_pd(c)),
                                            _mm512_set1_pd((s - c) * centre)),
                              _mm512_set1_pd(b)),
                _mm512_mul_pd(y_d, _mm512_set1_pd(s)));
            lanes[g].k = start;
            lanes[g].start = start;
            lanes[g].step = _mm512_set1_pd(c);
            // Coordinates fall by s per row, so the smallest of eight is row 7's for positive s,
            // hence -7 * s, and row 0's otherwise.
            lanes[g].guide = (lo - centre) * c - (y0 - centre) * s - b + std::min(0.0, -7 * s);
            lanes[g].guide_step = c;
            lanes[g].q = p.q;
        }
        for (int32_t x = lo; x <= hi; ++x) {
            const __m256i here = _mm256_set1_epi32(x);
            const __mmask8 starting = _mm256_cmpeq_epi32_mask(firsts, here);
            const __mmask8 inside =
                _mm256_cmple_epi32_mask(firsts, here) & _mm256_cmpge_epi32_mask(lasts, here);
            double* cell = band + size_t(x) * kCbpBand;
            // All eight lanes are loaded and stored back even when rows is smaller, so the band
            // needs kCbpBand values per column.
            __m512d pixels = _mm512_loadu_pd(cell);
            for (int g = 0; g < group; ++g) {
                FloatLanes& l = lanes[g];
                // Drops the steps taken before the row began: with lo = 7 and first = 10, three
                // additions are discarded and k restarts exactly as in the portable loop.
                l.k = _mm512_mask_mov_pd(l.k, starting, l.start);
                // Window q[base .. base + 15]; lanes outside the circle may pick any entry.
                const int32_t base = std::clamp(static_cast<int32_t>(std::floor(l.guide)) - 1,
                                                -kCbpGuardBefore, width);
                l.guide += l.guide_step;
                const __m512d low = _mm512_loadu_pd(l.q + base);
                const __m512d high = _mm512_loadu_pd(l.q + base + 8);
                const __m256i i = _mm512_cvttpd_epi32(l.k);
                const __m512i at =
                    _mm512_sub_epi64(_mm512_cvtepi32_epi64(i), _mm512_set1_epi64(base));
                // The permute uses only the low four bits of each index, so a meaningless lane
                // still picks from the loaded window.
                const __m512d qi = _mm512_permutex2var_pd(low, at, high);
                const __m512d qn = _mm512_permutex2var_pd(low, _mm512_add_epi64(at, one), high);
                const __m512d fraction = _mm512_sub_pd(l.k, _mm512_cvtepi32_pd(i));
                const __m512d value =
                    _mm512_add_pd(qi, _mm512_mul_pd(_mm512_sub_pd(qn, qi), fraction));
                pixels = _mm512_mask_add_pd(pixels, inside, pixels, value);
                l.k = _mm512_add_pd(l.k, l.step);
            }
            _mm512_storeu_pd(cell, pixels);
        }
    }
}

// The vl feature covers the 256-bit mask comparisons; keep this list in step with the target
// attribute of float_band_avx512.
bool detect_float_vectors() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool cbp_fixed_tile_vectorised() {
    // A local static is initialised once even when several threads arrive together.
    static const bool available = detect_avx512();
    return available;
}

void cbp_fixed_tile(const CbpFixedProjection* projections, size_t count, int32_t x0, int32_t y0,
                    int32_t packed_width, double scale, bool first, const CbpTileTarget& target) {
    if (cbp_fixed_tile_vectorised())
        fixed_tile_avx512(projections, count, x0, y0, packed_width, scale, first, target);
    else
        cbp_fixed_tile_portable(projections, count, x0, y0, packed_width, scale, first, target);
}

bool cbp_float_band_vectorised() {
    static const bool available = detect_float_vectors();
    return available;
}

void cbp_float_band(double* band, int32_t y0, int32_t rows, const CbpCircle& circle,
                    double centre, double axis_offset, const CbpFloatProjection* projections,
                    size_t count) {
    // The circle holds one entry per image row, so the size of first is W, which bounds the window
    // base.
    if (cbp_float_band_vectorised())
        float_band_avx512(band, y0, rows, circle, centre, axis_offset, projections, count,
                          static_cast<int32_t>(circle.first.size()));
    else
        cbp_float_band_portable(band, y0, rows, circle, centre, axis_offset, projections, count);
}

#else

// Without the vector forms the same interface remains, and callers need no conditional code.
bool cbp_fixed_tile_vectorised() { return false; }

void cbp_fixed_tile(const CbpFixedProjection* projections, size_t count, int32_t x0, int32_t y0,
                    int32_t packed_width, double scale, bool first, const CbpTileTarget& target) {
    cbp_fixed_tile_portable(projections, count, x0, y0, packed_width, scale, first, target);
}

bool cbp_float_band_vectorised() { return false; }

void cbp_float_band(double* band, int32_t y0, int32_t rows, const CbpCircle& circle,
                    double centre, double axis_offset, const CbpFloatProjection* projections,
                    size_t count) {
    cbp_float_band_portable(band, y0, rows, circle, centre, axis_offset, projections, count);
}

#endif
