// stereo_quad_weave: for every entry of a frame/Z-buffer list (standard input) four views
// turned by 1.5, 0.5, -0.5 and -1.5 times the angle, cut to the union box of all views and
// woven sub-pixel by sub-pixel for a four-view lenticular display: channel ch of output pixel
// (row r, column c) comes from view P[(3c + ch - r) mod 5], P = (3, 0, 1, 2, 3), so the
// pattern repeats every five columns and shifts by one sub-pixel per row.
#include "error/error.h"
#include "stereo_layouts.h"
#include "stereo_views.h"

namespace {

// The view that gives channel ch (0 red, 1 green, 2 blue) of output pixel (r, c).
int32_t weave_view(int32_t r, int32_t c, int32_t ch) {
    static const int32_t kViewOfPhase[5] = {3, 0, 1, 2, 3};
    int32_t phase = ((3 * (c % 5) + ch - r % 5) % 5 + 5) % 5;
    return kViewOfPhase[phase];
}

void take_view(int32_t k, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t) {
    for (int32_t r = 0; r < box.height(); ++r) {
        int32_t y = box.y1 + r;
        for (int32_t c = 0; c < box.width(); ++c) {
            int32_t x = box.x1 + c;
            if (weave_view(r, c, 0) == k) out.red.at(c, r) = view.red.at(x, y);
            if (weave_view(r, c, 1) == k) out.green.at(c, r) = view.green.at(x, y);
            if (weave_view(r, c, 2) == k) out.blue.at(c, r) = view.blue.at(x, y);
        }
    }
}

int body(int argc, char** argv) {
    StereoLayout layout{"usage : stereo_quad_weave angle format", false, {1.5, 0.5, -0.5, -1.5},
                        1, take_view};
    return run_stereo_layout(argc, argv, layout);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
