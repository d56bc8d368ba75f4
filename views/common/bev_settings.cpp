/*
 * Turns environment text into checked settings and ends the program when a value breaks its rule.
 * Each reader looks up one variable and reports an unset one by false or nullopt, so the default
 * stays with the caller. Colours and real triples go through the same comma scanner, and a single
 * number there fills all three components. The view settings need the unit before the size, since
 * the default size is computed from it.
 */
#include "views/common/bev_settings.h"

#include <cmath>
#include <cstdlib>

#include "error/error.h"
#include "text/numbers.h"

namespace {

// Scans up to three numbers separated by single commas ("%d,%d,%d" or "%lf,%lf,%lf"): the
// count converted before the first failure.
template <class Number, class Scan>
int scan_triple(const char* text, Number values[3], Scan scan) {
    const char* cursor = text;
    int count = 0;
    while (count < 3) {
        if (count > 0) {
            // The comma is consumed before the number behind it is tried, so "1,2," counts 2,
            // which both callers refuse. Text after a third number is not looked at.
            if (*cursor != ',') break;
            ++cursor;
        }
        const auto value = scan(cursor);
        if (!value) break;
        values[count++] = *value;
    }
    return count;
}

// The default frame size: the stack's world diagonal rounded up, refused naming BEV_UNIT.
int32_t default_size(const BevTriple& unit, int64_t X, int64_t Y, int64_t Z) {
    const double ex = double(X) * unit.x, ey = double(Y) * unit.y, ez = double(Z) * unit.z;
    // Written as negations so that NaN is refused too. The sign of a unit does not matter here, as
    // only squares enter the diagonal: 100 x 100 x 50 voxels of unit 1 give sqrt(22500) = 150.
    if (!(std::fabs(ex) >= 1) || !(std::fabs(ey) >= 1) || !(std::fabs(ez) >= 1))
        exit_bad_value("BEV_UNIT");
    const double n = std::ceil(std::sqrt(ex * ex + ey * ey + ez * ez));
    if (!(n >= 2) || n > double(kBevMaxSize)) exit_bad_value("BEV_UNIT");
    return int32_t(n);
}

}  // namespace

void exit_bad_value(const char* name) { fatal_error(format("bad value in %s.", name)); }

namespace {

// Reads `text` as a colour of the variable `name` into `color`; refused as bad value.
void parse_env_color(const char* name, const char* text, BevColor* color) {
    int32_t values[3];
    const int count = scan_triple(text, values, [](const char*& c) { return scan_integer(c); });
    if (count == 1) values[1] = values[2] = values[0];
    else if (count != 3) exit_bad_value(name);
    for (int32_t v : values)
        if (v < 0 || v > 255) exit_bad_value(name);
    *color = {values[0], values[1], values[2]};
}

}  // namespace

bool read_env_color(const char* name, BevColor* color) {
    const char* text = std::getenv(name);
    if (!text) return false;
    parse_env_color(name, text, color);
    return true;
}

bool read_env_color_forced(const char* name, BevColor* color, bool* forced) {
    const char* text = std::getenv(name);
    if (!text) return false;
    *forced = text[0] == '-';
    parse_env_color(name, text + (*forced ? 1 : 0), color);
    return true;
}

std::optional<int64_t> read_env_integer(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    return lenient_integer(text);
}

std::optional<double> read_env_real(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    const double value = lenient_real(text);
    if (!std::isfinite(value)) exit_bad_value(name);
    return value;
}

std::optional<BevTriple> read_env_triple(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    double values[3];
    const int count = scan_triple(text, values, [](const char*& c) { return scan_real_at(c); });
    if (count == 1) values[1] = values[2] = values[0];
    else if (count != 3) exit_bad_value(name);
    for (double v : values)
        if (!std::isfinite(v)) exit_bad_value(name);
    return BevTriple{values[0], values[1], values[2]};
}

BevViewSettings read_bev_view_settings(int64_t X, int64_t Y, int64_t Z) {
    BevViewSettings s;
    if (auto unit = read_env_triple("BEV_UNIT")) s.unit = *unit;
    if (auto size = read_env_integer("BEV_SIZE")) {
        // Compared as a 64-bit value before the cast, so a huge number cannot wrap into the valid
        // range.
        if (*size < 2 || *size > kBevMaxSize) exit_bad_value("BEV_SIZE");
        s.size = int32_t(*size);
    } else {
        s.size = default_size(s.unit, X, Y, Z);
    }
    if (auto gf = read_env_real("BEV_GF")) {
        if (!(*gf > 0)) exit_bad_value("BEV_GF");
        s.gf = *gf;
    }
    if (auto rs = read_env_real("BEV_RS")) {
        if (!(*rs >= 0 && *rs <= 1)) exit_bad_value("BEV_RS");
        s.rs = *rs;
    }
    // The results can be ignored: an unset variable leaves the default colour of the struct in
    // place.
    read_env_color("BEV_BC", &s.background);
    read_env_color("BEV_FC", &s.box);
    return s;
}

std::optional<OutputFile> open_bev_log() {
    const char* text = std::getenv("BEV_LOG");
    if (!text) return std::nullopt;
    if (text[0] == '-') return OutputFile::standard_output("LOG file not stored.");
    if (text[0] == '\0') fatal_error("LOG file not stored.");
    return OutputFile(text, "LOG file not stored.");
}
