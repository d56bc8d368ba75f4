/*
 * Turns the arguments and script lines of the mesh renderers into checked settings, lists and
 * names, and carries the drawn frames to TIFF or GIF. Bad arguments and unreadable inputs end in a
 * fatal error, while a script line of the wrong shape just yields count 0. For each frame, begin
 * fills the planes and points the shared plot target at them; the raster then draws, and the
 * planes are written before the next begin overwrites them. A GIF gets its header on construction,
 * then its images, and its trailer from finish.
 */
#include "views/mesh/mesh_cmdline.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "platform/file_handle.h"
#include "text/name_pattern.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

double argument_real(const char* text) {
    const double value = lenient_real(text);
    return std::isfinite(value) ? value : 0.0;
}

MeshShade read_mesh_shade(char** args, int colours, bool with_surface, bool integer_surface) {
    ViewArguments text;
    text.gamma = args[0];
    text.bias = args[1];
    // A grey program has one argument per colour, repeated here into all three channels. With
    // colours 3 the background is args[2..4], the foreground args[5..7] and the surface starts at
    // args[8]; with colours 1 they are args[2], args[3] and args[4].
    for (int k = 0; k < 3; ++k) {
        text.background[size_t(k)] = args[2 + (colours == 3 ? k : 0)];
        text.foreground[size_t(k)] = args[2 + colours + (colours == 3 ? k : 0)];
    }
    MeshShade shade;
    // Only the base part is assigned, so surface stays zero when the program takes no surface
    // colour.
    static_cast<ShadeSettings&>(shade) = check_shade_settings(text, colours);
    if (!with_surface) return shade;
    char** surface = args + 2 + 2 * colours;
    for (size_t k = 0; k < 3; ++k) {
        const double value = integer_surface ? double(lenient_integer(surface[k]))
                                             : lenient_real(surface[k]);
        shade.surface[k] = value / 255;
        // The negated test also refuses a NaN, which would pass a plain check for values below 0
        // or above 1.
        if (!(shade.surface[k] >= 0 && shade.surface[k] <= 1)) fatal_error("bad surface color.");
    }
    return shade;
}

FacetList read_stl_arguments(const std::vector<std::string>& names, bool attributes) {
    FacetList all;
    for (const std::string& name : names) {
        FileHandle file = open_file(name, "rb");
        if (!file) fatal_error(name + " : file not found.");
        FacetList list =
            attributes ? stl_read_facet_list_attr(file.get()) : stl_read_facet_list(file.get());
        if (list.empty()) fatal_error(name + " : file read error.");
        // The first list is moved rather than copied; later ones are appended, so facets keep
        // argument and file order.
        if (all.empty()) all = std::move(list);
        else all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

PolylineList read_polyline_argument(const std::string& argument, bool colour) {
    // The first character of the argument is a marker and is dropped for opening, while the
    // messages keep it.
    FileHandle file = open_file(argument.substr(1), "r");
    if (!file) fatal_error(argument + " : file not found.");
    std::optional<PolylineList> list =
        colour ? polyline_list_read_rgb(file.get()) : polyline_list_read(file.get());
    if (!list || list->empty()) fatal_error(argument + " : file read error.");
    return std::move(*list);
}

std::vector<std::string> split_words(const std::string& line, size_t most) {
    std::vector<std::string> words;
    const char* blanks = " \t\r\n\v\f";
    size_t at = line.find_first_not_of(blanks);
    while (at != std::string::npos && words.size() < most) {
        const size_t end = line.find_first_of(blanks, at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(blanks, end);
    }
    return words;
}

StepLine parse_step_line(const std::string& line, size_t short_reals, bool named) {
    // With short_reals 3 and named, a line must have 4 or 6 words; 5 words leave count 0.
    // Splitting stops at the longest form, so extra words never reach the test.
    const size_t shortest = short_reals + (named ? 1 : 0), longest = 5 + (named ? 1 : 0);
    const std::vector<std::string> w = split_words(line, longest);
    StepLine s;
    if (w.size() != longest && w.size() != shortest) return s;
    const size_t reals = w.size() == shortest ? short_reals : 4;
    for (size_t k = 0; k < reals; ++k) s.value[k] = argument_real(w[k].c_str());
    if (w.size() == shortest) {
        s.count = 1;
    } else {
        const int64_t n = lenient_integer(w[4].c_str());
        // The count is clamped to 32 bits before the cast. Zero and negative counts are kept, and
        // a caller must treat them as no frames.
        s.count = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, n)));
    }
    if (named) s.pattern = w.back();
    return s;
}

