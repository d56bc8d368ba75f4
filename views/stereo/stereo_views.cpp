/*
 * Turns text settings into checked values and moves pixels from the list's files to the cropped
 * output. Bad input ends in fatal_error, so callers need no error paths of their own. The union
 * box has to be known before a view can be cut, and cut_view relies on it being non-empty and
 * inside the frame. One LoadedEntry can be refilled for entry after entry.
 */
#include "stereo_views.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error/error.h"
#include "text/name_pattern.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"
#include "views/common/bev_settings.h"

double parse_view_angle(const char* text, bool allow_negative) {
    double angle = std::strtod(text, nullptr);
    // Written as what is allowed, so NaN, which fails every comparison, is refused too.
    bool inside = allow_negative ? (angle > -90 && angle < 90) : (angle >= 0 && angle < 90);
    if (!inside) fatal_error("bad angle.");
    return angle;
}

SampleColor read_background_color() {
    BevColor color{255, 255, 255};
    read_env_color("BEV_BC", &color);
    return {color.R, color.G, color.B};
}

SampleColor scale_background(SampleColor color, int32_t bits) {
    double top = std::ldexp(1.0, bits) - 1;
    // Maps 255 exactly to the top value and rounds to nearest: at 16 bits, 128 becomes 128 * 65535
    // / 255 = 32896.
    auto scale = [top](int32_t b) { return static_cast<int32_t>(b * top / 255 + 0.5); };
    return {scale(color.red), scale(color.green), scale(color.blue)};
}

ViewBox union_view_box(const FrameZbufList& list, const std::vector<double>& angles) {
    ViewBox box = empty_view_box(list.width, list.height);
    for (const FrameZbufEntry& e : list.entries)
        for (double angle : angles)
            rotated_view_bounds(list.width, list.height, e.x1, e.y1, e.z1, e.x2, e.y2, e.z2,
                                angle, box);
    // An unwidened box still runs from x1 = width to x2 = -1, so a 640-column frame gives width()
    // = -640 and stops here.
    if (box.width() < 1 || box.height() < 1) fatal_error("empty union box.");
    return box;
}

void load_entry(const FrameZbufEntry& entry, int32_t width, int32_t height,
                bool want_description, LoadedEntry& loaded) {
    int32_t w = 0, h = 0;
    // Cleared first, because a reused entry would otherwise keep the previous description when
    // none is requested.
    loaded.description.reset();
    read_tiff_rgb(entry.frame_path, &w, &h, &loaded.bits, &loaded.frame.red, &loaded.frame.green,
                  &loaded.frame.blue, want_description ? &loaded.description : nullptr);
    if (w != width || h != height) fatal_error("image size not match.");
    loaded.line_data.reset();
    read_tiff(entry.zbuffer_path, &w, &h, nullptr, &loaded.zbuffer, &loaded.line_data);
    if (w != width || h != height) fatal_error("image size not match.");
}

void cut_view(const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t out_x) {
    size_t count = static_cast<size_t>(box.width());
    for (int32_t r = 0; r < box.height(); ++r) {
        int32_t y = box.y1 + r;
        // Samples take two bytes, hence count * 2. Nothing is clipped: out_x plus the box width
        // must fit in a row of out.
        std::memcpy(out.red.row(r) + out_x, view.red.row(y) + box.x1, count * 2);
        std::memcpy(out.green.row(r) + out_x, view.green.row(y) + box.x1, count * 2);
        std::memcpy(out.blue.row(r) + out_x, view.blue.row(y) + box.x1, count * 2);
    }
}

namespace {

constexpr size_t kLongestPath = 4095;

}  // namespace

void check_entry_pattern(const std::string& pattern) {
    if (pattern.find('\0') != std::string::npos || !name_pattern_ok(pattern, true)) fatal_error("bad format.");
}

std::string entry_path(const std::string& pattern, int32_t number) {
    const std::optional<std::string> path = format_name(pattern, number, kLongestPath);
    // Even a checked pattern can fail here, as the length limit applies to the filled-in name.
    if (!path) fatal_error("bad format.");
    return *path;
}
