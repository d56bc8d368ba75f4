// stereo_column_interleave: for every entry of a frame/Z-buffer list (standard input) the
// views turned by +angle and -angle, cut to the union box of all views, interleaved by column
// parity for displays whose sub-pixels alternate between the eyes: even columns take red and
// blue from the +angle view and green from the -angle view, odd columns the other way round.
#include "error/error.h"
#include "stereo_layouts.h"
#include "stereo_views.h"

namespace {

// View k gives red and blue to the columns of parity k and green to the others.
void take_view(int32_t k, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t) {
    for (int32_t r = 0; r < box.height(); ++r) {
        int32_t y = box.y1 + r;
        for (int32_t c = 0; c < box.width(); ++c) {
            int32_t x = box.x1 + c;
            if (c % 2 == k) {
                out.red.at(c, r) = view.red.at(x, y);
                out.blue.at(c, r) = view.blue.at(x, y);
            } else {
                out.green.at(c, r) = view.green.at(x, y);
            }
        }
    }
}

int body(int argc, char** argv) {
    StereoLayout layout{"usage : stereo_column_interleave angle format", false, {1.0, -1.0}, 1,
                        take_view};
    return run_stereo_layout(argc, argv, layout);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
