/*
 * Turns each rendered view into files plus one tab-separated line on standard output. The two
 * pattern checks run up front, so a bad pattern ends the program before rendering; the writer then
 * expands the patterns with a running frame number shared by the frame and its Z-buffer. A list
 * line is built in two pieces, with its ending depending on whether Z-buffers are on.
 */
#include "views/common/depth_frames.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "error/error.h"
#include "text/name_pattern.h"
#include "tiff/tiff_write.h"

namespace {

constexpr size_t kLongestPath = 4095;

// An empty result from format_name, which is given kLongestPath as its limit, ends the run with
// the caller's message, so callers get a usable path.
std::string frame_path(const std::string& pattern, int32_t number, const char* failure) {
    std::optional<std::string> path = format_name(pattern, number, kLongestPath);
    if (!path) fatal_error(failure);
    return *path;
}

// Prints part of the list line, checking the write.
void print_list(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        fatal_error("standard output : file not stored.");
}

}  // namespace

void check_frame_pattern(const std::string& pattern) {
    if (!name_pattern_ok(pattern, false)) fatal_error("bad format.");
}

std::optional<std::string> read_bev_zbf() {
    const char* text = std::getenv("BEV_ZBF");
    // Unset means no Z-buffers at all, which is different from a bad pattern.
    if (!text) return std::nullopt;
    if (!name_pattern_ok(text, false)) exit_bad_value("BEV_ZBF");
    return std::string(text);
}

// Box edges in the background colour would not show, so equal colours turn them off for the frame
// and Z-buffer alike.
DepthFrameWriter::DepthFrameWriter(std::string frame_pattern,
                                   std::optional<std::string> zbuffer_pattern, int zbuffer_bits,
                                   const BevColor& background, const BevColor& box)
    : frame_pattern_(std::move(frame_pattern)), zbuffer_pattern_(std::move(zbuffer_pattern)),
      zbuffer_bits_(zbuffer_bits), box_(box), with_box_(box != background) {}

void DepthFrameWriter::write(ViewFrame16& frame, const std::string& description,
                             const ZbufPolylineList* lines) {
    // Must come before the extent is measured, so that the printed corners and the grey test take
    // the edges into account.
    if (!zbuffers() && with_box_) view_frame_box(frame, box_.R, box_.G, box_.B);
    const std::string path = frame_path(frame_pattern_, number_, "bad format.");
    const FrameExtent e = view_frame_extent(frame);
    const int32_t n = frame.size;
    // The planes hold 0..255; each sample is stored as its low byte.
    if (e.grey) write_tiff_uncompressed(path, n, n, 8, frame.red, description);
    else write_tiff_uncompressed_rgb(path, n, n, 8, frame.red, frame.green, frame.blue,
                                     description);
    print_list(path + "\t" + description + "\t");
    if (!zbuffers()) {
        print_list(format("%d\t%d\t%d\t%d\n", e.xmin, e.ymin, e.xmax, e.ymax));
    } else {
        // The dereference relies on zbuffers() being true in this branch.
        const std::string zpath = frame_path(*zbuffer_pattern_, number_, "bad value in BEV_ZBF.");
        ZbufRange r = zbuffer_range(e);
        const uint32_t word = zbuffer_box_word(with_box_, box_.R, box_.G, box_.B);
        double top;
        if (zbuffer_bits_ == 8) {
            write_zbuffer_tiff8(zpath, frame, word, lines, r);
            top = 255.0;
        } else {
            write_zbuffer_tiff(zpath, frame, word, lines, r);
            top = 65535.0;
        }
        // The last column is depth per stored step: a range of 0 to 510 at 8 bits gives 510 / 255
        // = 2.
        print_list(format("%d\t%d\t%d\t%d\t%s\t%lf\t%lf\t%le\n", r.xmin, r.ymin, r.xmax, r.ymax,
                          zpath.c_str(), r.zmin, r.zmax, (r.zmax - r.zmin) / top));
    }
    std::fflush(stdout);
    // Advances only after both paths are built, so a frame and its Z-buffer carry the same number.
    ++number_;
}