namespace {

// The longest file name a pattern may expand to.
constexpr size_t kLongestName = 4095;

}  // namespace

void check_name_pattern(const std::string& pattern) {
    // The trial expansion uses number 0; a later number can need more digits, so frame_name tests
    // the length again.
    if (!name_pattern_ok(pattern, false) || !format_name(pattern, 0, kLongestName))
        fatal_error("bad format.");
}

std::string frame_name(const std::string& pattern, int32_t number) {
    const std::optional<std::string> name = format_name(pattern, number, kLongestName);
    if (!name) fatal_error("bad format.");
    return *name;
}

int64_t frame_side(double extent, double scale) {
    const double side = std::ceil(extent * scale);
    // Tested before the cast, since converting a NaN or an out-of-range double to an integer is
    // undefined. An extent of 2.5 at scale 3 gives 7.5, hence side 8.
    if (!(side >= 0 && side <= double(kMaxFrameSide))) return -1;
    return int64_t(side);
}

FramePlanes::FramePlanes(int32_t width, int32_t height, bool colour) {
    or_allocation_failure("cell memory allocation error.", [&] {
        for (int k = 0; k < (colour ? 3 : 1); ++k) planes_.emplace_back(width, height);
    });
}

void FramePlanes::begin(const std::array<int32_t, 3>& background, int32_t ox, int32_t oy) {
    for (size_t k = 0; k < planes_.size(); ++k)
        std::fill(planes_[k].samples().begin(), planes_[k].samples().end(),
                  uint8_t(background[k]));
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    // The target keeps plain pointers into this object, so it must stay alive and in place while
    // the raster draws. For a grey frame all three pointers lead to the same plane.
    target.red = &plane(0), target.green = &plane(1), target.blue = &plane(2);
    target.ox = ox, target.oy = oy;
}

namespace {

// Copies the 8-bit samples into the wider sample type that the TIFF writers are given; the values
// do not change.
ImageRows widen(const ImageRows8& plane) {
    ImageRows out(plane.width(), plane.height());
    std::copy(plane.samples().begin(), plane.samples().end(), out.samples().begin());
    return out;
}

}  // namespace

void FramePlanes::write_tiff(const std::string& path, const std::string& description) const {
    const int32_t w = width(), h = height();
    if (planes_.size() == 1)
        ::write_tiff(path, w, h, 8, widen(planes_[0]), description);
    else
        write_tiff_rgb(path, w, h, 8, widen(planes_[0]), widen(planes_[1]), widen(planes_[2]),
                       description);
}

namespace {

OutputFile open_gif(const std::string& name) {
    // An empty name is safe to index, as a std::string yields a null character there, and it goes
    // on to the file branch.
    if (name[0] == '-') return OutputFile::standard_output(name + " : file not stored.");
    OutputFile out(name, "GIF file not created.");
    out.set_failure_message(name + " : file not stored.");
    return out;
}

}  // namespace

AnimGif::AnimGif(const std::string& name, int32_t width, int32_t height, bool colour)
    : out_(open_gif(name)) {
    GifColorTable ramp;
    // Entry i is the grey level i, so a grey sample can be written directly as its own colour
    // index.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint8_t(i);
    write_gif_header_checked(out_.stream(), width, height, colour ? nullptr : &ramp);
}

void AnimGif::write_frame(FramePlanes& frame) {
    if (frame.colour())
        write_gif_image_rgb_checked(out_.stream(), 0, 0, frame.plane(0), frame.plane(1),
                                    frame.plane(2));
    else
        write_gif_image_checked(out_.stream(), 0, 0, nullptr, frame.plane(0));
}

void AnimGif::finish() {
    // 0x3B is the GIF trailer byte; it has to follow the last image and precede the commit, so no
    // frame may be written afterwards.
    if (std::fputc(0x3B, out_.stream()) == EOF) fatal_error("byte write error.");
    out_.commit();
}

std::array<int32_t, 3> facet_colour(uint16_t attribute, const std::array<double, 3>& surface,
                                    double level) {
    std::array<int32_t, 3> c{};
    for (int k = 0; k < 3; ++k) {
        // Red sits in bits 14 to 10, green in 9 to 5 and blue in 4 to 0, so the shift is 10, 5, 0.
        // A channel of 16 at level 200 gives 16 / 31 * 200 + 0.5 = 103.7, stored as 103.
        const double share = (attribute & 0x8000) ? ((attribute >> (10 - 5 * k)) & 31) / 31.0
                                                  : surface[size_t(k)];
        c[size_t(k)] = int32_t(share * level + 0.5);
    }
    return c;
}
