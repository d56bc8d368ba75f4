// Trigon lists drawn into the depth raster.
#include "views/common/trigon_draw.h"

#include <cmath>

#include "error/error.h"

namespace {

// Draws one record of axis `axis` as a world triangle: plane coordinate p * unit of the axis,
// corners (a, b) in the in-plane axes (y, z), (z, x), (x, y).
template <class Record>
void draw_record(const Record& t, int axis, const std::array<double, 3>& u,
                 DepthPixelCallback callback) {
    // Example for axis 1 with units (2, 3, 4): plane 5 and corner (a, b) = (1, 6) give y = 15, z =
    // 4 and x = 12.
    const double P = t.plane * u[axis];
    const int ia = (axis + 1) % 3, ib = (axis + 2) % 3;
    double corner[3][3];
    const uint16_t ab[3][2] = {{t.a0, t.b0}, {t.a1, t.b1}, {t.a2, t.b2}};
    for (int i = 0; i < 3; ++i) {
        corner[i][axis] = P;
        corner[i][ia] = ab[i][0] * u[ia];
        corner[i][ib] = ab[i][1] * u[ib];
    }
    depth_raster_triangle(corner[0][0], corner[0][1], corner[0][2], corner[1][0], corner[1][1],
                          corner[1][2], corner[2][0], corner[2][1], corner[2][2], callback);
}

// Calls draw(list, axis, |c|) for the list each axis's face direction shows.
template <class Set, class Draw>
void for_visible_lists(const Set& lists, double az, double el, Draw draw) {
    // The lists are stored in pairs, minus then plus, for x, y, z: a positive z component selects
    // list 5, a negative one list 4. An axis seen exactly edge-on is skipped, and the callback
    // receives the absolute cosine because the sign is used up by the choice of list.
    const std::array<double, 3> cosines = axis_cosines(az, el);
    for (int axis = 0; axis < 3; ++axis) {
        const double c = cosines[axis];
        if (c == 0) continue;
        draw(lists[2 * axis + (c > 0 ? 1 : 0)], axis, std::fabs(c));
    }
}

}  // namespace

TrigonSetSize read_checked_trigon_set_size(const std::string& base, bool colored) {
    const TrigonSetSize size = read_trigon_set_size(base, colored);
    // A side of 65535 still passes, being the largest 16-bit value; 65536 in any one side is
    // refused, with the size file named in the message.
    if (size.width > 65535 || size.height > 65535 || size.slices > 65535)
        fatal_error_at(trigon_file_name(base, kTrigonSizeTag, colored), "bad image size.");
    return size;
}

void draw_trigons_flat(const TrigonSet& lists, const std::array<double, 3>& units, double az,
                       double el, const ShadeSettings& shade) {
    for_visible_lists(lists, az, el, [&](const TrigonList& list, int axis, double c) {
        // The scale depends on the face direction alone, so it is computed once per list.
        const double s = shade_level(shade, c) / 255;
        for (const TrigonRecord& t : list) {
            // Adding 0.5 before the cut to int rounds to nearest: red 201 at s = 0.5 gives 101.
            // The colour must be set before the record is drawn, since draw_record passes none on.
            set_plot_colour(int(t.red * s + 0.5), int(t.green * s + 0.5), int(t.blue * s + 0.5));
            draw_record(t, axis, units, frame_pixel_plot);
        }
    });
}

void draw_trigons_stored(const TrigonSet& lists, const std::array<double, 3>& units, double az,
                         double el) {
    // The cosine goes unused here because shading comes later and works on the unscaled colours.
    for_visible_lists(lists, az, el, [&](const TrigonList& list, int axis, double) {
        for (const TrigonRecord& t : list) {
            set_plot_colour(t.red, t.green, t.blue);
            draw_record(t, axis, units, frame_pixel_plot);
        }
    });
}

void draw_trigons_grey(const BinaryTrigonSet& lists, const std::array<double, 3>& units,
                       double az, double el, const ShadeSettings& shade) {
    for_visible_lists(lists, az, el, [&](const BinaryTrigonList& list, int axis, double c) {
        // With bias 55 and gamma 1, c = 0.5 gives 155.5 and so grey 155, while c = 1 gives 255.
        // The bias is thus the floor for faces seen almost edge-on, and 255 the level for faces
        // seen head-on.
        const int grey = int(shade.bias + 0.5 + (255 - shade.bias) * std::pow(c, 1 / shade.gamma));
        set_plot_colour(grey, grey, grey);
        for (const BinaryTrigonRecord& t : list) draw_record(t, axis, units, grey_pixel_plot);
    });
}

void draw_trigons_depth(const BinaryTrigonSet& lists, const std::array<double, 3>& units,
                        double az, double el) {
    for_visible_lists(lists, az, el, [&](const BinaryTrigonList& list, int axis, double) {
        // No plot colour is set, as without a pixel callback nothing would use it.
        for (const BinaryTrigonRecord& t : list) draw_record(t, axis, units, nullptr);
    });
}
