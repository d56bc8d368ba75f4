// What the command-line mesh renderers share: their trailing arguments read leniently and
// checked in order, the STL and polyline inputs with their messages, the script lines of the
// standard input split into words, the file names formed from the script, and the frame
// planes with their TIFF and GIF output. They draw with the older depth raster
// (render/depth_raster.h) through its 8-bit plot target, with the shading settings, view-line
// reader, plot colour and box edges of the other command-line renderers (views/common); the stills write the planes as 8-bit
// TIFF samples, which is what 16-bit samples masked to their low byte would give.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/common/facet_lists.h"
#include "platform/output_file.h"
#include "render/depth_raster.h"
#include "views/common/cmdline_view.h"
#include "tiff/image_rows.h"

// The largest frame side: GIF screens and images hold 16-bit sizes.
constexpr int32_t kMaxFrameSide = 65535;

// The shading curve and colours of a run (gamma, bias, background, foreground as the
// command-line renderers check them) and, in the colour programs, the surface colour divided
// by 255. Every surface value is bias + (255 - bias) * c^(1 / gamma) for the cosine c.
struct MeshShade : ShadeSettings {
    std::array<double, 3> surface{};
};

// Reads gamma, bias, background, foreground and (colour programs, when `with_surface`) the
// surface colour from consecutive arguments, checking each as it is read: "bad gamma." (<= 0),
// "bad bias." (outside 0..255), "bad background." (outside 0..255), "bad foreground." (above
// 255), "bad surface color." (value / 255 outside 0..1). `colours` is 1 or 3. Surface values
// are reals, or integers when `integer_surface`.
MeshShade read_mesh_shade(char** args, int colours, bool with_surface, bool integer_surface);

// A decimal argument as the renderers read it; a value that is not finite counts as 0 so that
// the range checks refuse it where 0 is refused.
double argument_real(const char* text);

// STL files read in argument order with the facet reader of the program (attributes kept when
// `attributes`), chained into one list: "<arg> : file not found." when one cannot be opened,
// "<arg> : file read error." when no facet can be read from it.
FacetList read_stl_arguments(const std::vector<std::string>& names, bool attributes);

// A polyline file read with the grey or the colour reader: "<arg> : file not found." and
// "<arg> : file read error." (also for a file without a polyline), naming the whole argument.
PolylineList read_polyline_argument(const std::string& argument, bool colour);

// The first `most` blank-separated words of a line (blanks: space, tab, CR, LF, VT, FF).
std::vector<std::string> split_words(const std::string& line, size_t most);

// A script line of the command-line mesh renderers split into words. The short form holds
// `short_reals` numbers (then a file name when `named`) and draws one frame; the long form
// holds four numbers (two fixed, a start and a step), a frame count and, when `named`, a
// file-name format; more words are ignored. Numbers are read leniently (a word without one,
// or one that is not finite, gives 0). Any other line has count 0.
struct StepLine {
    double value[4] = {0, 0, 0, 0};
    int32_t count = 0;
    std::string pattern;
};
StepLine parse_step_line(const std::string& line, size_t short_reals, bool named);

// A user's file-name pattern: at most one integer conversion and "%%" ("bad format."
// otherwise), expanded with the frame number.
void check_name_pattern(const std::string& pattern);
std::string frame_name(const std::string& pattern, int32_t number);

// Degrees to radians, multiplying by pi / 180.
inline double radians(double degrees) { return degrees * 0.017453292519943295; }

// The pixel size ceil(extent * scale) of a projected extent, or -1 when it is not finite or
// does not fit a frame side.
int64_t frame_side(double extent, double scale);

// The frame planes of a run: one grey plane or three, all of one size, with the plot target of
// the depth raster pointed at them.
class FramePlanes {
public:
    FramePlanes(int32_t width, int32_t height, bool colour);
    int32_t width() const { return planes_[0].width(); }
    int32_t height() const { return planes_[0].height(); }
    bool colour() const { return planes_.size() == 3; }
    ImageRows8& plane(int channel) { return planes_[colour() ? channel : 0]; }

    // Fills every plane with its background channel and places raster row 0, column 0 at
    // frame row oy, column ox.
    void begin(const std::array<int32_t, 3>& background, int32_t ox, int32_t oy);

    // Writes the planes as an 8-bit grey or RGB TIFF.
    void write_tiff(const std::string& path, const std::string& description) const;

private:
    std::vector<ImageRows8> planes_;
};

// The GIF of an anim program: the output file (a name beginning with "-" is the standard
// output; "GIF file not created." when it cannot be created) and its header, grey with the
// grey ramp as global table, colour without one; then one image per frame and the trailer.
class AnimGif {
public:
    AnimGif(const std::string& name, int32_t width, int32_t height, bool colour);
    void write_frame(FramePlanes& frame);
    void finish();

private:
    OutputFile out_;
};

// The colour of a facet for a level: its own 5-bit channels when attribute bit 15 is set
// (k / 31 * level + 0.5, truncated), else the surface fractions (fraction * level + 0.5).
std::array<int32_t, 3> facet_colour(uint16_t attribute, const std::array<double, 3>& surface,
                                    double level);
