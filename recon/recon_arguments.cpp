/*
 * Turns argument words into checked numbers, one quantity per reader, parsing first and testing
 * afterwards. The two slice readers fill separate fields of one SliceScale, so they may run in
 * either order.
 */
#include "recon_arguments.h"

#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

double read_detector_interval(const char* text) {
    const double dr = lenient_real(text);
    // Written as !(dr > 0) so that NaN fails too; dr <= 0 would let it through to the second test.
    if (!(dr > 0) || !std::isfinite(dr)) fatal_error("bad detector interval.");
    return dr;
}

double read_axis_offset_base(const char* text) {
    const double base = lenient_real(text);
    if (!std::isfinite(base)) fatal_error("bad axis offset base.");
    return base;
}

double read_axis_offset_step(const char* text) {
    const double step = lenient_real(text);
    if (!std::isfinite(step)) fatal_error("bad axis offset step.");
    return step;
}

double read_start_angle(const char* text) {
    const double t0 = lenient_real(text);
    if (!std::isfinite(t0)) fatal_error("bad start angle.");
    return t0;
}

void read_slice_bits(const char* text, SliceScale& scale) {
    const int64_t bits = lenient_integer(text);
    // Checked while still 64 bits wide, so a huge number cannot wrap into 1 .. 16 when narrowed.
    if (bits < 1 || bits > 16) fatal_error("bad bit per sample (BPS).");
    scale.bits = static_cast<int32_t>(bits);
}

void read_slice_scale(const char* base_text, const char* step_text, SliceScale& scale) {
    scale.given = true;
    scale.base = lenient_real(base_text);
    scale.step = lenient_real(step_text);
    scale.base_text = base_text;
    scale.step_text = step_text;
    // The step is tested before the base, so when both are bad the step's message appears.
    if (!(scale.step > 0) || !std::isfinite(scale.step)) fatal_error("bad CT-value step.");
    if (!std::isfinite(scale.base)) fatal_error("bad CT-value base.");
}

double radians(double degrees) { return degrees * (3.141592653589793 / 180.0); }
