// The shared parts of the command-line configured view renderers.
#include "views/common/cmdline_view.h"

#include <cmath>
#include <cstring>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "text/numbers.h"

// Positions are counted back from the end, because the optional groups stand before the fixed
// trailing ones. With three colour components and argc 12, the GIF is argv[11], the foreground
// starts at 8, the background at 12 - 1 - 6 = 5, bias is 4, gamma 3 and a given size 2. Only the
// units are found from the front, through first_unit.
ViewArguments split_view_arguments(int argc, char** argv, const ViewArgumentLayout& layout) {
    const int extra = argc - layout.base_count;
    // Two extra arguments fit neither one size nor three units, so that count is refused like the
    // others.
    if (extra != 0 && extra != 1 && extra != 3 && extra != 4) fatal_error(layout.usage);
    ViewArguments args;
    args.has_size = extra == 1 || extra == 4;
    args.has_units = extra >= 3;
    const int k = layout.colours;
    const int first_background = argc - 1 - 2 * k;
    args.gif = argv[argc - 1];
    for (int i = 0; i < 3; ++i) {
        // With one component, all three entries point at the same argument.
        args.background[i] = argv[first_background + (k == 3 ? i : 0)];
        args.foreground[i] = argv[first_background + k + (k == 3 ? i : 0)];
    }
    args.bias = argv[first_background - 1];
    args.gamma = argv[first_background - 2];
    if (args.has_size) args.size = argv[first_background - 3];
    if (args.has_units)
        for (int i = 0; i < 3; ++i) args.units[i] = argv[layout.first_unit + i];
    return args;
}

std::array<double, 3> check_units(const ViewArguments& args) {
    std::array<double, 3> units{1, 1, 1};
    if (!args.has_units) return units;
    for (int i = 0; i < 3; ++i) {
        units[i] = lenient_real(args.units[i]);
        // The negated comparison also refuses NaN, which a plain "<= 0" would let through.
        if (!(units[i] > 0) || !std::isfinite(units[i])) fatal_error("bad unit.");
    }
    return units;
}

void check_size_argument(const ViewArguments& args) {
    if (!args.has_size) return;
    const int64_t size = lenient_integer(args.size);
    if (size < 1 || size > kGifMaxField) fatal_error("bad frame size.");
}

int32_t settle_frame_size(const ViewArguments& args, int32_t X, int32_t Y, int32_t Z,
                          std::array<double, 3>& units) {
    // A 30 x 40 x 120 box with units 1 has diagonal 130. Without a size argument the frame is 130
    // and the units stay; with size 260 each unit is multiplied by 260 / 130 = 2, so the caller
    // must go on with the changed units.
    const double ex = X * units[0], ey = Y * units[1], ez = Z * units[2];
    const double diagonal = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (!args.has_size) {
        const double size = std::ceil(diagonal);
        // Checked as a double before the cast: huge units can make the diagonal infinite, which
        // int32_t cannot hold.
        if (!(size <= kGifMaxField)) fatal_error("bad frame size.");
        return int32_t(size);
    }
    check_size_argument(args);
    const int64_t size = lenient_integer(args.size);
    for (double& unit : units) unit *= double(size) / diagonal;
    return int32_t(size);
}

ShadeSettings check_shade_settings(const ViewArguments& args, int colours) {
    ShadeSettings shade;
    shade.gamma = lenient_real(args.gamma);
    if (!(shade.gamma > 0) || !std::isfinite(shade.gamma)) fatal_error("bad gamma.");
    shade.bias = lenient_real(args.bias);
    if (!(shade.bias >= 0 && shade.bias <= 255)) fatal_error("bad bias.");
    for (int i = 0; i < colours; ++i) {
        const int64_t value = lenient_integer(args.background[i]);
        if (value < 0 || value > 255) fatal_error("bad background.");
        shade.background[i] = int32_t(value);
    }
    shade.edges = true;
    for (int i = 0; i < colours; ++i) {
        const int64_t value = lenient_integer(args.foreground[i]);
        if (value > 255) fatal_error("bad foreground.");
        // Every negative value is stored as -1, and one negative component is enough to switch the
        // edges off for all three.
        shade.foreground[i] = value < 0 ? -1 : int32_t(value);
        if (value < 0) shade.edges = false;
    }
    // A single component was read into index 0 only; it is copied so that later code can use three
    // in either mode.
    if (colours == 1) {
        shade.background = {shade.background[0], shade.background[0], shade.background[0]};
        shade.foreground = {shade.foreground[0], shade.foreground[0], shade.foreground[0]};
    }
    return shade;
}

