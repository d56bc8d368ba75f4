/*
 * Carries a stereo image program from its arguments to its last output file. Angle, colour,
 * pattern and list are settled first, and the union box follows from the list's object boxes, so
 * all outputs of a run share one size. The planes are then allocated once and reused: each view is
 * rendered into the same buffer and must be taken by the layout's callback before the next one
 * overwrites it.
 */
#include "stereo_layouts.h"

#include <cstdio>
#include <string>

#include "error/error.h"
#include "frame_list.h"
#include "stereo_views.h"
#include "tiff/tiff_write.h"

namespace {

// True when every pixel has equal R, G and B.
bool is_grey(const RgbPlanes& image) {
    const uint16_t *r = image.red.data(), *g = image.green.data(), *b = image.blue.data();
    for (size_t i = 0, n = image.red.size(); i < n; ++i)
        if (r[i] != g[i] || g[i] != b[i]) return false;
    return true;
}

void write_output(const std::string& path, const RgbPlanes& image, int32_t bits,
                  const std::optional<std::string>& description) {
    int32_t w = image.red.width(), h = image.red.height();
    // Decided per entry, so one run can write both single-plane and three-plane files.
    if (is_grey(image)) {
        write_tiff_uncompressed(path, w, h, bits, image.red, description);
    } else {
        write_tiff_uncompressed_rgb(path, w, h, bits, image.red, image.green, image.blue,
                                    description);
    }
}

}  // namespace

int run_stereo_layout(int argc, char** argv, const StereoLayout& layout) {
    if (argc != 3) fatal_error(layout.usage);
    double angle = parse_view_angle(argv[1], layout.allow_negative_angle);
    std::string pattern = argv[2];
    SampleColor background = read_background_color();
    check_entry_pattern(pattern);
    FrameZbufList list = read_frame_zbuffer_list(stdin);

    std::vector<double> angles;
    for (double factor : layout.angle_factors) angles.push_back(factor * angle);
    ViewBox box = union_view_box(list, angles);

    ImageRows depth(list.width, list.height);
    RgbPlanes view(list.width, list.height);
    // Not cleared between entries: the callbacks for all k together must overwrite every sample,
    // or the previous entry shows through.
    RgbPlanes out(layout.width_factor * box.width(), box.height());
    LoadedEntry loaded;
    int32_t number = 0;
    for (const FrameZbufEntry& entry : list.entries) {
        load_entry(entry, list.width, list.height, true, loaded);
        SampleColor scaled = scale_background(background, loaded.bits);
        int32_t top = static_cast<int32_t>((1u << loaded.bits) - 1);
        ViewSource source = loaded.source(entry);
        for (size_t k = 0; k < angles.size(); ++k) {
            // Only the box is rendered, so outside it the view may still hold older pixels.
            render_rotated_view(source, angles[k], scaled, depth, view, &box);
            layout.take_view(static_cast<int32_t>(k), view, box, out, top);
        }
        write_output(entry_path(pattern, number), out, loaded.bits, loaded.description);
        ++number;
    }
    return 0;
}
