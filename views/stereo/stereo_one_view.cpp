// stereo_one_view: every entry of a frame/Z-buffer list (standard input) turned by the angle
// about the frame's vertical axis, cut to the union box of all entries' turned views, as one
// uncompressed TIFF per entry named by the format pattern and the entry number.
#include "error/error.h"
#include "stereo_layouts.h"
#include "stereo_views.h"

namespace {

void take_view(int32_t, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t) {
    cut_view(view, box, out);
}

int body(int argc, char** argv) {
    StereoLayout layout{"usage : stereo_one_view angle format", true, {1.0}, 1, take_view};
    return run_stereo_layout(argc, argv, layout);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