bool settings_are_grey(const ShadeSettings& shade) {
    const auto& bg = shade.background;
    const auto& fg = shade.foreground;
    // The foreground counts only when edges are drawn, as it colours nothing else.
    return bg[0] == bg[1] && bg[1] == bg[2] && (!shade.edges || (fg[0] == fg[1] && fg[1] == fg[2]));
}

double shade_level(const ShadeSettings& shade, double cosine) {
    // For cosines from 0 to 1 the level runs from bias to 255. Bias 55, gamma 2 and cosine 0.25
    // give 55 + 200 * 0.5 = 155.
    return shade.bias + (255 - shade.bias) * std::pow(cosine, 1 / shade.gamma);
}

ShadeSettings& view_shade() {
    // One instance for the whole program, because a plot callback receives only x, y and the
    // cosine. It must be filled before drawing starts.
    static ShadeSettings shade;
    return shade;
}

void depth_shade_plot(int x, int y, double cosine) {
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    if (uint8_t* pixel = frame_plot_pixel(*target.red, x, y))
        *pixel = uint8_t(int(0.5 + shade_level(view_shade(), cosine)));
}

bool ViewLineReader::next(std::string& line) {
    char buffer[256];
    // A piece holds at most 255 characters and keeps its newline if that was reached.
    if (!std::fgets(buffer, sizeof buffer, input_)) return false;
    line.assign(buffer);
    return true;
}

int scan_view_fields(const std::string& line, const char* kinds, double* values) {
    const char* cursor = line.c_str();
    int count = 0;
    // The end of `kinds` bounds the loop, so `values` needs room for one double per letter. "30
    // 45" against "ffffd" returns 2, which for_each_view_step takes as a single frame.
    for (; kinds[count]; ++count) {
        if (kinds[count] == 'd') {
            const std::optional<int32_t> value = scan_integer(cursor);
            if (!value) break;
            values[count] = *value;
        } else {
            const std::optional<double> value = scan_real_at(cursor);
            if (!value || !std::isfinite(*value)) break;
            values[count] = *value;
        }
    }
    return count;
}

double view_radians(double degrees) { return degrees * 3.141592653589793 / 180; }

namespace {

std::vector<ImageRows8> allocate_planes(int32_t size, bool grey) {
    std::vector<ImageRows8> planes;
    or_allocation_failure("frame memory allocation error.", [&] {
        for (int i = 0; i < (grey ? 1 : 3); ++i) planes.emplace_back(size, size);
    });
    return planes;
}

OutputFile open_gif(const std::string& gif) {
    if (!gif.empty() && gif[0] == '-') return OutputFile::standard_output("- : file not stored.");
    OutputFile out(gif, "GIF file not open.");
    // Opening fails with the general message; from here on a failure names the file.
    out.set_failure_message(gif + " : file not stored.");
    return out;
}

GifColorTable grey_ramp() {
    GifColorTable ramp;
    // Entry i is grey i, so a pixel's value serves directly as its colour index.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint8_t(i);
    return ramp;
}

}  // namespace

// Members are initialised in declaration order, so the planes are allocated before the GIF is
// opened. The shared plot target then keeps pointers into this object, which must therefore stay
// in place while anything is drawn. In grey mode all three point at the one plane.
ViewFrameOutput::ViewFrameOutput(int32_t size, bool grey, const std::string& gif)
    : size_(size), grey_(grey), planes_(allocate_planes(size, grey)), out_(open_gif(gif)) {
    const GifColorTable ramp = grey_ramp();
    write_gif_header_checked(out_.stream(), size, size, grey ? &ramp : nullptr);
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    target.red = &plane(0);
    target.green = &plane(1);
    target.blue = &plane(2);
}

