// What the command-line configured view renderers share: the optional units and size and the
// trailing shading arguments (gamma, bias, background, foreground, GIF), the frame size fitted
// to the box diagonal, the view-line reader, the per-view raster placement, the box edges, and
// the frame planes with their GIF output. All of them draw with the older depth raster
// (render/depth_raster.h) through its 8-bit plot target.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gif/gif_write.h"
#include "platform/output_file.h"
#include "render/depth_raster.h"
#include "tiff/image_rows.h"

// How a program's argument list is laid out: the count without units and size, where the
// first unit stands, and whether background and foreground have one or three components.
struct ViewArgumentLayout {
    int base_count;
    int first_unit;
    int colours;  // 1 or 3
    const char* usage;
};

// The trailing arguments of one run, still as text, and which optional groups were given.
struct ViewArguments {
    bool has_units = false, has_size = false;
    std::array<const char*, 3> units{};
    const char* size = nullptr;
    const char* gamma = nullptr;
    const char* bias = nullptr;
    std::array<const char*, 3> background{};
    std::array<const char*, 3> foreground{};
    std::string gif;
};

// Picks the groups out by the argument count (base, base + 1 with size, base + 3 with units,
// base + 4 with both); any other count ends the program with the usage text.
ViewArguments split_view_arguments(int argc, char** argv, const ViewArgumentLayout& layout);

// The units, each > 0 ("bad unit."); 1, 1, 1 when none are given.
std::array<double, 3> check_units(const ViewArguments& args);

// Checks a given size argument (>= 1 and at most 65535, else "bad frame size.").
void check_size_argument(const ViewArguments& args);

// The frame size for a box of X x Y x Z voxels: without a size argument ceil of the box
// diagonal, units unchanged; with one (>= 1, else "bad frame size.") the units are scaled so
// that the diagonal spans exactly size pixels. A size a GIF cannot hold (above 65535) is
// refused with "bad frame size." too.
int32_t settle_frame_size(const ViewArguments& args, int32_t X, int32_t Y, int32_t Z,
                          std::array<double, 3>& units);

// The shading settings: gamma > 0 ("bad gamma."), 0 <= bias <= 255 ("bad bias."), background
// components 0..255 ("bad background."), foreground components at most 255 ("bad
// foreground."; a negative one means no box edges).
struct ShadeSettings {
    double gamma = 1, bias = 0;
    std::array<int32_t, 3> background{};
    std::array<int32_t, 3> foreground{};
    bool edges = false;  // every foreground component >= 0
};
ShadeSettings check_shade_settings(const ViewArguments& args, int colours);

// Whether background and foreground leave a colour renderer in grey mode: a grey background
// and either no edges or a grey foreground.
bool settings_are_grey(const ShadeSettings& shade);

// bias + (255 - bias) * c^(1 / gamma), the grey level of a face or pixel of cosine c.
double shade_level(const ShadeSettings& shade, double cosine);

// The settings of the run, read by the shading callbacks.
ShadeSettings& view_shade();

// Shading callback of the grey renderers: the pixel of the first plane becomes
// int(0.5 + shade_level(c)).
void depth_shade_plot(int x, int y, double cosine);

// Reads view lines from a stream with a 256-byte buffer, as the renderers always have: a
// longer line comes in several pieces, each parsed as a line of its own.
class ViewLineReader {
public:
    explicit ViewLineReader(std::FILE* input) : input_(input) {}
    // The next piece, or false at the end of the input.
    bool next(std::string& line);

private:
    std::FILE* input_;
};

// Scans the fields of a view line like sscanf does: `kinds` holds 'f' for a real and 'd' for
// a 32-bit integer; returns how many fields were read before the first that does not parse.
// A real that is not finite counts as not parsed.
int scan_view_fields(const std::string& line, const char* kinds, double* values);

// Degrees to radians as the renderers convert view angles.
double view_radians(double degrees);

