// stereo_channel_mix: for every entry of a frame/Z-buffer list (standard input) the views
// turned by +angle and -angle, cut to the union box of all views, mixed channel by channel
// into one colour image for anaglyph viewing:
//   red = Rb + (Gb - Ga + Bb - Ba) / 2, green = (Ga + Gb + Ba - Bb) / 2,
//   blue = (Ga - Gb + Ba + Bb) / 2,
// with (Ra, Ga, Ba) the +angle view and (Rb, Gb, Bb) the -angle view, each result rounded
// and held inside the frame's sample range.
#include <cmath>

#include "error/error.h"
#include "stereo_layouts.h"
#include "stereo_views.h"

namespace {

uint16_t mixed_sample(double value, int32_t top) {
    if (value < 0) return 0;
    if (value > top) return static_cast<uint16_t>(top);
    return static_cast<uint16_t>(value + 0.5);
}

// The +angle view (k = 0) is held in the output until the -angle view (k = 1) is mixed in.
void take_view(int32_t k, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out,
               int32_t top) {
    if (k == 0) {
        cut_view(view, box, out);
        return;
    }
    for (int32_t r = 0; r < box.height(); ++r) {
        int32_t y = box.y1 + r;
        for (int32_t c = 0; c < box.width(); ++c) {
            int32_t x = box.x1 + c;
            double ga = out.green.at(c, r), ba = out.blue.at(c, r);
            double rb = view.red.at(x, y), gb = view.green.at(x, y), bb = view.blue.at(x, y);
            out.red.at(c, r) = mixed_sample(rb + (gb - ga + bb - ba) / 2, top);
            out.green.at(c, r) = mixed_sample((ga + gb + ba - bb) / 2, top);
            out.blue.at(c, r) = mixed_sample((ga - gb + ba + bb) / 2, top);
        }
    }
}

int body(int argc, char** argv) {
    StereoLayout layout{"usage : stereo_channel_mix angle format", false, {1.0, -1.0}, 1,
                        take_view};
    return run_stereo_layout(argc, argv, layout);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