void ViewFrameOutput::begin_view(double az, double el, const std::array<double, 3>& extent,
                                 const std::array<int32_t, 3>& background) {
    double wx = 0, wy = 0;
    projected_box_extent(az, el, 0, 0, 0, extent[0], extent[1], extent[2], &wx, &wy);
    const int32_t w = int32_t(std::ceil(wx)), h = int32_t(std::ceil(wy));
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    // Centres the projected box: for size 100, w 60 and h 40, ox is 20 and oy is 69, the bottom
    // one of rows 30 to 69.
    target.ox = (size_ - w) / 2;
    target.oy = (size_ + h) / 2 - 1;
    if (!depth_raster_begin(w, h, az, el, 0, 0, 0, extent[0], extent[1], extent[2]))
        fatal_error("rendering memory allocation error.");
    // memset stores one byte per pixel, which suits components already checked to be 0..255. Grey
    // mode uses only the first.
    for (int i = 0; i < (grey_ ? 1 : 3); ++i)
        std::memset(planes_[i].data(), background[i], planes_[i].size());
}

void ViewFrameOutput::end_view() {
    depth_raster_end();
    // The grey image brings no colour table of its own and relies on the ramp in the GIF header.
    if (grey_)
        write_gif_image_checked(out_.stream(), 0, 0, nullptr, planes_[0]);
    else
        write_gif_image_rgb_checked(out_.stream(), 0, 0, planes_[0], planes_[1], planes_[2]);
}

void ViewFrameOutput::finish() {
    // 0x3B is the GIF trailer, so no view may be appended after this; the commit comes last so
    // that it covers this byte.
    if (std::fputc(0x3B, out_.stream()) != 0x3B) fatal_error("byte write error.");
    out_.commit();
}

void draw_box_edges(const std::array<double, 3>& extent, DepthPixelCallback callback) {
    const double lo[3] = {0, 0, 0}, hi[3] = {extent[0], extent[1], extent[2]};
    draw_box_edges(lo, hi, callback);
}

void draw_box_edges(const double lo[3], const double hi[3], DepthPixelCallback callback) {
    // The fifth corner repeats the first, so that i + 1 closes the rectangle without a wraparound.
    const double loop[5][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]},
                               {lo[0], lo[1]}};
    for (double z : {lo[2], hi[2]})
        for (int i = 0; i < 4; ++i)
            depth_raster_line(loop[i][0], loop[i][1], z, loop[i + 1][0], loop[i + 1][1], z,
                              callback);
    for (int i = 0; i < 4; ++i)
        depth_raster_line(loop[i][0], loop[i][1], lo[2], loop[i][0], loop[i][1], hi[2], callback);
}

void draw_foreground_edges(const ShadeSettings& shade, const std::array<double, 3>& extent,
                           DepthPixelCallback callback) {
    // Without this return, the -1 that stands for no edges would become 255 in set_plot_colour's
    // cast.
    if (!shade.edges) return;
    set_plot_colour(shade.foreground[0], shade.foreground[1], shade.foreground[2]);
    draw_box_edges(extent, callback);
}

void set_plot_colour(int32_t r, int32_t g, int32_t b) {
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    target.r = uint8_t(r);
    target.g = uint8_t(g);
    target.b = uint8_t(b);
}

std::array<double, 3> axis_cosines(double az, double el) {
    // Each facet is spanned by the other two axes in cyclic order, so its normal points along the
    // positive axis: y cross z gives x, z cross x gives y, x cross y gives z.
    return {facet_view_cosine(az, el, 0, 0, 0, 0, 1, 0, 0, 0, 1),
            facet_view_cosine(az, el, 0, 0, 0, 0, 0, 1, 1, 0, 0),
            facet_view_cosine(az, el, 0, 0, 0, 1, 0, 0, 0, 1, 0)};
}
