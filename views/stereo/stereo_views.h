// What the stereo programs share besides the list reader and the view synthesis: their
// arguments and settings, the union box of all views, loading one list entry and cutting the
// views to the union box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_list.h"
#include "rotated_view.h"

// The angle argument in degrees, read as strtod reads it (no number reads as 0); it must lie
// strictly inside -90..90, and inside 0..90 (0 included) when `allow_negative` is false.
// Anything else, NaN included: "bad angle.".
double parse_view_angle(const char* text, bool allow_negative);

// The background colour from BEV_BC: one grey value or three values R,G,B, each 0..255
// (default white); a bad value ends the program with "bad value in BEV_BC.".
SampleColor read_background_color();

// The background colour in the sample units of a frame of `bits` bits per sample.
SampleColor scale_background(SampleColor color, int32_t bits);

// The union box of the views of every entry at the given angles, in that order per entry.
// A box with nothing in it ends the program with "empty union box.".
ViewBox union_view_box(const FrameZbufList& list, const std::vector<double>& angles);

// One list entry read from its files: the frame as colour planes with its bits per sample and
// description, the Z-buffer and its line data.
struct LoadedEntry {
    RgbPlanes frame;
    int32_t bits = 8;
    std::optional<std::string> description;
    ImageRows zbuffer;
    std::optional<std::string> line_data;

    ViewSource source(const FrameZbufEntry& entry) const {
        return {&zbuffer, &frame, &line_data, entry.z1, entry.unit};
    }
};

// Reads the entry's frame (with its description when `want_description`) and Z-buffer; a
// size other than W x H ends the program with "image size not match.".
void load_entry(const FrameZbufEntry& entry, int32_t width, int32_t height,
                bool want_description, LoadedEntry& loaded);

// Copies the box of `view` into `out` from column `out_x` on (out is at least as tall as the
// box and wide enough).
void cut_view(const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t out_x = 0);

// A file-name pattern from the user: exactly one integer conversion (flags, width and precision
// allowed; d i u x X o) besides any "%%"; anything else ends the program with "bad format.".
void check_entry_pattern(const std::string& pattern);

// The pattern (checked by check_entry_pattern) filled in with the entry number.
std::string entry_path(const std::string& pattern, int32_t number);