// Reads the view lines of the standard input: `starts` start fields, as many step fields and
// a frame count n (field kinds as scan_view_fields takes them). A line of the start fields
// alone is one frame; a line of all fields n frames; any other line, or n < 1, adds none.
// Calls each(start, step, k) for k = 0..n-1.
template <class Each>
void for_each_view_step(const char* kinds, int starts, Each each) {
    ViewLineReader reader(stdin);
    std::string line;
    double field[8];
    while (reader.next(line)) {
        const int count = scan_view_fields(line, kinds, field);
        if (count == starts) {
            std::fill(field + starts, field + 2 * starts, 0.0);
            field[2 * starts] = 1;
        } else if (count != 2 * starts + 1) {
            continue;
        }
        for (int64_t k = 0; k < int64_t(field[2 * starts]); ++k) each(field, field + starts, k);
    }
}

// Runs `view(az, el)` (radians) for every view of the lines "az el" and "az0 el0 daz del n"
// (az0 + k daz, el0 + k del); views whose angles are not finite are left out.
template <class View>
void for_each_view(View view) {
    for_each_view_step("ffffd", 2, [&](const double* start, const double* step, int64_t k) {
        const double az = view_radians(start[0] + k * step[0]);
        const double el = view_radians(start[1] + k * step[1]);
        if (std::isfinite(az) && std::isfinite(el)) view(az, el);
    });
}

// The same for the lines "t az el" and "t0 az0 el0 dt daz del n" that step an integer with
// the angles: view(t0 + k dt, az, el).
template <class View>
void for_each_stepped_view(View view) {
    for_each_view_step("dffdffd", 3, [&](const double* start, const double* step, int64_t k) {
        const double az = view_radians(start[1] + k * step[1]);
        const double el = view_radians(start[2] + k * step[2]);
        if (std::isfinite(az) && std::isfinite(el))
            view(int64_t(start[0]) + k * int64_t(step[0]), az, el);
    });
}

// The frame planes of a run (one grey plane, or three) and the GIF they are appended to.
class ViewFrameOutput {
public:
    // Allocates the size x size planes ("frame memory allocation error."), opens the GIF (a
    // name beginning with "-": the standard output; "GIF file not open." when it cannot be
    // created; later failures "<name> : file not stored.") and writes its header, with the grey
    // ramp as global table in grey mode and no global table in colour mode.
    ViewFrameOutput(int32_t size, bool grey, const std::string& gif);

    int32_t size() const { return size_; }
    bool grey() const { return grey_; }
    ImageRows8& plane(int channel) { return grey_ ? planes_[0] : planes_[channel]; }

    // Starts the raster for one view of the box (0,0,0)-(extent) under az, el (radians): the
    // raster size from the box's projected extent, the plot target's position and planes,
    // every plane filled with its background component. "rendering memory allocation error."
    void begin_view(double az, double el, const std::array<double, 3>& extent,
                    const std::array<int32_t, 3>& background);

    // Ends the raster and appends the frame as one image at (0, 0).
    void end_view();

    // Writes the trailer and closes the GIF.
    void finish();

private:
    int32_t size_;
    bool grey_;
    std::vector<ImageRows8> planes_;
    OutputFile out_;
};

// The twelve edges of the box (0,0,0)-(extent) with depth_raster_line and `callback`: the
// four of the face z = 0, the four of z = Z', then the four vertical ones.
void draw_box_edges(const std::array<double, 3>& extent, DepthPixelCallback callback);
// The same for the box lo..hi.
void draw_box_edges(const double lo[3], const double hi[3], DepthPixelCallback callback);

// The box edges in the foreground colour when the settings draw them.
void draw_foreground_edges(const ShadeSettings& shade, const std::array<double, 3>& extent,
                           DepthPixelCallback callback);

// One frame per view of the view lines (for_each_view): the raster begun with the background,
// draw(az, el), the box edges in the foreground through `edge_plot`, the frame appended.
template <class Draw>
void render_views(ViewFrameOutput& output, const std::array<double, 3>& extent,
                  const ShadeSettings& shade, DepthPixelCallback edge_plot, Draw draw) {
    for_each_view([&](double az, double el) {
        output.begin_view(az, el, extent, shade.background);
        draw(az, el);
        draw_foreground_edges(shade, extent, edge_plot);
        output.end_view();
    });
}

// Sets the plot target's current colour.
void set_plot_colour(int32_t r, int32_t g, int32_t b);

// The cosine of each axis's face direction under the view: the x, y and z component of the
// view direction as facet_view_cosine gives them.
std::array<double, 3> axis_cosines(double az, double el);
