// The rendering settings of the environment-configured view renderers, read from the BEV_
// environment variables. Every variable is optional: unset, it takes its default; set, it must
// be valid, else the program ends with "bad value in <name>." and status 1. Reals that read as
// NaN or infinity are refused like out-of-range values.
//
// Forms: an integer is the decimal prefix of the text (text without digits gives 0); a real
// the decimal real prefix (0 without a number); a triple of reals "x,y,z" or one real for all
// three; a colour "R,G,B" or one grey value, each 0..255.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/output_file.h"

struct BevColor {
    int R = 0, G = 0, B = 0;
    bool operator==(const BevColor& o) const { return R == o.R && G == o.G && B == o.B; }
    bool operator!=(const BevColor& o) const { return !(*this == o); }
};

struct BevTriple {
    double x = 1, y = 1, z = 1;
};

// Ends the program with "bad value in <name>.".
[[noreturn]] void exit_bad_value(const char* name);

// false (color untouched) when the variable is not set; else reads it as a colour.
bool read_env_color(const char* name, BevColor* color);

// read_env_color for a colour that may begin with a minus sign, which `forced` reports (the
// colour is then to replace the colours the input files give).
bool read_env_color_forced(const char* name, BevColor* color, bool* forced);

// The integer form; nothing when the variable is not set.
std::optional<int64_t> read_env_integer(const char* name);

// The real form, refused when not finite; nothing when the variable is not set.
std::optional<double> read_env_real(const char* name);

// The triple form ("%lf,%lf,%lf": one number or three), refused otherwise or when a number is
// not finite; nothing when the variable is not set.
std::optional<BevTriple> read_env_triple(const char* name);

// The largest frame size: the GIF screen and image fields are 16-bit.
constexpr int64_t kBevMaxSize = 65535;

// The settings every stack view renderer reads, in this order: BEV_UNIT (default 1, 1, 1),
// BEV_SIZE (default: the diagonal of the stack's world box rounded up; without BEV_SIZE an
// extent below 1 or a result below 2 or above 65535 is refused naming BEV_UNIT; a set value
// must lie in 2..65535), BEV_GF (> 0, default 1), BEV_RS (0..1, default 1), BEV_BC (default
// white), BEV_FC (default black).
struct BevViewSettings {
    BevTriple unit;
    int32_t size = 0;
    double gf = 1;
    double rs = 1;
    BevColor background{255, 255, 255};
    BevColor box{0, 0, 0};
};

// Reads them for a stack of X x Y x Z voxels.
BevViewSettings read_bev_view_settings(int64_t X, int64_t Y, int64_t Z);

// The log of BEV_LOG: nothing when unset; the standard output when the value begins with a
// minus sign; else the named file, created or truncated ("LOG file not stored." when it
// cannot be, or when the value is empty).
std::optional<OutputFile> open_bev_log();
