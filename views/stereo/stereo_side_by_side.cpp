// stereo_side_by_side: for every entry of a frame/Z-buffer list (standard input) the views
// turned by -angle and +angle, cut to the union box of all views, side by side in one TIFF
// twice as wide as the box: the -angle view on the left (a pair for parallel viewing).
#include "error/error.h"
#include "stereo_layouts.h"
#include "stereo_views.h"

namespace {

// View 0 (-angle) fills the left half, view 1 (+angle) the right half.
void take_view(int32_t k, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out, int32_t) {
    cut_view(view, box, out, k * box.width());
}

int body(int argc, char** argv) {
    StereoLayout layout{"usage : stereo_side_by_side angle format", true, {-1.0, 1.0}, 2,
                        take_view};
    return run_stereo_layout(argc, argv, layout);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
